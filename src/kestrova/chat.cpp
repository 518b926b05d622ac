/*
 * Sends one message to the assistant and folds the line-by-line answer into a single reply.
 * `tolv_chat` checks the text, picks the endpoint by whether there is a token, and passes the
 * complete body to `read_tolv_lines`; `encode_tolv_chat_reply` then writes the result as JSON for
 * the caller.
 */
#include "src/kestrova/chat.h"

#include "core/text.h"

namespace vo::kestrova {

std::string tolv_chat_fallback_reply() { return "Tolv no respondió."; }

std::expected<TolvChatReply, std::string> read_tolv_lines(std::string_view text) {
  std::string buffer;
  TolvChatReply reply;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // The carriage return is cut only where a line feed followed; a last line without one keeps
    // it, and JSON reads it as white space.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (core::trim_white_space(line).empty()) continue;
    auto value = json::parse(line);
    if (!value) return std::unexpected(value.error());
    // Valid JSON of another shape is skipped, unlike text that fails to parse, so unknown line
    // types do not spoil the answer.
    if (!value->is_object() || !value->contains("type") || !(*value)["type"].is_string()) continue;
    const json::Value& v = *value;
    std::string type = v["type"].get<std::string>();
    if (type == "token") {
      if (v.contains("value") && v["value"].is_string()) buffer += v["value"].get<std::string>();
    } else if (type == "done") {
      // The final content replaces the gathered tokens: "Ho", "la" and then a content of "Hola!"
      // give "Hola!". Without a string content the tokens stand.
      if (v.contains("content") && v["content"].is_string()) buffer = v["content"].get<std::string>();
      // Thread and actions are cleared first, so with several "done" lines the last one counts and
      // nothing of an earlier one lingers.
      reply.thread_id.reset();
      if (v.contains("threadId") && v["threadId"].is_string()) reply.thread_id = v["threadId"].get<std::string>();
      reply.actions.clear();
      if (v.contains("actions") && v["actions"].is_array())
        for (const auto& a : v["actions"]) reply.actions.push_back(a);
    } else if (type == "error") {
      // The mere presence of "content" decides: if it is there but not a string, "error" is not
      // tried and the reply has no error. Reading goes on after an error line.
      const char* field = v.contains("content") ? "content" : "error";
      reply.error.reset();
      if (v.contains(field) && v[field].is_string()) reply.error = v[field].get<std::string>();
    }
  }
  // The content is never empty: an error line with an empty text counts as none here (it is
  // still the reply's `error`).
  if (!buffer.empty()) reply.content = std::move(buffer);
  else if (reply.error && !reply.error->empty()) reply.content = *reply.error;
  else reply.content = tolv_chat_fallback_reply();
  return reply;
}

std::string encode_tolv_chat_reply(const TolvChatReply& reply) {
  json::Ordered out = json::Ordered::object();
  out["content"] = reply.content;
  out["threadId"] = json::or_null(reply.thread_id);
  json::Ordered actions = json::Ordered::array();
  // Actions are held as `json::Value` but written into a `json::Ordered`, so each one crosses over
  // as text.
  for (const auto& a : reply.actions) actions.push_back(json::Ordered::parse(json::write(a)));
  out["actions"] = std::move(actions);
  out["error"] = json::or_null(reply.error);
  return json::write(out);
}

std::expected<TolvChatReply, std::string> tolv_chat(const PlatformHttp& http, const std::optional<std::string>& token,
                                                    std::string_view message, std::string_view page_context) {
  std::string_view trimmed = core::trim_white_space(message);
  // The limit is checked after trimming and counts bytes, not characters: in UTF-8 an "ñ" takes
  // two of the 1000.
  if (trimmed.empty() || trimmed.size() > kMaxTolvMessageBytes) return std::unexpected(std::string("invalid message"));
  json::Ordered body = json::Ordered::object();
  body["message"] = std::string(trimmed);
  body["pageContext"] = std::string(page_context);
  body["locale"] = "es";
  body["website"] = "";
  std::expected<PlatformResponse, std::string> res;
  if (token) {
    res = platform_post_json(http, "/api/me/tolv/chat", *token, body);
  } else {
    res = platform_send(http, {.method = "POST",
                               .path = "/api/public/tolv/chat",
                               .version_header = false,
                               .json_text = json::write(body),
                               .timeout = kPublicTolvTimeout});
  }
  if (!res) return std::unexpected(res.error());
  // The refusal's body is left out; the caller learns the status alone.
  if (!res->ok()) return std::unexpected("tolv http " + status_text(res->status));
  return read_tolv_lines(res->body);
}

}  // namespace vo::kestrova
