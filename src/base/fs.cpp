#include "src/base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <span>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace vo {
namespace fs = std::filesystem;

namespace {

// The regular file a path names once its symbolic links are followed (at most 40, as the
// kernel does), so that a write replaces the file the user linked to rather than the link.
// A path that is no link stays as it is, and so does a link that leads nowhere, in a loop,
// or to anything but a regular file (a device, a FIFO): such a link is replaced, never
// written through.
fs::path through_links(const fs::path& path) {
  fs::path at = path;
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(at, ec);
    if (ec) return path;
    if (fs::is_regular_file(st)) return at;
    if (!fs::is_symlink(st)) return path;
    fs::path to = fs::read_symlink(at, ec);
    if (ec) return path;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return path;
}

}  // namespace

std::expected<void, std::string> write_text_atomic(const fs::path& link_or_file, std::string_view text) {
  std::error_code ec;
  const fs::path path = through_links(link_or_file);
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  fs::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::string err = ec.message();
    fs::remove(tmp, ec);
    return std::unexpected(err);
  }
  return {};
}

std::expected<void, std::string> write_json_atomic(const fs::path& path, const json::Value& v) {
  return write_text_atomic(path, json::write_pretty(v));
}

std::expected<void, std::string> write_json_atomic(const fs::path& path, const json::Ordered& v) {
  return write_text_atomic(path, json::write_pretty(v));
}

namespace {

std::string private_file_error(int err) { return std::strerror(err); }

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

}  // namespace

std::expected<void, std::string> replace_private_file(const fs::path& file, std::span<const uint8_t> bytes) {
  int fd = -1;
  fs::path tmp;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = temp_name(file);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(private_file_error(errno));
  }
  if (fd < 0) return std::unexpected(private_file_error(EEXIST));
  auto fail = [&](int err) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(private_file_error(err));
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


std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string("read failed"));
  return ss.str();
}

namespace {

StoredReadError cannot_read(const fs::path& path, std::string_view reason) {
  return {false, fmt::format("cannot read {}: {}", path.string(), reason)};
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  auto size_a = fs::file_size(a, ec);
  if (ec) return false;
  auto size_b = fs::file_size(b, ec);
  if (ec || size_a != size_b) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  std::vector<char> buf_a(1 << 16), buf_b(1 << 16);
  while (in_a && in_b) {
    in_a.read(buf_a.data(), static_cast<std::streamsize>(buf_a.size()));
    in_b.read(buf_b.data(), static_cast<std::streamsize>(buf_b.size()));
    if (in_a.gcount() != in_b.gcount()) return false;
    if (!std::equal(buf_a.begin(), buf_a.begin() + in_a.gcount(), buf_b.begin())) return false;
  }
  return in_a.eof() && in_b.eof();
}

}  // namespace

std::expected<std::string, StoredReadError> read_stored_file(const fs::path& path, size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting for one.
  Descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (d.fd < 0) {
    int err = errno;
    if (err == ENOENT) return std::unexpected(StoredReadError{true, fmt::format("cannot read {}: {}", path.string(), std::strerror(err))});
    return std::unexpected(cannot_read(path, std::strerror(err)));
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return std::unexpected(cannot_read(path, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(cannot_read(path, "not a regular file"));
  if (static_cast<uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(cannot_read(path, fmt::format("larger than {} bytes", max_bytes)));
  // Read at most one byte past the limit: a file still growing is refused, not followed.
  std::string text;
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == text.size()) {
      if (text.size() > max_bytes) break;
      text.resize(std::min(max_bytes + 1, text.size() * 2 + 4096));
    }
    ssize_t n = ::read(d.fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(cannot_read(path, std::strerror(errno)));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done > max_bytes) return std::unexpected(cannot_read(path, fmt::format("larger than {} bytes", max_bytes)));
  text.resize(done);
  return text;
}

std::expected<std::optional<fs::path>, std::string> keep_damaged_copy(const fs::path& file, std::string_view stamp) {
  const std::string prefix = file.filename().string() + ".bad-";
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.starts_with(prefix) && it->is_regular_file(ec) && same_bytes(file, it->path()))
      return std::optional<fs::path>();
  }
  const std::string stem = prefix + std::string(stamp);
  for (int n = 1; n < 1000; ++n) {
    fs::path target = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
    // copy_file without overwrite refuses a name taken in the meantime: try the next one.
    if (fs::copy_file(file, target, fs::copy_options::none, ec)) return std::optional<fs::path>(target);
    if (ec == std::errc::file_exists) continue;
    return std::unexpected(ec.message());
  }
  return std::unexpected(std::string("no free name for the copy"));
}

}  // namespace vo
