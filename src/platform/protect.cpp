/*
 * Encrypts small blobs with AES-256-GCM under a key kept in one of several sources. A blob is laid
 * out as magic, version, nonce, ciphertext and tag; seal_blob writes that frame, and open_blob
 * checks it before decrypting. KeyedProtection seals with a single current key, creating one if no
 * readable source has any, but opens with every key it can load, so data sealed under another
 * source's key stays readable. Its mutex covers the key cache and the calls into the sources.
 */
#include "src/platform/protect.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include <fmt/format.h>

namespace vo::platform {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'O', 'P', 'B'};
constexpr uint8_t kVersion = 1;
// Four magic bytes and the version. With the nonce and tag the smallest valid blob is 5 + 12 + 16
// = 33 bytes, which holds an empty text.
constexpr size_t kHeader = 5;
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

// Frees the context on every return path; a failed allocation leaves null, which the users test
// first and which the free call accepts.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::string internal(const char* what) { return protection_error(fmt::format("Encryption failed: {}", what), kErrInternal); }

}  // namespace

std::string protection_error(std::string_view message, uint32_t code) {
  // System messages may end in a line break, which would split the text from its code: "Bad
  // data.\r\n" with code 5 becomes "Bad data. (0x00000005)".
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                              message.back() == '\n'))
    message.remove_suffix(1);
  return fmt::format("{} (0x{:08X})", message, code);
}

std::expected<DataKey, std::string> random_key() {
  DataKey k;
  if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) return std::unexpected(internal("no random bytes"));
  return k;
}

std::expected<Bytes, std::string> seal_blob(const DataKey& key, std::span<const uint8_t> plain) {
  // The cipher calls take lengths as int, so the size is limited before the casts below.
  if (plain.size() > static_cast<size_t>(INT32_MAX - 64))
    return std::unexpected(protection_error("The data is too large.", kErrInvalidData));
  // For 10 bytes of text the blob has 43 bytes: nonce at 5, ciphertext at 17, tag at 27.
  Bytes out(kHeader + kNonce + plain.size() + kTag);
  std::memcpy(out.data(), kMagic, 4);
  out[4] = kVersion;
  uint8_t* nonce = out.data() + kHeader;
  uint8_t* ct = nonce + kNonce;
  uint8_t* tag = ct + plain.size();
  // Each blob needs a new nonce: using one twice with the same key breaks both the secrecy and the
  // integrity of GCM.
  if (RAND_bytes(nonce, kNonce) != 1) return std::unexpected(internal("no random bytes"));

  CipherCtx c;
  int len = 0;
  static const uint8_t empty = 0;
  // The order matters: cipher, nonce length, then key and nonce together. The update with a null
  // output feeds the header in as authenticated but unencrypted data, so a changed header fails on
  // opening. An empty span may have a null pointer, hence the stand-by byte. The tag exists only
  // after the final call.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, out.data(), kHeader) != 1 ||
      EVP_EncryptUpdate(c.ctx, ct, &len, plain.empty() ? &empty : plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, ct + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTag, tag) != 1)
    return std::unexpected(internal("AES-256-GCM"));
  return out;
}

namespace {

// Checks the frame of a blob without any key.
std::expected<void, std::string> check_frame(std::span<const uint8_t> blob) {
  // The size test comes first, as it guards the reads of the magic and version; it also keeps the
  // subtraction for the ciphertext length in open_blob from wrapping below zero.
  if (blob.size() < kHeader + kNonce + kTag || std::memcmp(blob.data(), kMagic, 4) != 0 || blob[4] != kVersion)
    return std::unexpected(protection_error("The data is invalid.", kErrInvalidData));
  return {};
}

}  // namespace

std::expected<Bytes, std::string> open_blob(const DataKey& key, std::span<const uint8_t> blob) {
  if (auto f = check_frame(blob); !f) return std::unexpected(f.error());
  const uint8_t* nonce = blob.data() + kHeader;
  const uint8_t* ct = nonce + kNonce;
  const size_t ct_len = blob.size() - kHeader - kNonce - kTag;
  const uint8_t* tag = ct + ct_len;
  Bytes plain(ct_len);
  uint8_t scratch[16];

  CipherCtx c;
  int len = 0;
  // The steps mirror seal_blob, header included; the expected tag must be set before the final
  // call, which compares it. An empty ciphertext uses scratch, because an empty vector may have no
  // buffer to point to.
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, blob.data(), kHeader) != 1 ||
      EVP_DecryptUpdate(c.ctx, ct_len ? plain.data() : scratch, &len, ct, static_cast<int>(ct_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTag, const_cast<uint8_t*>(tag)) != 1)
    return std::unexpected(internal("AES-256-GCM"));
  // A wrong key and altered data both end here and cannot be told apart. The text was already
  // decrypted into plain before the tag was checked, so it is wiped and never handed out.
  if (EVP_DecryptFinal_ex(c.ctx, scratch, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::unexpected(protection_error("Key not valid for use in specified state.", kErrBadKey));
  }
  return plain;
}

// The size is taken from the member, since the parameter has already been moved from; sources_
// must therefore be initialised before loaded_.
KeyedProtection::KeyedProtection(std::vector<std::unique_ptr<KeySource>> sources)
    : sources_(std::move(sources)), loaded_(sources_.size()) {}

// Expects mu_ to be held. The first key found in source order is kept in current_ and used from
// then on, so later calls touch no source.
std::expected<DataKey, std::string> KeyedProtection::current_key() {
  if (current_) return *current_;
  std::string last_error = "no place to keep the key";
  for (size_t i = 0; i < sources_.size(); ++i) {
    // An entry of loaded_ has three states: unset when the source was not read or failed, set but
    // empty when it was read and holds no key, and set with a key. Only the unset state is tried
    // again.
    if (!loaded_[i]) {
      auto r = sources_[i]->load();
      if (!r) {
        last_error = r.error();
        continue;
      }
      loaded_[i] = *r;
    }
    if (*loaded_[i]) return *(current_ = **loaded_[i]);
  }
  // No place holds a key: make one and keep it in the first place that takes it. A place
  // that could not be read is passed over, so an existing key there is never replaced.
  auto fresh = random_key();
  if (!fresh) return std::unexpected(fresh.error());
  // If the first source fails to load and the second is empty, the new key goes to the second. The
  // key becomes current only after a store succeeds, since data sealed with an unsaved key would
  // be lost on exit.
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (!loaded_[i]) continue;
    if (auto s = sources_[i]->store(*fresh); !s) {
      last_error = s.error();
      // Another process may have stored its key meanwhile: take that one.
      if (auto again = sources_[i]->load(); again && *again) {
        loaded_[i] = *again;
        return *(current_ = **again);
      }
      continue;
    }
    loaded_[i] = std::optional<DataKey>(*fresh);
    return *(current_ = *fresh);
  }
  return std::unexpected(protection_error("The data protection key is unavailable: " + last_error, kErrKeyUnavailable));
}

// Expects mu_ to be held. Sources that fail are left out this time and tried again on the next
// call; no key is created here.
std::vector<DataKey> KeyedProtection::all_keys() {
  std::vector<DataKey> keys;
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (!loaded_[i]) {
      if (auto r = sources_[i]->load()) loaded_[i] = *r;
    }
    if (loaded_[i] && *loaded_[i]) keys.push_back(**loaded_[i]);
  }
  return keys;
}

std::expected<Bytes, std::string> KeyedProtection::protect(std::span<const uint8_t> plain) {
  std::lock_guard lock(mu_);
  auto key = current_key();
  if (!key) return std::unexpected(key.error());
  return seal_blob(*key, plain);
}

std::expected<Bytes, std::string> KeyedProtection::unprotect(std::span<const uint8_t> blob) {
  // A malformed blob is turned away before the lock is taken or any key source is touched.
  if (auto f = check_frame(blob); !f) return std::unexpected(f.error());
  std::lock_guard lock(mu_);
  std::string error = protection_error("Key not valid for use in specified state.", kErrBadKey);
  // The tag check tells whether a key fits, so trying them in turn cannot return wrong text. If
  // none fits, the last key's error is reported; with no keys at all the message set above stands.
  for (const auto& key : all_keys()) {
    auto r = open_blob(key, blob);
    if (r) return r;
    error = r.error();
  }
  return std::unexpected(error);
}

}  // namespace vo::platform
