#pragma once
// The one door from the pages to the platform's web API: a fixed family of paths, the
// stored platform token added here (it never reaches a page), and either the answer's JSON
// value or one short error text back.
//
// Checks run in a fixed order and the first failure ends the call: the path, then the
// token, then the method, so a bad method is only reported once path and token passed and
// nothing is ever sent for it. Beyond the family of paths, any "..", any "%2e" (either
// case), a backslash or a control byte refuses a path: no encoded dot segment or control
// character may carry the bearer token to another endpoint. The token never follows a
// redirect to another origin (net::perform drops it).
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"

namespace vo::maproom {

inline constexpr std::string_view kInvalidPath = "INVALID_PATH";
inline constexpr std::string_view kLoginRequired = "LOGIN_REQUIRED";
inline constexpr std::string_view kInvalidMethod = "INVALID_METHOD";
inline constexpr std::string_view kRequestFailed = "REQUEST_FAILED";

struct FriendsApiEnv {
  std::function<std::string()> base_url;                    // the platform base URL, no trailing "/"
  std::function<std::optional<std::string>()> load_token;   // the stored platform token
  std::chrono::milliseconds timeout{20'000};                // the whole request
  std::optional<std::filesystem::path> ca_file;             // extra CA (test servers); else VAELMOR_CA_FILE
};

// The trimmed path when the pass-through may request it.
std::optional<std::string_view> admitted_friends_path(std::string_view path);
// "GET", "POST", "PUT" or "DELETE" from the trimmed, upper-cased method.
std::optional<std::string> friends_method(std::string_view method);

// The answer's text as a value: blank is {}, JSON is itself, anything else {"raw": text}.
json::Value friends_answer_value(std::string_view text);

std::expected<json::Value, std::string> friends_api_request(const FriendsApiEnv& env, std::string_view method,
                                                            std::string_view path,
                                                            const std::optional<json::Value>& body);

}  // namespace vo::maproom
