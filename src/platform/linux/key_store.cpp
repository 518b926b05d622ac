/*
 * Supplies the per-user key from up to two places, a secret daemon on the session bus and a
 * private file, and hands both as sources to a KeyedProtection. Loading has three outcomes: a key,
 * an empty optional when none is stored, or an error when the place cannot be used. The file
 * source tests its location before touching the disk. The bus source first asks once whether the
 * daemon is running, remembers the answer in its members, and runs each bus or libsecret call
 * through bus::run_limited, so its lambdas hold copies rather than pointers to the object.
 */
#include "src/platform/linux/key_store.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/platform/linux/session_bus.h"

namespace vo::platform {

namespace fs = std::filesystem;

namespace {

// Joined to both data bases by page_reachable_folders. The default key folder has another name, so
// it lies beside this one and passes check_place.
constexpr const char* kDataFolderName = "VaelmorCorvanOverlay";
// Leads the key file: store writes these four bytes and load demands them. Changing them makes
// load treat existing key files as damaged and set them aside.
constexpr uint8_t kFileMagic[4] = {'V', 'O', 'K', '1'};

std::string errno_text(int e) { return std::strerror(e); }

// `inner` lies at or below `outer` (both made absolute and normalised, symbolic links of
// existing parts resolved).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  auto ai = a.begin();
  // Compares whole path components, not text: /a/b/k lies within /a/b, but /a/bc/k does not,
  // because "bc" differs from "b". Equal paths count as within.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

}  // namespace

fs::path default_key_file(const Environment& env) {
  fs::path base = known_folder(env, KnownFolder::RoamingData).value_or(fs::path("."));
  return base / "vaelmor-corvan-overlay-keys" / "data-protection.key";
}

std::vector<fs::path> page_reachable_folders(const Environment& env) {
  std::vector<fs::path> out;
  out.push_back(known_folder(env, KnownFolder::LocalData).value_or(fs::path(".")) / kDataFolderName);
  out.push_back(known_folder(env, KnownFolder::RoamingData).value_or(fs::path(".")) / kDataFolderName);
  return out;
}

// ---- key file ----

FileKeySource::FileKeySource(fs::path path, std::vector<fs::path> forbidden_folders)
    : path_(std::move(path)), forbidden_(std::move(forbidden_folders)) {}

std::string FileKeySource::name() const { return "key file " + path_.string(); }

// Both load and store call this first, so a key file in a forbidden folder is neither read nor
// created.
std::expected<void, std::string> FileKeySource::check_place() const {
  for (const auto& f : forbidden_)
    if (lies_within(path_, f))
      return std::unexpected("the key file " + path_.string() + " would lie inside the data folder " + f.string());
  return {};
}

std::expected<std::optional<DataKey>, std::string> FileKeySource::load() {
  if (auto ok = check_place(); !ok) return std::unexpected(ok.error());
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, which load
  // reports as an error rather than as a missing key.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // No file yet is a normal state, told apart from a failure by an empty optional.
    if (errno == ENOENT) return std::optional<DataKey>{};
    return std::unexpected(fmt::format("cannot read the key file {}: {}", path_.string(), errno_text(errno)));
  }
  struct stat st {};
  // Tested on the open descriptor, not on the path, so the file examined is the very one read
  // below even if the name is changed meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    ::close(fd);
    return std::unexpected("the key file " + path_.string() + " is not a file of this user");
  }
  // Any group or other bit triggers this: mode 0644 & 077 gives 044, so the file is narrowed to
  // 0600.
  if (st.st_mode & 077) fchmod(fd, 0600);  // readable by the user alone

  uint8_t buf[64];
  ssize_t n = 0, got = 0;
  while ((n = ::read(fd, buf + got, sizeof buf - static_cast<size_t>(got))) > 0) got += n;
  ::close(fd);
  DataKey key{};
  // The content is the magic followed by the raw key bytes. A shorter file, or one with another
  // beginning, counts as damaged.
  const bool whole = got == static_cast<ssize_t>(sizeof kFileMagic + key.size()) &&
                     std::memcmp(buf, kFileMagic, sizeof kFileMagic) == 0;
  if (!whole) {
    OPENSSL_cleanse(buf, sizeof buf);
    // A damaged key opens nothing; it is set aside (not deleted) so that a new key can be made.
    std::error_code ec;
    // The rename frees the name, which store needs because it will not replace an existing file.
    // An earlier ".damaged" file is overwritten.
    fs::rename(path_, fs::path(path_.string() + ".damaged"), ec);
    if (ec) return std::unexpected("the key file " + path_.string() + " is damaged");
    return std::optional<DataKey>{};
  }
  std::memcpy(key.data(), buf + sizeof kFileMagic, key.size());
  OPENSSL_cleanse(buf, sizeof buf);
  return std::optional<DataKey>(key);
}

std::expected<void, std::string> FileKeySource::store(const DataKey& key) {
  if (auto ok = check_place(); !ok) return std::unexpected(ok.error());
  const fs::path dir = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
  std::error_code ec;
  const bool made = fs::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create the folder {}: {}", dir.string(), ec.message()));
  // Only a folder created here gets mode 0700; one that already existed keeps its permissions.
  if (made) ::chmod(dir.c_str(), 0700);

  // Written whole under a private name, then linked into place: a key that another process
  // stored meanwhile is never replaced.
  uint8_t tag[8];
  if (RAND_bytes(tag, sizeof tag) != 1) return std::unexpected("no random bytes for the key file's name");
  // The name holds the process id and 16 hex digits from the 8 random bytes. It stays in the
  // target's folder because a hard link cannot cross file systems.
  const fs::path tmp = fs::path(path_.string() + fmt::format(".{}.{:02x}.tmp", getpid(), fmt::join(tag, "")));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot write the key file {}: {}", path_.string(), errno_text(errno)));
  uint8_t buf[sizeof kFileMagic + sizeof(DataKey)];
  std::memcpy(buf, kFileMagic, sizeof kFileMagic);
  std::memcpy(buf + sizeof kFileMagic, key.data(), key.size());
  // A short write counts as failure. The fsync comes before the link, so the final name is not
  // given to content that is still unflushed.
  const bool written = ::write(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf) && ::fsync(fd) == 0;
  OPENSSL_cleanse(buf, sizeof buf);
  // Saved at once, since close and unlink may overwrite errno before the message is built.
  const int write_errno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("cannot write the key file {}: {}", path_.string(), errno_text(write_errno)));
  }
  // Unlike rename, link fails with EEXIST when the name is taken. The stored key then stays, and
  // the caller gets an error instead of a silent replacement.
  const int linked = ::link(tmp.c_str(), path_.c_str());
  const int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked != 0)
    return std::unexpected(fmt::format("cannot place the key file {}: {}", path_.string(), errno_text(link_errno)));
  return {};
}

// ---- Secret Service ----

namespace {

// Lookup and store must use the same schema and purpose attribute, or a stored key would not be
// found again. With no flags set, libsecret matches the schema name too.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.vaelmorcorvan.map-overlay.DataProtection",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}
constexpr const char* kPurpose = "data-protection-key";

std::string to_hex(const DataKey& k) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : k) s += digits[b >> 4], s += digits[b & 15];
  return s;
}

// Reverses to_hex and accepts only its form: exactly two lowercase digits per byte. "a7" gives 10
// << 4 | 7 = 167, while "A7" is refused.
std::optional<DataKey> from_hex(std::string_view s) {
  DataKey k{};
  if (s.size() != k.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < k.size(); ++i) {
    int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    k[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return k;
}

}  // namespace

SecretServiceKeySource::SecretServiceKeySource(const Environment& env, std::chrono::milliseconds time_limit)
    : bus_address_(bus::session_bus_address(env)), limit_(time_limit) {}

// Asks the bus itself whether the name has an owner, a question that starts no service. The
// outcome is kept for the object's lifetime, so a daemon that appears later is not noticed.
std::expected<void, std::string> SecretServiceKeySource::check_running() {
  if (checked_) {
    if (unavailable_) return std::unexpected(*unavailable_);
    return {};
  }
  // Set before the outcome is known, so a failed check is remembered too and its wait is paid only
  // once.
  checked_ = true;
  if (!bus_address_) {
    unavailable_ = "no session bus";
    return std::unexpected(*unavailable_);
  }
  const int timeout_ms = static_cast<int>(limit_.count());
  // The lambda owns a copy of the address because its thread may still be running after the limit
  // has passed and this call has returned.
  auto r = bus::run_limited(
      [address = *bus_address_, timeout_ms](GCancellable* cancel) -> std::expected<std::string, std::string> {
        auto connected = bus::connect(address, cancel);
        if (!connected) return std::unexpected(connected.error());
        GDBusConnection* conn = *connected;
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
            cancel, &err);
        // The connection is private to this call, so it is closed and released before the reply is
        // examined; every return below then leaves nothing open.
        g_dbus_connection_close_sync(conn, nullptr, nullptr);
        g_object_unref(conn);
        if (!reply) return std::unexpected(bus::take_error(err, "the session bus did not answer"));
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        if (!owned) return std::unexpected("no Secret Service is running");
        return std::string("running");
      },
      limit_);
  if (!r) {
    unavailable_ = r.error();
    return std::unexpected(*unavailable_);
  }
  return {};
}

std::expected<std::optional<DataKey>, std::string> SecretServiceKeySource::load() {
  if (auto ok = check_running(); !ok) return std::unexpected(ok.error());
  auto r = bus::run_limited(
      [](GCancellable* cancel) -> std::expected<std::string, std::string> {
        GError* err = nullptr;
        gchar* secret = secret_password_lookup_sync(key_schema(), cancel, &err, "purpose", kPurpose, nullptr);
        if (err) return std::unexpected(bus::take_error(err, "the Secret Service refused the lookup"));
        // Neither error nor secret means that nothing is stored. The empty text carries this
        // through run_limited and becomes the empty optional below.
        if (!secret) return std::string();
        std::string text(secret);
        secret_password_free(secret);
        return text;
      },
      limit_);
  if (!r) {
    // A failed or timed-out lookup marks the service unavailable, so later calls stop in
    // check_running instead of waiting again.
    unavailable_ = r.error();
    return std::unexpected(r.error());
  }
  if (r->empty()) return std::optional<DataKey>{};
  auto key = from_hex(*r);
  // The hex text is wiped whether or not it decoded. A damaged entry is an error here and stays in
  // place, unlike a damaged key file.
  OPENSSL_cleanse(r->data(), r->size());
  if (!key) return std::unexpected("the Secret Service holds a damaged key");
  return std::optional<DataKey>(*key);
}

std::expected<void, std::string> SecretServiceKeySource::store(const DataKey& key) {
  if (auto ok = check_running(); !ok) return std::unexpected(ok.error());
  // The lambda is mutable so that it can wipe its own hex copy after the call. An item with the
  // same attributes is updated by libsecret, whereas the file source refuses to replace a key.
  auto r = bus::run_limited(
      [hex = to_hex(key)](GCancellable* cancel) mutable -> std::expected<std::string, std::string> {
        GError* err = nullptr;
        const gboolean ok =
            secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Vaelmor Corvan Overlay data key",
                                       hex.c_str(), cancel, &err, "purpose", kPurpose, nullptr);
        OPENSSL_cleanse(hex.data(), hex.size());
        if (!ok) return std::unexpected(bus::take_error(err, "the Secret Service refused to store the key"));
        return std::string("stored");
      },
      limit_);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::unique_ptr<DataProtection> make_user_data_protection(const Environment& env, UserProtectionOptions options) {
  std::vector<std::unique_ptr<KeySource>> sources;
  if (options.use_secret_service)
    sources.push_back(std::make_unique<SecretServiceKeySource>(env, options.secret_service_time_limit));
  // The file source is always added, last, so there is a source even with the Secret Service
  // switched off. A key_file given in the options is held to the same forbidden folders as the
  // default.
  sources.push_back(std::make_unique<FileKeySource>(options.key_file.value_or(default_key_file(env)),
                                                    page_reachable_folders(env)));
  return std::make_unique<KeyedProtection>(std::move(sources));
}

}  // namespace vo::platform
