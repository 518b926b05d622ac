/*
 * Checks the text shown for a status code: the code and its reason phrase, or a placeholder when
 * the code has no known phrase, as with 299.
 */
#include "src/net/status_phrase.h"

#include <gtest/gtest.h>

namespace vo::net {
namespace {

TEST(StatusPhrase, CanonicalTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {200, "200 OK"},
      {301, "301 Moved Permanently"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_text(c.code), c.text);
  // The bare phrase is empty for an unknown code; it does not carry the placeholder.
  EXPECT_EQ(status_reason_phrase(999), "");
}

}  // namespace
}  // namespace vo::net
