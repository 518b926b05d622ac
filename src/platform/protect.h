#pragma once
// Protection of the secrets the program keeps on disk (sign-in tokens, cookie jars): bytes
// are encrypted for the current user before they are written and decrypted after they are
// read. Callers own the file formats and what a failure means to them.
//
// The blob (version 1): "VOPB", the version byte 1, a 12-byte random nonce, the ciphertext
// (as long as the plain bytes) and a 16-byte tag; AES-256-GCM with the 5 header bytes as
// additional data. The per-user key comes from a KeySource (the desktop's Secret Service,
// or a key file that only the user can read; see linux/key_store.h). A blob made with
// another key, a damaged blob or bytes that are no blob fail to unprotect.
//
// Error texts have the form "{message} (0xHHHHHHHH)": a message without trailing blanks, a
// blank, and the code as "0x" and eight upper-case hexadecimal digits.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vo::platform {

using Bytes = std::vector<uint8_t>;

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual std::expected<Bytes, std::string> protect(std::span<const uint8_t> plain) = 0;
  virtual std::expected<Bytes, std::string> unprotect(std::span<const uint8_t> blob) = 0;
};

// The codes of the failures, and the error text built from them.
inline constexpr uint32_t kErrInvalidData = 0x8007000D;     // not a blob of a known version
inline constexpr uint32_t kErrBadKey = 0x8009000B;          // made with another key, or damaged
inline constexpr uint32_t kErrKeyUnavailable = 0x80090016;  // no key could be loaded or stored
inline constexpr uint32_t kErrInternal = 0x80090020;        // the cipher itself failed
std::string protection_error(std::string_view message, uint32_t code);

using DataKey = std::array<uint8_t, 32>;

// A place where the per-user key is kept.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // For messages: "Secret Service", "key file ...".
  virtual std::string name() const = 0;
  // The stored key; none when this place holds none (yet); an error when it cannot be read.
  virtual std::expected<std::optional<DataKey>, std::string> load() = 0;
  // Keeps a new key. May fail when another key was stored meanwhile: the caller loads again.
  virtual std::expected<void, std::string> store(const DataKey& key) = 0;
};

// AES-256-GCM blobs under the key of the first source that holds one; when none does, a new
// random key is stored in the first source that accepts it. Unprotecting tries the keys of
// every source, so blobs stay readable when the preferred place comes and goes. Keys are
// loaded once and kept for the object's life. Safe to use from several threads.
class KeyedProtection : public DataProtection {
 public:
  explicit KeyedProtection(std::vector<std::unique_ptr<KeySource>> sources);
  std::expected<Bytes, std::string> protect(std::span<const uint8_t> plain) override;
  std::expected<Bytes, std::string> unprotect(std::span<const uint8_t> blob) override;

 private:
  std::expected<DataKey, std::string> current_key();
  std::vector<DataKey> all_keys();

  std::mutex mu_;
  std::vector<std::unique_ptr<KeySource>> sources_;
  std::vector<std::optional<std::optional<DataKey>>> loaded_;  // per source: not tried / none / key
  std::optional<DataKey> current_;
};

// The blob itself, for a given key.
std::expected<Bytes, std::string> seal_blob(const DataKey& key, std::span<const uint8_t> plain);
std::expected<Bytes, std::string> open_blob(const DataKey& key, std::span<const uint8_t> blob);

// A new random key from the operating system's random source.
std::expected<DataKey, std::string> random_key();

}  // namespace vo::platform
