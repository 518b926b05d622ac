#pragma once
// Vietnamese texts for the companion service's English prime quests: a built-in table of
// exact texts, four patterns with a number, a cache kept in "quest_translations.json" in the
// local data folder, and last the public MyMemory service, asked at most twice per call and
// left alone for six hours once it reports its quota used up.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/clock.h"
#include "src/net/http.h"

namespace vo::translate {

inline constexpr const char* kTarget = "vaelmor_overlay_lib::translate";
inline constexpr std::string_view kCacheFileName = "quest_translations.json";
inline constexpr int kLookupBudget = 2;
inline constexpr double kQuotaPauseSeconds = 21600;
inline constexpr double kRetrySeconds = 900;

// One quest line as the translation sees it: its English text and the translation it fills.
struct QuestLine {
  const std::string& text;
  std::optional<std::string>& text_vi;
};

// Sends one request through the calling worker's client.
using HttpSend = std::function<std::expected<net::Response, std::string>(net::Request)>;

// The process-wide translation state: the cache (loaded on first use, written after each
// online translation), the quota pause and the failed lookups, one lock each.
class QuestTranslator {
 public:
  QuestTranslator(std::filesystem::path local_data_dir, std::string service_base_url, Clock& clock);

  // The table, the patterns, then the cache; never a request.
  std::optional<std::string> builtin_quest_translation(std::string_view text);
  // Fills the absent translations it can; never fails.
  void translate_quests(const std::vector<QuestLine>& quests, const HttpSend& send);

  std::filesystem::path cache_path() const { return dir_ / std::string(kCacheFileName); }

 private:
  std::optional<std::string> cached_locked(const std::string& key);
  void load_locked();
  void store_translation(const std::string& key, const std::string& translation);

  std::filesystem::path dir_;
  std::string base_url_;
  Clock& clock_;
  std::mutex cache_mu_;
  bool loaded_ = false;
  std::map<std::string, std::string> cache_;
  std::mutex pause_mu_;
  std::optional<double> paused_until_;
  std::mutex failed_mu_;
  std::map<std::string, double> failed_;
};

// The exact built-in texts and the patterns alone.
std::optional<std::string> fixed_quest_translation(std::string_view key);
// "&amp;", "&lt;", "&gt;", "&quot;", "&#39;", each replaced over the result of the one before.
std::string unescape_html_entities(std::string_view text);

}  // namespace vo::translate
