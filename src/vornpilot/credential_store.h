#pragma once
// The companion client's two secret files in the local data folder, each protected for the
// current user: the cookie jar "vornpilot_cookies.bin" (domain to cookie header, as one
// compact JSON object) and the overlay token "vornpilot_token.bin" ({"token","steam_id"}).
//
// Both are written to a temporary file and renamed into place with mode 0600, and one lock
// per file covers each load-change-save: two sign-ins saving at once never lose a domain's
// cookie nor leave a torn file. Nothing here logs; the callers decide.
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/protect.h"

namespace vo::vornpilot {

inline constexpr std::string_view kCookieFileName = "vornpilot_cookies.bin";
inline constexpr std::string_view kTokenFileName = "vornpilot_token.bin";

using CookieJar = std::map<std::string, std::string>;

struct OverlayToken {
  std::string token;
  std::string steam_id;  // may be empty
  bool operator==(const OverlayToken&) const = default;
};

// The compact file content {"token":...,"steam_id":...}, and its reader (both keys
// required, other keys skipped, a repeated key refused).
std::string write_overlay_token(const OverlayToken& token);
std::expected<OverlayToken, std::string> read_overlay_token(std::string_view text);

class CredentialStore {
 public:
  // `protection` must outlive the store; null makes every load empty and every save fail.
  CredentialStore(std::filesystem::path local_data_dir, platform::DataProtection* protection);

  std::filesystem::path cookie_path() const { return dir_ / std::string(kCookieFileName); }
  std::filesystem::path vornpilot_token_path() const { return dir_ / std::string(kTokenFileName); }

  // A missing, unreadable, unprotectable or malformed jar is an empty jar.
  CookieJar load_cookie_jar();
  std::expected<void, std::string> save_cookie_jar(const CookieJar& jar);
  std::optional<std::string> get_saved_cookie(std::string_view domain);
  std::expected<void, std::string> store_cookie(std::string_view domain, std::string_view cookie);
  // Rewrites the jar also when the domain was not in it.
  std::expected<void, std::string> forget_cookie(std::string_view domain);

  std::optional<OverlayToken> load_vornpilot_token();
  std::expected<void, std::string> save_vornpilot_token(const OverlayToken& token);
  // A missing file counts as deleted.
  std::expected<void, std::string> delete_vornpilot_token();

 private:
  CookieJar load_jar_locked();
  std::expected<void, std::string> save_jar_locked(const CookieJar& jar);
  std::expected<void, std::string> write_protected(const std::filesystem::path& file, std::string_view plain);

  std::filesystem::path dir_;
  platform::DataProtection* protection_;
  std::mutex jar_mu_;
  std::mutex token_mu_;
};

}  // namespace vo::vornpilot
