/*
 * Compiles the pattern with PCRE2 on each call and runs it once over the text; a bad pattern
 * becomes a test failure, not just a mismatch.
 */
#include "tests/support/full_match.h"

// Must come before pcre2.h, which uses it to choose the functions for 8-bit text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <memory>

namespace vo::test {

bool full_match(std::string_view text, std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Anchoring both ends makes PCRE2 backtrack until the match ends with the text: `a|ab` matches
  // all of "ab" through its second branch.
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr),
      &pcre2_code_free);
  if (!code) {
    ADD_FAILURE() << "pattern does not compile at " << offset << ": " << pattern;
    return false;
  }
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                     nullptr) > 0;
}

}  // namespace vo::test
