#pragma once
// The fake platform's answers for the platform tabs: the storage vault, the graveyard and its
// history, the public reference library, the assistant chat, the skin editor and charge
// transfers. Fixture documents in memory; vault and graveyard actions change them.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "tests/support/http_server.h"

namespace vo::test {

struct PlatformTabs;
std::shared_ptr<PlatformTabs> make_platform_tabs();

// The answer for a request to one of these endpoints, or none for any other path.
// `signed_in` tells whether the request's bearer names a signed-in account; the account
// endpoints answer 401 without one.
std::optional<Reply> platform_tabs_answer(PlatformTabs& tabs, const RecordedRequest& r,
                                          const std::function<bool(const RecordedRequest&)>& signed_in);

}  // namespace vo::test
