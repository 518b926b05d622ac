/*
 * Works on UTF-8 bytes without any shared state. Trimming only moves two offsets and returns a
 * view into the caller's buffer, while case changes go through ICU's UTF-16 string and return a
 * new one. The two checks stop at the first offending byte.
 */
#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vo::core {

// A text too long for ICU's 32-bit offsets is returned as it is; no caller comes near it.
std::string_view trim_white_space(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT32_MAX)) return s;
  auto bytes = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // `begin` is the lower bound, so an all-space text ends with both offsets equal and gives an
    // empty view.
    U8_PREV(bytes, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s) {
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string to_upper(std::string_view s) {
  auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The result may differ in length from the input.
  text.toUpper(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    char32_t cp;
    char32_t min;
    // `min` is the smallest value needing this length: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    if ((c >> 5) == 0x6) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c >> 4) == 0xE) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c >> 3) == 0x1E) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return false;
    // Compares with the bytes left, so a cut-off sequence is refused before reading past the end.
    if (n > s.size() - i) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 9F gives 3 * 64 + 31 = 0xDF.
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

bool header_safe(std::string_view s) {
  for (char c : s) {
    // Unsigned, or bytes from 0x80 up could turn negative and count as control characters.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

}  // namespace vo::core
