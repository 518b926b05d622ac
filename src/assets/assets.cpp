/*
 * Finds embedded files by binary search over the compiled-in table and unpacks them with brotli,
 * checking the result against the recorded size.
 */
#include "src/assets/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include <fmt/format.h>

namespace vo::assets {

std::span<const Asset> all() { return detail::kTable; }

const Asset* find(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  const auto table = detail::kTable;
  // Works only while the table stays sorted by path in byte order.
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  // The decoder writes at most `written` bytes and reports how many it produced.
  size_t written = out.size();
  unsigned char dummy = 0;
  // An empty file gets a spare byte as destination with capacity 0.
  uint8_t* dest = out.empty() ? &dummy : reinterpret_cast<uint8_t*>(out.data());
  if (out.empty()) written = 0;
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &written, dest);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected(fmt::format("asset {}: corrupt brotli stream", asset.path));
  }
  // A stream that ends early still decodes successfully: 8 bytes where raw_size is 10 would leave
  // two trailing zeros in the text.
  if (written != asset.raw_size) {
    return std::unexpected(
        fmt::format("asset {}: {} bytes after decompression, expected {}", asset.path, written, asset.raw_size));
  }
  return out;
}

}  // namespace vo::assets
