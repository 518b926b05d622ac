#pragma once
// Crash records from the frontend's error reports: a daily and a per-process quota, the
// user's profile path and names scrubbed from the texts, a fingerprint of the message head
// and the stack top, and the client identity.
//
// The upload needs a build key and the program has none, so the sender is inert: a record
// ends in it, or in pending_crash.json when no client identity could be stored.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/clock.h"
#include "src/base/json.h"

namespace vo::telemetry {

inline constexpr uint32_t kDailyCrashQuota = 10;
inline constexpr uint32_t kProcessCrashQuota = 3;
inline constexpr std::string_view kCrashPath = "/v1/crash";

// crash_quota.json: records accepted on `day` (whole days since 1970-01-01 UTC).
struct CrashQuota {
  int64_t day = 0;
  uint32_t count = 0;
};
// None when the text is not a valid record (day a signed 64-bit, count an unsigned 32-bit integer).
std::optional<CrashQuota> parse_crash_quota(std::string_view text);


// Two lower-case hexadecimal digits per byte, in byte order.
std::string hex_digest(const std::array<unsigned char, 32>& digest);

// 32 lower-case hex characters of SHA-256 over: the message up to its first ":" (trimmed),
// a line feed, and the first five non-empty trimmed lines of the stack joined by line feeds.
std::string crash_fingerprint(std::string_view message, std::string_view stack);

// The user's names as the scrubber replaces them; each is used only when it is valid
// UTF-8 and long enough (see scrub_user_paths).
struct ScrubNames {
  std::optional<std::string> username;  // USERNAME (Windows habit)
  std::optional<std::string> user;      // USER
  std::optional<std::string> home;      // HOME
};
ScrubNames scrub_names_from_environment();

// 1. Every "X:\Users\name" (any drive, either slash, case-insensitive) becomes "%USERPROFILE%".
// 2. The home folder (absolute, not "/") becomes "%USERPROFILE%".
// 3. Every occurrence of the user name (USERNAME, then USER; at least 3 bytes; exact,
//    case-sensitive) becomes "%USERNAME%".
std::string scrub_user_paths(std::string_view text, const ScrubNames& names);

// Takes the path ("/v1/crash") and the record; answers success.
using CrashSender = std::function<bool(std::string_view path, const json::Value& record)>;
// Sends nothing: there is no build key for the crash endpoint.
bool inert_crash_sender(std::string_view path, const json::Value& record);

class CrashRecorder {
 public:
  // `local_dir` is the local data folder; the clock gives the UTC day.
  CrashRecorder(std::filesystem::path local_dir, Clock& clock, ScrubNames names,
                CrashSender sender = inert_crash_sender);

  // Quotas, record, sender or pending_crash.json. Failures are swallowed.
  void record_crash(std::string_view message, std::string_view stack);

  // Records that passed the daily quota in this process.
  uint32_t process_count() const { return process_crashes_.load(); }

 private:
  std::filesystem::path local_dir_;
  Clock& clock_;
  ScrubNames names_;
  CrashSender sender_;
  std::atomic<uint32_t> process_crashes_{0};
};

// The command body: records only while telemetry is enabled; answers nothing.
void submit_crash(CrashRecorder& recorder, bool telemetry_is_enabled, std::string_view message,
                  std::optional<std::string_view> stack);

// The command body: feedback has no endpoint; always the error "unavailable".
std::expected<void, std::string> submit_feedback(std::string_view category, std::string_view body,
                                                 std::optional<std::string_view> contact);

// Called once at start-up: logs "telemetry: no build key, disabled" and starts nothing.
void init_telemetry();

}  // namespace vo::telemetry
