#include "src/kestrova/token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "src/base/fs.h"
#include "src/kestrova/records.h"

namespace vo::kestrova {
namespace fs = std::filesystem;
namespace {

std::string os_error(int err) { return std::strerror(err); }

// A name no other writer of this or another process picks: the process id, a counter and
// random bits. O_EXCL refuses a name that exists anyway, and the caller tries another.
fs::path temp_name(const fs::path& file) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = file;
  tmp += fmt::format(".{}.{}.{:016x}.tmp", ::getpid(), counter.fetch_add(1), rng());
  return tmp;
}

// 0, or the errno of the failed write.
int write_all(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The new bytes in a fresh 0600 file renamed over `file`; nothing left behind on failure.
std::expected<void, std::string> replace_file(const fs::path& file, std::span<const uint8_t> bytes) {
  int fd = -1;
  fs::path tmp;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = temp_name(file);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  }
  if (fd < 0) return std::unexpected(os_error(EEXIST));
  auto fail = [&](int err) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(os_error(err));
  };
  // The umask can only narrow the mode; this makes it exact even under an unusual one.
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  if (int err = write_all(fd, bytes.data(), bytes.size()); err != 0) return fail(err);
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(tmp.c_str(), file.c_str()) != 0) return fail(errno);
  // Make the rename itself durable; a failure here changes nothing the caller can act on.
  int dir = ::open(file.has_parent_path() ? file.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

fs::path token_file_in(const fs::path& local_data_dir) { return local_data_dir / std::string(kTokenFileName); }

std::optional<std::string> load_platform_token(const TokenStore& store) {
  if (store.protection == nullptr) return std::nullopt;
  auto bytes = read_file(store.file);
  if (!bytes) return std::nullopt;
  auto plain = store.protection->unprotect(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!plain) return std::nullopt;
  auto stored = read_stored_token(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!stored) return std::nullopt;
  return std::move(stored->token);
}

std::expected<void, std::string> save_platform_token(const TokenStore& store, std::string_view token) {
  if (store.protection == nullptr) return std::unexpected("no data protection");
  std::string text = write_stored_token(StoredToken{std::string(token)});
  auto blob = store.protection->protect(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!blob) return std::unexpected(blob.error());
  if (store.file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(store.file.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  return replace_file(store.file, *blob);
}

std::expected<void, std::string> delete_platform_token(const TokenStore& store) {
  if (::unlink(store.file.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error(errno));
}

}  // namespace vo::kestrova
