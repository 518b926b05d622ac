/*
 * Filters names byte by byte, so "Red Fox-2" and "redfox2" both append "redfox2" to the caller's
 * buffer.
 */
#include "core/name_key.h"

namespace vo::core {

void normalize_name_key(std::string_view text, std::string& out) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
}

}  // namespace vo::core
