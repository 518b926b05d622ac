/*
 * Turns a crash report into a limited, scrubbed JSON record. submit_crash lets a report through
 * only while telemetry is enabled; CrashRecorder then checks the day's count from crash_quota.json
 * and its own counter before it works on the texts. An accepted record spends its quota first,
 * then gets the scrubbed texts, the fingerprint and the client identity, and ends in the sender or
 * in pending_crash.json. The matching helpers at the top work on bytes, not on characters.
 */
#include "src/telemetry/crash_records.h"

#include <openssl/sha.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "core/text.h"
#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/telemetry/client_identity.h"

namespace vo::telemetry {
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::telemetry";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}


void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would match at `pos` without moving it, and the loop would never end.
  if (from.empty()) return;
  std::string out;
  size_t pos = 0;
  // The search runs over the untouched source, so inserted text is not matched again: replacing
  // "USER" by "%USERNAME%" ends although the new text contains the old.
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

// Length of the case-insensitive match of the ASCII letter `lower` at `pos`, 0 when none.
// Unicode simple case folding adds KELVIN SIGN to "k" and LATIN SMALL LETTER LONG S to "s".
size_t fold_letter(std::string_view t, size_t pos, char lower) {
  if (pos >= t.size()) return 0;
  char c = t[pos];
  if (c == lower || c == lower - 'a' + 'A') return 1;
  if (lower == 'k' && t.substr(pos, 3) == "\xE2\x84\xAA") return 3;
  if (lower == 's' && t.substr(pos, 2) == "\xC5\xBF") return 2;
  return 0;
}

// Answers a length in bytes, as fold_letter does, so that the caller can step over the whole
// letter: 3 for KELVIN SIGN, 2 for LONG S.
size_t any_letter(std::string_view t, size_t pos) {
  if (pos >= t.size()) return 0;
  char c = t[pos];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
  if (t.substr(pos, 3) == "\xE2\x84\xAA") return 3;
  if (t.substr(pos, 2) == "\xC5\xBF") return 2;
  return 0;
}

bool is_slash(std::string_view t, size_t pos) { return pos < t.size() && (t[pos] == '\\' || t[pos] == '/'); }

// Bytes above 127 count as name characters, so a user name in UTF-8 is taken whole.
bool is_name_char(char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case '\r': case '\n':
      return false;
    default:
      return true;
  }
}

// Matches (?i)[a-z]:[\\/]users[\\/][^\\/:*?"<>|\r\n]+ at `pos`; answers its length or 0.
size_t match_profile_path(std::string_view t, size_t pos) {
  size_t p = pos;
  size_t n = any_letter(t, p);
  if (n == 0) return 0;
  p += n;
  if (p >= t.size() || t[p] != ':') return 0;
  ++p;
  if (!is_slash(t, p)) return 0;
  ++p;
  for (char c : std::string_view("users")) {
    size_t m = fold_letter(t, p, c);
    if (m == 0) return 0;
    p += m;
  }
  if (!is_slash(t, p)) return 0;
  ++p;
  // In "C:\Users\Ann\app.js" the name stops before the next slash and the answer is 12, the length
  // of "C:\Users\Ann". A path with no name after the slash is no match.
  size_t name_start = p;
  while (p < t.size() && is_name_char(t[p])) ++p;
  return p > name_start ? p - pos : 0;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<CrashQuota> parse_crash_quota(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto day = doc->find("day");
  auto count = doc->find("count");
  if (day == doc->end() || count == doc->end()) return std::nullopt;
  CrashQuota q;
  if (day->is_number_unsigned()) {
    // The range is checked before the cast, since an unsigned number may be larger than a signed
    // day can hold.
    if (day->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    q.day = static_cast<int64_t>(day->get<uint64_t>());
  } else if (day->is_number_integer()) {
    q.day = day->get<int64_t>();
  } else {
    return std::nullopt;
  }
  if (!count->is_number_integer()) return std::nullopt;
  if (count->is_number_unsigned()) {
    // 4294967295 is the largest count taken; 4294967296 makes the whole record invalid instead of
    // being cut to 0.
    if (count->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    q.count = static_cast<uint32_t>(count->get<uint64_t>());
  } else {
    int64_t v = count->get<int64_t>();
    if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    q.count = static_cast<uint32_t>(v);
  }
  return q;
}

std::string hex_digest(const std::array<unsigned char, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    // The high half goes first: 0xAF gives "af".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string crash_fingerprint(std::string_view message, std::string_view stack) {
  // Without a colon, find answers npos and the whole message is used. "TypeError: a is null" and
  // "TypeError: b is null" both give "TypeError", so they share a fingerprint when their stack
  // tops agree.
  std::string input(trim(message.substr(0, message.find(':'))));
  input.push_back('\n');
  int taken = 0;
  size_t pos = 0;
  // After a final line feed `pos` equals the size; substr still allows that and gives an empty
  // line, which is not counted.
  while (taken < 5 && pos <= stack.size()) {
    size_t nl = stack.find('\n', pos);
    std::string_view line = stack.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) {
      if (taken > 0) input.push_back('\n');
      input.append(line);
      ++taken;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  return hex_digest(digest).substr(0, 32);
}

ScrubNames scrub_names_from_environment() { return {env("USERNAME"), env("USER"), env("HOME")}; }

std::string scrub_user_paths(std::string_view text, const ScrubNames& names) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = match_profile_path(text, i); n > 0) {
      out += "%USERPROFILE%";
      i += n;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  // The home folder goes before the names because it usually contains one: with "ann" replaced
  // first, "/home/ann" would no longer be found in the text.
  if (names.home && core::valid_utf8(*names.home)) {
    std::string_view home(*names.home);
    while (home.size() > 1 && home.ends_with('/')) home.remove_suffix(1);
    if (home.starts_with('/') && home.size() >= 3) replace_all(out, home, "%USERPROFILE%");
  }
  auto scrub_name = [&](const std::optional<std::string>& name) {
    // Very short names are left alone, as they would also hit parts of ordinary words.
    if (name && name->size() >= 3 && core::valid_utf8(*name)) replace_all(out, *name, "%USERNAME%");
  };
  scrub_name(names.username);
  if (names.user != names.username) scrub_name(names.user);
  return out;
}

bool inert_crash_sender(std::string_view, const json::Value&) { return true; }

CrashRecorder::CrashRecorder(std::filesystem::path local_dir, Clock& clock, ScrubNames names, CrashSender sender)
    : local_dir_(std::move(local_dir)), clock_(clock), names_(std::move(names)), sender_(std::move(sender)) {}

void CrashRecorder::record_crash(std::string_view message, std::string_view stack) {
  const auto quota_path = local_dir_ / "crash_quota.json";
  CrashQuota quota;
  if (auto text = read_file(quota_path)) {
    // A missing or invalid file leaves day 0 and count 0, which the day check below turns into a
    // new count for today.
    if (auto q = parse_crash_quota(*text)) quota = *q;
  }
  int64_t ms = clock_.unix_millis();
  // Both divisions round down, also before 1970, where plain division would round towards zero: -1
  // ms gives second -1 and day -1, not day 0.
  int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int64_t today = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);

  if (quota.day == today) {
    if (quota.count >= kDailyCrashQuota) return;
  } else {
    quota = {today, 0};
  }
  // fetch_add answers the value before the addition, so 0, 1 and 2 pass and the fourth report is
  // refused. This comes after the daily check, so a report refused there does not use up the
  // process quota, and before the write, so one refused here does not spend the daily one.
  if (process_crashes_.fetch_add(1) >= kProcessCrashQuota) return;

  json::Value stored = json::Value::object();
  stored["day"] = quota.day;
  stored["count"] = quota.count + 1;
  (void)write_json_atomic(quota_path, stored);  // the quota is spent whatever happens next

  json::Value record = json::Value::object();
  record["message"] = scrub_user_paths(message, names_);
  record["stack"] = scrub_user_paths(stack, names_);
  record["fingerprint"] = crash_fingerprint(message, stack);

  // Without a stored identity the record is kept locally, with no client_id, and the sender is not
  // called.
  if (auto id = load_or_create_client_id(local_dir_)) {
    record["client_id"] = *id;
    (void)sender_(kCrashPath, record);
    return;
  }
  (void)write_json_atomic(local_dir_ / "pending_crash.json", record);
}

void submit_crash(CrashRecorder& recorder, bool telemetry_is_enabled, std::string_view message,
                  std::optional<std::string_view> stack) {
  if (!telemetry_is_enabled) return;
  // A missing stack counts as an empty one; the fingerprint then rests on the message head alone.
  recorder.record_crash(message, stack.value_or(std::string_view{}));
}

std::expected<void, std::string> submit_feedback(std::string_view, std::string_view, std::optional<std::string_view>) {
  return std::unexpected(std::string("unavailable"));
}

void init_telemetry() { VO_INFO(kTarget, "telemetry: no build key, disabled"); }

}  // namespace vo::telemetry
