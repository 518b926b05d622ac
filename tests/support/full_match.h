#pragma once
// Whole-text regular expression matches for test expectations, on PCRE2 (Perl syntax: \d, \S
// and the like). std::regex is not used: GCC 12 reports false uninitialised reads inside it.
#include <string_view>

namespace vo::test {

// True when `pattern` matches all of `text`. A pattern that does not compile fails the test.
bool full_match(std::string_view text, std::string_view pattern);

}  // namespace vo::test
