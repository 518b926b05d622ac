#pragma once
// The canonical reason phrases of HTTP status codes.
#include <string>
#include <string_view>

namespace vo::net {

// The standard reason phrase of `code` ("Not Found" for 404), or "" when the code has none.
std::string_view status_reason_phrase(int code);

// "{code} {phrase}", with "<unknown status code>" in place of a missing phrase:
// "404 Not Found", "599 <unknown status code>".
std::string status_text(int code);

}  // namespace vo::net
