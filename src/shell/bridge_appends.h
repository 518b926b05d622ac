#pragma once
// Payloads that grow by appending. Some events send their whole state every time although
// it only grows at the end of its lists (a trail gains a node): a page that holds the last
// payload needs only what was appended. This finds those appends in the two texts.
#include <optional>
#include <string>
#include <string_view>

namespace vo::shell {

// Whether `next` is `base` with elements appended at the end of some of its arrays and
// nothing else changed (same bytes around them), and if so those appends in text order as
// JSON: [{"path":[KEY_OR_INDEX,...],"items":[...]},...], each path leading from the root of
// `base` to the array that grows. Equal texts give "[]"; anything else (a changed value, a
// new object member, other spacing, text that is not JSON) gives none.
std::optional<std::string> append_delta(std::string_view base, std::string_view next);

}  // namespace vo::shell
