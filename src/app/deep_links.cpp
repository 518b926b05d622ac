/*
 * Turns link texts handed to the program into finished sign-ins. Both ways in meet in
 * handle_deep_link, which normalises and classifies the links of a JSON array, shows the main
 * window and queues one task per recognised link. The task calls the matching seam, which may
 * block, and handles the outcome: a successful sign-in becomes an event for the pages, a failure a
 * warning passed through redact_link_secrets. Classification relies on the lower-case host, so
 * normalising has to come first.
 */
#include "src/app/deep_links.h"

#include <cctype>

#include "src/app/event_names.h"
#include "src/app/tray.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/net/url.h"

namespace vo::app {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib";
constexpr const char* kRedacted = "[redacted]";

// ASCII only: URL schemes and host names compare without case in ASCII alone.
std::string lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because std::tolower is undefined for negative values, which a plain char
  // above 0x7f can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

bool has_control_or_space(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text is found at every position and would keep the loop below inserting
  // without end.
  if (what.empty()) return;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

}  // namespace

DeepLinkSeams default_deep_link_seams() {
  DeepLinkSeams s;
  s.sign_in = [](const std::string&) -> std::expected<std::string, std::string> {
    VO_DEBUG(kTarget, "sign-in link received; the platform client is not part of this build yet");
    return std::unexpected("unavailable");
  };
  s.token_login = [](const std::string&) -> std::expected<void, std::string> {
    VO_DEBUG(kTarget, "token link received; the companion service client is not part of this build yet");
    return std::unexpected("unavailable");
  };
  return s;
}

DeepLinkSeams deep_link_seams(std::span<const DeepLinkHandler> handlers) {
  DeepLinkSeams links = default_deep_link_seams();
  for (const DeepLinkHandler& h : handlers) {
    // A handler without a function is passed over, so an earlier one of its kind, or the default,
    // stays in place.
    if (!h.finish) continue;
    if (h.kind == DeepLinkKind::SignIn) {
      links.sign_in = h.finish;
    } else if (h.kind == DeepLinkKind::Token) {
      // The lambda owns a copy of the function, so the seams do not depend on the span. The
      // success text is dropped, as this seam answers only success or an error.
      links.token_login = [finish = h.finish](const std::string& link) -> std::expected<void, std::string> {
        auto done = finish(link);
        if (!done) return std::unexpected(std::move(done).error());
        return {};
      };
    }
  }
  return links;
}

DeepLinkKind classify_deep_link(std::string_view link) {
  // Tested first, so a link with both "code=" and "token=" is a sign-in if it has "://auth", else
  // a token link. "://AUTH" would not match.
  if (link.find("code=") != std::string_view::npos && link.find("://auth") != std::string_view::npos)
    return DeepLinkKind::SignIn;
  if (link.find("token=") != std::string_view::npos) return DeepLinkKind::Token;
  return DeepLinkKind::Other;
}

std::optional<std::string> normalise_link(std::string_view url) {
  if (url.empty() || has_control_or_space(url)) return std::nullopt;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) {
    // An opaque URL ("scheme:text"): nothing to normalise beyond the scheme.
    if (rest.empty()) return std::nullopt;
    return scheme + ":" + std::string(rest);
  }
  if (!net::parse_url(url)) return std::nullopt;  // an authority that does not parse
  std::string_view after = rest.substr(2);
  size_t end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : after.substr(end);
  size_t at = authority.rfind('@');
  std::string userinfo = at == std::string_view::npos ? std::string() : std::string(authority.substr(0, at + 1));
  std::string host = lower(at == std::string_view::npos ? authority : authority.substr(at + 1));
  return scheme + "://" + userinfo + host + std::string(tail);
}

std::optional<std::vector<std::string>> parse_deep_link_payload(std::string_view payload_json) {
  auto parsed = json::parse(payload_json);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& item : *parsed) {
    if (!item.is_string()) return std::nullopt;
    auto link = normalise_link(item.get<std::string>());
    // One bad entry rejects the whole payload, while an empty array is valid and gives an empty
    // list.
    if (!link) return std::nullopt;
    links.push_back(std::move(*link));
  }
  return links;
}

std::string redact_link_secrets(std::string error, std::string_view link) {
  // The whole link goes before its values: once a value inside it is blanked, the full text would
  // no longer be found.
  replace_all(error, link, kRedacted);
  size_t q = link.find('?');
  if (q == std::string_view::npos) return error;
  std::string_view query = link.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = lower(pair.substr(0, eq));
    std::string_view value = pair.substr(eq + 1);
    // Names are matched by their ending, so "access_token" counts as well as "token". Values under
    // three characters are left, as replacing them would garble unrelated words.
    if (!(name.ends_with("code") || name.ends_with("token")) || value.size() < 3) continue;
    replace_all(error, value, kRedacted);
    // An error may quote the value in decoded form: for "a%2Fbc" both that text and "a/bc" are
    // blanked.
    std::string decoded = net::percent_decode(value, true);
    if (decoded.size() >= 3) replace_all(error, decoded, kRedacted);
  }
  return error;
}

void handle_auth_deep_link(Application& app, const DeepLinkSeams& seams, const std::string& link) {
  auto result = seams.sign_in ? seams.sign_in(link) : std::expected<std::string, std::string>(std::unexpected("unavailable"));
  if (!result && result.error() == kSignInNotPending) {
    VO_WARN(kTarget, "deep-link auth ignored: no sign-in pending");
    return;
  }
  if (!result) {
    VO_WARN(kTarget, "deep-link auth failed: {}", redact_link_secrets(result.error(), link));
    return;
  }
  (void)app.shell.emit(std::string(events::kAuthChanged), *result);  // a refused emission is ignored without a log
}

// Success leaves no trace here: unlike a sign-in, no event is emitted.
void deep_link_token_login(Application&, const DeepLinkSeams& seams, const std::string& link) {
  auto result = seams.token_login ? seams.token_login(link) : std::expected<void, std::string>(std::unexpected("unavailable"));
  if (!result && result.error() == kSignInNotPending) {
    VO_WARN(kTarget, "deep-link token login ignored: no sign-in pending");
    return;
  }
  if (!result) VO_WARN(kTarget, "deep-link token login failed: {}", redact_link_secrets(result.error(), link));
}

void handle_deep_link(Application& app, const DeepLinkSeams& seams, std::string_view payload_json) {
  auto links = parse_deep_link_payload(payload_json);
  if (!links) return;
  for (auto& link : *links) {
    DeepLinkKind kind = classify_deep_link(link);
    if (kind == DeepLinkKind::Other) continue;
    show_main_window(app);
    bool started;
    if (kind == DeepLinkKind::SignIn) {
      // The task can run after this function has returned, so it copies the seams and the link.
      // `app` is held by reference and must outlive the queued tasks.
      started = app.deep_link_tasks.submit([&app, seams, link] { handle_auth_deep_link(app, seams, link); });
    } else {
      started = app.deep_link_tasks.submit([&app, seams, link] { deep_link_token_login(app, seams, link); });
    }
    if (!started) report_fault("unable to create the deep-link thread");
  }
}

// Writes the links as JSON text so that they pass the same checks as an event payload.
void handle_deep_link_urls(Application& app, const DeepLinkSeams& seams, const std::vector<std::string>& urls) {
  json::Value payload = json::Value::array();
  for (const auto& u : urls) payload.push_back(u);
  std::string text;
  try {
    text = json::write(payload);
  } catch (const std::exception&) {
    return;  // a text that is not valid UTF-8 is no URL
  }
  handle_deep_link(app, seams, text);
}

}  // namespace vo::app
