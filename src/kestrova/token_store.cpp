/*
 * Loads, saves and removes the one token file, passing its content through the user's data
 * protection in both directions. Loading folds each failure into "no token", while saving and
 * deleting report an error text.
 */
#include "src/kestrova/token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "src/base/fs.h"
#include "src/kestrova/records.h"

namespace vo::kestrova {
namespace fs = std::filesystem;
namespace {

std::string os_error(int err) { return std::strerror(err); }

}  // namespace

fs::path token_file_in(const fs::path& local_data_dir) { return local_data_dir / std::string(kTokenFileName); }

std::optional<std::string> load_platform_token(const TokenStore& store) {
  if (store.protection == nullptr) return std::nullopt;
  auto bytes = read_file(store.file);
  if (!bytes) return std::nullopt;
  // The protected bytes must be opened first; only the plain text inside is parsed as a stored
  // token.
  auto plain = store.protection->unprotect(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!plain) return std::nullopt;
  auto stored = read_stored_token(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  // A token that cannot be sent in a header is no sign-in: the callers' "not logged in".
  if (!stored || !core::header_safe(stored->token)) return std::nullopt;
  return std::move(stored->token);
}

std::expected<void, std::string> save_platform_token(const TokenStore& store, std::string_view token) {
  if (store.protection == nullptr) return std::unexpected("no data protection");
  std::string text = write_stored_token(StoredToken{std::string(token)});
  // Protecting comes before any change on disk, so a failure here leaves the folder and the
  // previous file untouched.
  auto blob = store.protection->protect(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!blob) return std::unexpected(blob.error());
  // A bare file name has no parent folder to create. A folder that already exists is no error.
  if (store.file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(store.file.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  return replace_private_file(store.file, *blob);
}

std::expected<void, std::string> delete_platform_token(const TokenStore& store) {
  // errno is read directly after the failed unlink, before another call can change it.
  if (::unlink(store.file.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error(errno));
}

}  // namespace vo::kestrova
