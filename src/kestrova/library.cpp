/*
 * Reads pages of the public library with unauthenticated GET requests and returns the parsed JSON.
 * pergaminos_query builds the path and query, then public_get_json sends it and turns a transport,
 * status or parse failure into text.
 */
#include "src/kestrova/library.h"

#include <utility>
#include <vector>

#include "src/net/url.h"

namespace vo::kestrova {

std::expected<json::Value, std::string> public_get_json(const PlatformHttp& http, std::string_view path) {
  auto res = platform_get_public(http, path);
  if (!res) return std::unexpected(res.error());
  // Checked before parsing, unlike the graveyard answers, so an error page is reported by its
  // status whatever its body holds.
  if (!res->ok()) return std::unexpected("pergaminos http " + status_text(res->status));
  auto value = json::parse(res->body);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

std::string pergaminos_page_path(std::string_view cat, const std::optional<std::string>& section,
                                 const std::optional<std::string>& entry, std::string_view locale) {
  // Category and locale are sent even when empty. With an empty section and entry "rex" the names
  // are cat, locale, entry, in that order.
  std::vector<std::pair<std::string, std::string>> pairs{{"cat", std::string(cat)}, {"locale", std::string(locale)}};
  if (section && !section->empty()) pairs.emplace_back("section", *section);
  if (entry && !entry->empty()) pairs.emplace_back("entry", *entry);
  return "/api/public/pergaminos/page?" + net::form_encode_pairs(pairs);
}

std::expected<json::Value, std::string> pergaminos_query(const PlatformHttp& http, std::string_view cat,
                                                         const std::optional<std::string>& section,
                                                         const std::optional<std::string>& entry,
                                                         std::string_view locale) {
  // The base URL was checked as an absolute address with no query; a refused one fails in
  // the request itself ("builder error"), before anything is sent.
  return public_get_json(http, pergaminos_page_path(cat, section, entry, locale));
}

}  // namespace vo::kestrova
