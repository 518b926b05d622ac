/*
 * Keeps two secrets on disk through a fixed chain: a save turns the value into JSON, protects the
 * bytes and replaces the file, and a load runs those steps backwards. The public methods that
 * touch a file take its mutex first and then call helpers that take no lock themselves. Loads
 * answer a failure with an empty result, while saves hand back the error text.
 */
#include "src/vornpilot/credential_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "core/text.h"
#include "src/base/fs.h"
#include "src/base/json.h"

namespace vo::vornpilot {
namespace fs = std::filesystem;
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Every failure gives the same empty answer, so a caller cannot tell a missing file from one that
// does not unprotect. The text is built from pointer and size, so it needs no terminating zero.
std::optional<std::string> read_protected(const fs::path& file, platform::DataProtection* protection) {
  if (protection == nullptr) return std::nullopt;
  auto bytes = read_file(file);
  if (!bytes) return std::nullopt;
  auto plain = protection->unprotect(bytes_of(*bytes));
  if (!plain) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(plain->data()), plain->size());
}

}  // namespace

std::string write_overlay_token(const OverlayToken& token) {
  json::Ordered o;
  o["token"] = token.token;
  o["steam_id"] = token.steam_id;
  return json::write(o);
}

std::expected<OverlayToken, std::string> read_overlay_token(std::string_view text) {
  auto value = json::parse_for_records(text);
  if (!value) return std::unexpected(value.error());
  json::RecordReader r(*value, "struct OverlayToken");
  OverlayToken t;
  r.req_string("token", t.token);
  r.req_string("steam_id", t.steam_id);
  // The reader is asked once after both fields, so a failure in either one refuses the whole
  // record.
  if (!r.ok()) return std::unexpected(*r.error());
  return t;
}

CredentialStore::CredentialStore(fs::path local_data_dir, platform::DataProtection* protection)
    : dir_(std::move(local_data_dir)), protection_(protection) {}

std::expected<void, std::string> CredentialStore::write_protected(const fs::path& file, std::string_view plain) {
  if (protection_ == nullptr) return std::unexpected("no data protection");
  // Protection comes before any disk work, so when it fails the old file stays as it was.
  auto blob = protection_->protect(bytes_of(plain));
  if (!blob) return std::unexpected(blob.error());
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) return std::unexpected(ec.message());
  return replace_private_file(file, *blob);
}

CookieJar CredentialStore::load_jar_locked() {
  CookieJar jar;
  auto plain = read_protected(cookie_path(), protection_);
  if (!plain) return jar;
  auto value = json::parse(*plain);
  if (!value || !value->is_object()) return jar;
  for (auto& [domain, cookie] : value->items()) {
    // One value that is not a string empties the whole jar, including the entries already copied:
    // {"a":"x","b":5} loads as no cookies.
    if (!cookie.is_string()) return {};
    jar[domain] = cookie.get<std::string>();
  }
  return jar;
}

std::expected<void, std::string> CredentialStore::save_jar_locked(const CookieJar& jar) {
  json::Value o = json::Value::object();
  for (const auto& [domain, cookie] : jar) o[domain] = cookie;
  return write_protected(cookie_path(), json::write(o));
}

CookieJar CredentialStore::load_cookie_jar() {
  std::lock_guard lock(jar_mu_);
  return load_jar_locked();
}

std::expected<void, std::string> CredentialStore::save_cookie_jar(const CookieJar& jar) {
  std::lock_guard lock(jar_mu_);
  return save_jar_locked(jar);
}

std::optional<std::string> CredentialStore::get_saved_cookie(std::string_view domain) {
  std::lock_guard lock(jar_mu_);
  CookieJar jar = load_jar_locked();
  auto it = jar.find(std::string(domain));
  if (it == jar.end()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> CredentialStore::store_cookie(std::string_view domain, std::string_view cookie) {
  std::lock_guard lock(jar_mu_);
  // The locked helpers are used because std::mutex is not recursive: load_cookie_jar would lock
  // jar_mu_ a second time. A jar that fails to load counts as empty, so the save then writes this
  // domain alone.
  CookieJar jar = load_jar_locked();
  jar[std::string(domain)] = std::string(cookie);
  return save_jar_locked(jar);
}

std::expected<void, std::string> CredentialStore::forget_cookie(std::string_view domain) {
  std::lock_guard lock(jar_mu_);
  CookieJar jar = load_jar_locked();
  jar.erase(std::string(domain));
  return save_jar_locked(jar);
}

std::optional<OverlayToken> CredentialStore::load_vornpilot_token() {
  std::lock_guard lock(token_mu_);
  auto plain = read_protected(vornpilot_token_path(), protection_);
  if (!plain) return std::nullopt;
  auto token = read_overlay_token(*plain);
  // A token that cannot be sent in a header is no sign-in.
  if (!token || !core::header_safe(token->token)) return std::nullopt;
  return *token;
}

std::expected<void, std::string> CredentialStore::save_vornpilot_token(const OverlayToken& token) {
  std::lock_guard lock(token_mu_);
  return write_protected(vornpilot_token_path(), write_overlay_token(token));
}

std::expected<void, std::string> CredentialStore::delete_vornpilot_token() {
  std::lock_guard lock(token_mu_);
  // errno is read straight after the failed unlink, before another call can change it.
  if (::unlink(vornpilot_token_path().c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(std::string(std::strerror(errno)));
}

}  // namespace vo::vornpilot
