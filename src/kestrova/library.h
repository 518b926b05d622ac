#pragma once
// The platform's public reference library, "Pergaminos": its catalogue and one page at a
// time, passed on as untyped JSON. No sign-in: the requests carry only the version header.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/kestrova/platform_http.h"

namespace vo::kestrova {

// GET of base URL + path; "pergaminos http {status}" outside 2xx (the body dropped), the
// JSON reader's text alone for a body that is not JSON.
std::expected<json::Value, std::string> public_get_json(const PlatformHttp& http, std::string_view path);

// "/api/public/pergaminos/page?cat=..&locale=..[&section=..][&entry=..]", each name and
// value form-encoded; an empty section or entry is left out like an absent one.
std::string pergaminos_page_path(std::string_view cat, const std::optional<std::string>& section,
                                 const std::optional<std::string>& entry, std::string_view locale);

std::expected<json::Value, std::string> pergaminos_query(const PlatformHttp& http, std::string_view cat,
                                                         const std::optional<std::string>& section,
                                                         const std::optional<std::string>& entry,
                                                         std::string_view locale);

}  // namespace vo::kestrova
