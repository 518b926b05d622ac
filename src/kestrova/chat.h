#pragma once
// The platform's assistant, Tolv: one user message out, the answer's JSON lines gathered
// into one reply. A signed-in user talks to the account-bound endpoint, anyone else to the
// public one.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"
#include "src/kestrova/platform_http.h"

namespace vo::kestrova {

inline constexpr size_t kMaxTolvMessageBytes = 1000;
inline constexpr std::chrono::milliseconds kPublicTolvTimeout{90'000};

struct TolvChatReply {
  std::string content;
  std::optional<std::string> thread_id;
  std::vector<json::Value> actions;
  std::optional<std::string> error;
  bool operator==(const TolvChatReply&) const = default;
};

std::string tolv_chat_fallback_reply();  // "Tolv no respondió."

// The answer's lines: split at line feeds (one carriage return before each dropped), blank
// lines skipped; one line that is not JSON fails the whole answer with the reader's text.
std::expected<TolvChatReply, std::string> read_tolv_lines(std::string_view text);

// Members in the order content, threadId, actions, error.
std::string encode_tolv_chat_reply(const TolvChatReply& reply);

// With `token`, POST "/api/me/tolv/chat" as every authenticated request; without, POST
// "/api/public/tolv/chat" with only "Content-Type" and a 90 s time-out. A message empty after
// trimming or over 1000 bytes fails with "invalid message" before anything is sent.
std::expected<TolvChatReply, std::string> tolv_chat(const PlatformHttp& http, const std::optional<std::string>& token,
                                                    std::string_view message, std::string_view page_context);

}  // namespace vo::kestrova
