/*
 * Fills buffers with random bytes, from the kernel first and from OpenSSL for the remainder, and
 * shapes sixteen of them into UUID text.
 */
#include "src/base/random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

namespace vo {

void random_bytes(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    // The kernel may give fewer bytes than asked, so the next call goes on after those already
    // filled.
    ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < n) RAND_bytes(out + got, static_cast<int>(n - got));
}

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  random_bytes(b.data(), b.size());
  // The low four bits stay random: 0xAB becomes 0x0B | 0x40 = 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

}  // namespace vo
