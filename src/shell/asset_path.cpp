/*
 * Turns request addresses into answers, from files on disk or from assets built into the program.
 * For a local file, serve_local_asset runs resolve_asset_path, which decodes and normalises the
 * text, compares it with the scope folder and only then asks the file system; a refusal becomes a
 * status through status_for. serve_embedded shares the decoding but looks the name up among the
 * embedded assets, so it needs no scope.
 */
#include "src/shell/asset_path.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "src/assets/assets.h"

namespace vo::shell {
namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs before decoding, so an encoded "%3F" stays part of the file name while a plain "?" ends the
// path.
std::string_view cut_query(std::string_view s) {
  size_t cut = s.find_first_of("?#");
  return cut == std::string_view::npos ? s : s.substr(0, cut);
}

// True when `inner` equals `outer` or lies below it, compared component by component.
bool within(const fs::path& outer, const fs::path& inner) {
  // Whole components are compared, so "/a/bc" does not count as lying below "/a/b", which a plain
  // text prefix test would accept.
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of the root
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%41" has size 3 and passes with i = 0 (2 < 3), while "%4" fails
      // (2 >= 2).
      if (i + 2 >= text.size()) return std::unexpected("broken percent escape");
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::unexpected("broken percent escape");
      // For "%41" the digits 4 and 1 give 65, "A". The result is not scanned again, so "%2541"
      // ends as "%41".
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so a raw NUL and "%00" are both refused.
    if (c == '\0') return std::unexpected("NUL byte in path");
    out.push_back(c);
  }
  return out;
}

std::expected<std::string, AssetRefusal> asset_lexical_path(std::string_view encoded) {
  auto decoded = percent_decode(cut_query(encoded));
  if (!decoded) return std::unexpected(AssetRefusal::BadEncoding);
  // convertFileSrc encodes the whole path, so the decoded text starts with "/"; a request
  // written as "localhost/home/..." keeps its slash after the host, which callers cut.
  if (decoded->empty() || (*decoded)[0] != '/') return std::unexpected(AssetRefusal::BadEncoding);
  // Empty and "." components vanish, so "/a//./b/" becomes "/a/b". The views point into `decoded`,
  // which outlives them.
  std::vector<std::string_view> parts;
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::unexpected(AssetRefusal::OutsideScope);
    parts.push_back(part);
  }
  if (parts.empty()) return std::string("/");
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  return out;
}

std::optional<fs::path> scope_root_from_pattern(std::string_view pattern, std::string_view local_data_dir) {
  constexpr std::string_view kVar = "$LOCALDATA";
  constexpr std::string_view kAll = "/**";
  if (local_data_dir.empty() || !pattern.starts_with(kVar) || !pattern.ends_with(kAll)) return std::nullopt;
  std::string_view middle = pattern.substr(kVar.size(), pattern.size() - kVar.size() - kAll.size());
  // relative_path drops the leading slash; joining an absolute path would replace the data folder
  // instead of extending it.
  fs::path root = fs::path(std::string(local_data_dir)) / fs::path(std::string(middle)).relative_path();
  return root.lexically_normal();
}

std::expected<fs::path, AssetRefusal> resolve_asset_path(std::string_view encoded, const std::optional<fs::path>& scope_root) {
  if (!scope_root || scope_root->empty() || !scope_root->is_absolute()) return std::unexpected(AssetRefusal::NoScope);
  auto lexical = asset_lexical_path(encoded);
  if (!lexical) return std::unexpected(lexical.error());
  fs::path candidate(*lexical);
  fs::path root = scope_root->lexically_normal();
  if (!within(root, candidate) || candidate == root) return std::unexpected(AssetRefusal::OutsideScope);

  std::error_code ec;
  // The root is resolved too: if the scope folder is itself reached through a link, the resolved
  // file would otherwise not match it.
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::unexpected(AssetRefusal::NotFound);
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return std::unexpected(AssetRefusal::NotFound);
  if (!within(real_root, real)) return std::unexpected(AssetRefusal::OutsideScope);
  if (!fs::is_regular_file(real, ec)) return std::unexpected(AssetRefusal::NotFound);
  return real;
}

std::string mime_for_path(std::string_view path) {
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr Entry kTable[] = {
      {".png", "image/png"},         {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},       {".gif", "image/gif"},        {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".jsonl", "application/x-ndjson"}, {".txt", "text/plain; charset=utf-8"},
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".glb", "model/gltf-binary"}, {".gltf", "model/gltf+json"},
      {".bin", "application/octet-stream"},  {".mp3", "audio/mpeg"},  {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},                 {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
  };
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(path.substr(dot));
  // std::tolower needs a value in the unsigned char range; passing a negative char would be
  // undefined behaviour.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& e : kTable)
    if (e.ext == ext) return std::string(e.mime);
  return "application/octet-stream";
}

int status_for(AssetRefusal refusal) {
  switch (refusal) {
    case AssetRefusal::OutsideScope: return 403;
    case AssetRefusal::BadEncoding:
    case AssetRefusal::NotFound:
    case AssetRefusal::NoScope: return 404;
  }
  // Reached only by a value outside the enumerators.
  return 404;
}

namespace {
AssetAnswer refusal_answer(int status) {
  return {status, "text/plain; charset=utf-8", status == 403 ? "forbidden" : "not found"};
}
}  // namespace

AssetAnswer serve_local_asset(std::string_view encoded, const std::optional<fs::path>& scope_root) {
  auto path = resolve_asset_path(encoded, scope_root);
  if (!path) return refusal_answer(status_for(path.error()));
  std::ifstream in(*path, std::ios::binary);
  if (!in) return refusal_answer(404);
  std::ostringstream body;
  // An empty file inserts nothing and sets a fail state on `body`, but str() still gives the empty
  // text, so the answer is 200.
  body << in.rdbuf();
  return {200, mime_for_path(path->string()), std::move(body).str()};
}

AssetAnswer serve_embedded(std::string_view url_path) {
  auto decoded = percent_decode(cut_query(url_path));
  if (!decoded) return refusal_answer(404);
  std::string_view p = *decoded;
  while (p.starts_with('/')) p.remove_prefix(1);
  std::string path = p.empty() ? std::string("index.html") : std::string(p);
  // Looks for two dots anywhere, so a name such as "a..b" is refused as well.
  if (path.find("..") != std::string::npos) return refusal_answer(404);
  const assets::Asset* asset = assets::find(path);
  if (!asset) return refusal_answer(404);
  auto bytes = assets::decompress(*asset);
  // The asset exists at this point, so a failed unpacking is a 500 and not a 404.
  if (!bytes) return {500, "text/plain; charset=utf-8", "asset could not be unpacked"};
  return {200, std::string(asset->mime), std::move(*bytes)};
}

}  // namespace vo::shell
