/*
 * Maps asset URLs to files in a cache folder and downloads those that are not there yet. A fetch
 * validates the URL, takes that URL's lock, looks for the file and otherwise downloads to a
 * ".part" name that a rename turns into the final one. After each new file the folder is trimmed
 * to its cap, oldest files first. Failed downloads also take back the folders made for them.
 */
#include "src/vornpilot/cdn_assets.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

#include "src/base/log.h"
#include "src/net/http.h"
#include "src/net/status_phrase.h"

namespace vo::vornpilot {

namespace {

constexpr uint64_t kProgressStep = 262144;  // one progress event per 256 KiB
constexpr std::string_view kPartSuffix = ".part";

json::Value progress_payload(const std::string& url, uint64_t received, uint64_t total) {
  return json::Value{{"url", url}, {"received", received}, {"total", total}};
}

// The missing folders of `folder`, outermost first.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  // Stops at the first folder that exists. A root is its own parent, so without the break a
  // missing root would loop forever.
  for (auto p = folder; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

// Goes innermost first, because remove() deletes only empty directories. For the same reason a
// folder that another download has meanwhile put a file in stays.
void remove_created(const std::vector<std::filesystem::path>& created) {
  std::error_code ec;
  for (auto it = created.rbegin(); it != created.rend(); ++it) std::filesystem::remove(*it, ec);
}

}  // namespace

std::expected<std::filesystem::path, std::string> cdn_asset_path(std::string_view url, std::string_view prefix,
                                                                 const std::filesystem::path& cache_folder) {
  const std::unexpected<std::string> invalid("invalid-url");
  if (!url.starts_with(prefix) || url.size() == prefix.size()) return invalid;
  // A control character (NUL included) has no place in a URL and would cut or bend a path.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return invalid;
  }
  std::filesystem::path path = cache_folder;
  std::string_view rest = url.substr(prefix.size());
  size_t start = 0;
  while (true) {
    size_t slash = rest.find('/', start);
    std::string_view segment = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Empty and dot segments could make two URLs share a file or climb out of the cache folder; on
    // Windows a backslash separates folders and a colon can name a drive.
    if (segment.empty() || segment == "." || segment == ".." || segment.find_first_of("\\:") != std::string_view::npos) {
      return invalid;
    }
    path /= std::string(segment);
    if (slash == std::string_view::npos) {
      if (segment.ends_with(kPartSuffix)) return invalid;
      break;
    }
    start = slash + 1;
  }
  return path;
}

CdnAssets::CdnAssets(CdnAssetConfig config) : config_(std::move(config)) {}

// The map holds weak pointers, so a mutex lives only as long as some fetch uses it. Each call
// first sweeps out the expired entries, which keeps the map from growing with every URL ever asked
// for. locks_mutex_ guards the map alone and is not held during a download.
std::shared_ptr<std::mutex> CdnAssets::url_lock(const std::string& url) {
  std::lock_guard guard(locks_mutex_);
  for (auto it = locks_.begin(); it != locks_.end();) {
    it = it->second.expired() ? locks_.erase(it) : std::next(it);
  }
  auto& slot = locks_[url];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

std::expected<std::string, std::string> CdnAssets::fetch(const std::string& url) {
  auto local = cdn_asset_path(url, config_.prefix, config_.cache_folder);
  if (!local) return std::unexpected(local.error());
  auto lock = url_lock(url);
  // `lock` is declared before the guard, so the mutex outlives its unlocking.
  std::lock_guard serialised(*lock);

  std::error_code ec;
  // Looked up under the lock, so a request that waited finds the file the first one just finished.
  if (std::filesystem::exists(*local, ec)) return local->string();

  std::filesystem::path part = *local;
  part += std::string(kPartSuffix);
  // Has to be noted before create_directories, after which nothing would be missing.
  auto created = missing_folders(local->parent_path());
  std::filesystem::create_directories(local->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());

  net::Request request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(kCompanionUserAgent)}};
  request.connect_timeout = std::chrono::seconds(15);
  request.timeout = std::chrono::seconds(30);
  // The progress counts the bytes as sent, so the length must be that of the body itself.
  request.accept_gzip = false;

  uint64_t received = 0, total = 0, reported = 0;
  net::DownloadOptions options;
  options.max_bytes = config_.max_asset_bytes;
  options.progress = [&](uint64_t got, std::optional<uint64_t> announced) {
    received = got;
    total = announced.value_or(0);
    // Counts from the last reported value, not from fixed marks: after an event at 300,000 bytes
    // the next comes at 562,144 or later.
    if (received - reported >= kProgressStep) {
      reported = received;
      if (config_.emit_progress) config_.emit_progress(progress_payload(url, received, total));
    }
  };
  auto answer = net::download_to_file(request, part, options);
  if (!answer) {
    // The partial file goes first; its folder could not be removed while it is inside.
    std::filesystem::remove(part, ec);
    remove_created(created);
    return std::unexpected(answer.error().message);
  }
  if (!answer->ok()) {
    remove_created(created);
    return std::unexpected("HTTP " + net::status_text(answer->status));
  }
  if (auto length = answer->header("Content-Length")) {
    uint64_t n = 0;
    if (std::from_chars(length->data(), length->data() + length->size(), n).ec == std::errc()) total = n;
  }
  // Sent for every successful download, so a file smaller than one step still gets an event, with
  // the final byte count.
  if (config_.emit_progress) config_.emit_progress(progress_payload(url, received, total));
  // Only a complete file ever appears under the final name, which is why existence alone is enough
  // for a cache hit.
  std::filesystem::rename(part, *local, ec);
  if (ec) return std::unexpected(ec.message());
  trim_cdn_cache(config_.cache_folder, config_.max_cache_bytes, *local);
  return local->string();
}

void trim_cdn_cache(const std::filesystem::path& cache_folder, uint64_t max_bytes, const std::filesystem::path& keep) {
  struct Cached {
    std::filesystem::path path;
    std::filesystem::file_time_type written;
    uint64_t size;
  };
  std::vector<Cached> files;
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(cache_folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Separate from the walk's own error code, so one unreadable entry is skipped without ending
    // the walk.
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    Cached c{it->path(), it->last_write_time(file_ec), it->file_size(file_ec)};
    if (file_ec) continue;
    // `keep` and partial files count towards the total though they are never removed, so the
    // folder can stay above its cap.
    total += c.size;
    if (c.path != keep && !c.path.string().ends_with(kPartSuffix)) files.push_back(std::move(c));
  }
  if (total <= max_bytes) return;
  // With a cap of 100 and files of 60, 30 and 40, oldest first, the total is 130; removing the 60
  // leaves 70 and the loop stops.
  std::sort(files.begin(), files.end(), [](const Cached& a, const Cached& b) { return a.written < b.written; });
  size_t removed = 0;
  for (const Cached& c : files) {
    if (total <= max_bytes) break;
    // Only a file that was really deleted lowers the total; after a failure the next oldest is
    // tried.
    if (std::filesystem::remove(c.path, ec)) {
      total -= c.size;
      ++removed;
    }
  }
  VO_INFO("vaelmor_overlay_lib::vornpilot", "skin viewer cache past {} bytes: {} oldest files removed", max_bytes, removed);
}

}  // namespace vo::vornpilot
