#pragma once
// The embedded frontend: every file of the built pages, brotli-compressed and compiled into
// the program, looked up by its path below the frontend's root ("index.html",
// "assets/main-1a2b3c.js"). The window shell serves them on its own secure scheme.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vo::assets {

struct Asset {
  std::string_view path;   // relative, "/"-separated, no leading "/"
  std::string_view mime;   // the Content-Type to serve it with
  const unsigned char* data;  // brotli stream
  size_t size;             // bytes of the brotli stream
  size_t raw_size;         // bytes once decompressed
};

// The file at `path` (one leading "/" is ignored), or nullptr when the table has none.
const Asset* find(std::string_view path);

// Every file of the table, sorted by path. Empty when the program was built without the
// frontend.
std::span<const Asset> all();

// The file's bytes, or an error text when its stream is corrupt or of the wrong length.
std::expected<std::string, std::string> decompress(const Asset& asset);

namespace detail {
// Defined by the generated table source (or the empty one).
extern const std::span<const Asset> kTable;
}  // namespace detail

}  // namespace vo::assets
