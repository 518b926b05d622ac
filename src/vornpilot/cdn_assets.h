#pragma once
// The skin viewer's models and textures from the companion service's asset store, kept in
// a cache folder: the first request for a URL downloads it to a ".part" file that a rename
// moves into place, later requests answer with the cached file and send nothing. An asset
// larger than its cap fails; past the folder's cap, the oldest cached files are removed.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/net/answer_caps.h"
#include "src/vornpilot/overlay_api.h"

namespace vo::vornpilot {

// The whole cache folder: some twenty creatures' models and textures, several times over.
inline constexpr uint64_t kMaxCdnCacheBytes = 1ull << 30;

struct CdnAssetConfig {
  std::string prefix;                  // the service's base URL followed by "/cdn/skinviewer/"
  std::filesystem::path cache_folder;  // local data folder / "cache" / "skinviewer"
  // "cdn://progress" with {received, total, url}.
  std::function<void(const json::Value& payload)> emit_progress;
  uint64_t max_asset_bytes = net::answer_cap(net::AnswerKind::Asset);
  uint64_t max_cache_bytes = kMaxCdnCacheBytes;
};

// Serialises the downloads of one URL: a second request waits for the first and then finds
// the file in place, so no two requests ever write one ".part" file.
class CdnAssets {
 public:
  explicit CdnAssets(CdnAssetConfig config);
  // The local file's path, or "invalid-url", "HTTP {code} {phrase}" or the failure's text.
  std::expected<std::string, std::string> fetch(const std::string& url);

 private:
  std::shared_ptr<std::mutex> url_lock(const std::string& url);
  CdnAssetConfig config_;
  std::mutex locks_mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

// The local file of an asset URL under `cache_folder`, or "invalid-url": the URL must start
// with `prefix` byte for byte, have something after it, hold no control character, and its
// segments must be non-empty, not "." or "..", without "\" or ":". A URL whose last segment
// ends in ".part" would name another download's half-written file: refused too.
std::expected<std::filesystem::path, std::string> cdn_asset_path(std::string_view url, std::string_view prefix,
                                                                 const std::filesystem::path& cache_folder);

// Removes the oldest cached files (by modification time) until the folder's files total at
// most `max_bytes`; `keep` and the ".part" files of running downloads stay.
void trim_cdn_cache(const std::filesystem::path& cache_folder, uint64_t max_bytes, const std::filesystem::path& keep);

}  // namespace vo::vornpilot
