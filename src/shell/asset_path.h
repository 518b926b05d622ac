#pragma once
// The asset protocol's view of a request path: percent-decoded, normalised and held inside
// the scope folder before any byte of a local file is served. Symbolic links are followed
// and the target must still lie inside the scope.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vo::shell {

enum class AssetRefusal {
  BadEncoding,   // a broken percent escape, a NUL byte, or not an absolute path
  OutsideScope,  // "..", or a path (or link target) that leaves the scope folder
  NotFound,      // inside the scope but missing, or not a regular file
  NoScope,       // the scope folder is not known (yet)
};

// Percent-decodes one URL component; refuses broken escapes and NUL bytes.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// Pure step: the encoded request path (query and fragment are cut) decoded into an
// absolute, normalised file path. Any ".." component is refused, encoded or not.
std::expected<std::string, AssetRefusal> asset_lexical_path(std::string_view encoded);

// The scope folder named by a pattern such as "$LOCALDATA/VaelmorCorvanOverlay/**".
std::optional<std::filesystem::path> scope_root_from_pattern(std::string_view pattern, std::string_view local_data_dir);

// The file to serve: lexical path, then a check against the scope before the file system is
// asked (so nothing outside the scope is probed), then the canonical target (links
// resolved) checked again.
std::expected<std::filesystem::path, AssetRefusal> resolve_asset_path(std::string_view encoded,
                                                                     const std::optional<std::filesystem::path>& scope_root);

// An answer that a page's fetch() can read: status, content type and body.
struct AssetAnswer {
  int status = 200;
  std::string mime;
  std::string body;
};

std::string mime_for_path(std::string_view path);
int status_for(AssetRefusal refusal);
AssetAnswer serve_local_asset(std::string_view encoded, const std::optional<std::filesystem::path>& scope_root);
// The embedded frontend: "/" and "" give "index.html"; the query and fragment are cut.
AssetAnswer serve_embedded(std::string_view url_path);

}  // namespace vo::shell
