/*
 * Fills in Vietnamese quest texts from the cheapest source that has one. Each trimmed text is
 * tried against the fixed table, the number patterns and the cache; only what is left goes to the
 * online service, within the limits of the call's budget, the quota pause and the retry delay.
 * judge sorts each answer into success, quota or failure, and that outcome updates the cache, the
 * pause or the failed list. Each of these three has its own lock, and none is held while a request
 * runs.
 */
#include "src/translate/quest_translation.h"

#include <array>

#include <fmt/format.h>

#include "core/regex.h"
#include "core/text.h"
#include "src/base/fs.h"
#include "src/base/json.h"
#include "src/base/log.h"
#include "src/net/url.h"

namespace vo::translate {
namespace {

struct Exact {
  std::string_view english;
  std::string_view vietnamese;
};

constexpr std::array<Exact, 8> kBuiltin = {{
    {"Visit a Sanctuary as a juvenile", "Ghé Khu bảo tồn (Sanctuary) khi còn non"},
    {"Get nested in", "Được sinh ra từ tổ (nest)"},
    {"Get perfect diet (1% of each)", "Đạt chế độ ăn hoàn hảo (mỗi loại 1%)"},
    {"Visit Mass Migration zone", "Ghé khu Đại di cư (Mass Migration)"},
    {"Never be Infertile", "Không bao giờ bị Vô sinh (Infertile)"},
    {"Never get Muscle spasms", "Không bao giờ bị Co thắt cơ (Muscle spasms)"},
    {"Raise children to Subadult", "Nuôi con đến Subadult"},
    {"Be a Hypsi, Troodon, Beipi, Dryo or Deino", "Chơi Hypsi, Troodon, Beipi, Dryo hoặc Deino"},
}};

struct Template {
  core::Regex pattern;
  std::string_view text;  // "{n}" stands for group 1
};

// Compiled on the first call and then shared; C++ makes that first initialization thread-safe. The
// patterns are anchored at both ends, so a longer sentence that merely contains such a phrase does
// not match.
const std::vector<Template>& quest_templates() {
  static const std::vector<Template> templates = [] {
    std::vector<Template> t;
    t.push_back({core::Regex(R"(^Visit (\d+) Migration zones?$)"), "Ghé {n} khu Di cư (Migration)"});
    t.push_back({core::Regex(R"(^Visit (\d+) Patrol zones?$)"), "Ghé {n} khu Tuần tra (Patrol)"});
    t.push_back({core::Regex(R"(^Visit (\d+) Sanctuar(?:y|ies)$)"), "Ghé {n} Khu bảo tồn (Sanctuary)"});
    t.push_back({core::Regex(R"(^Raise (\d+) child(?:ren)? to Subadult$)"), "Nuôi {n} con đến Subadult"});
    return t;
  }();
  return templates;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that contains `what` cannot
  // loop.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) s.replace(at, what.size(), with);
}

enum class Outcome { Success, Quota, Failure };
struct Judged {
  Outcome outcome;
  std::string text;  // the translation, or the failure's error text
};

// The order of the checks matters: signs of a used-up quota are looked for before the body's own
// status, so that they lead to the long pause and not to a failure of this one text.
Judged judge(const std::expected<net::Response, std::string>& answer) {
  if (!answer) return {Outcome::Failure, answer.error()};
  if (answer->status == 429 || answer->status == 403) return {Outcome::Quota, {}};
  auto body = json::parse(answer->body);
  if (!body) return {Outcome::Failure, body.error()};
  std::string translated;
  if (body->is_object()) {
    auto data = body->find("responseData");
    if (data != body->end() && data->is_object()) {
      auto t = data->find("translatedText");
      if (t != data->end() && t->is_string()) translated = t->get<std::string>();
    }
  }
  // The service can put its quota notice where the translation belongs. The test ignores case, and
  // a text containing "quota" anywhere is taken as such a notice and never stored.
  std::string upper = core::to_upper(translated);
  if (upper.find("MYMEMORY WARNING") != std::string::npos || upper.find("QUOTA") != std::string::npos)
    return {Outcome::Quota, {}};
  const json::Value* status = nullptr;
  if (body->is_object()) {
    if (auto it = body->find("responseStatus"); it != body->end()) status = &*it;
  }
  // The number 200 (an integer; 200.0 is not) or the text "200".
  bool ok_status = status && ((status->is_number_integer() && status->get<int64_t>() == 200) ||
                              (status->is_string() && status->get<std::string>() == "200"));
  if (!ok_status) return {Outcome::Failure, fmt::format("responseStatus {}", status ? json::write(*status) : "(missing)")};
  std::string text = unescape_html_entities(core::trim_white_space(translated));
  // Checked after trimming, so an answer of white space alone is a failure and does not enter the
  // cache.
  if (text.empty()) return {Outcome::Failure, "empty translation"};
  return {Outcome::Success, std::move(text)};
}

}  // namespace

std::optional<std::string> fixed_quest_translation(std::string_view key) {
  for (const Exact& e : kBuiltin)
    if (e.english == key) return std::string(e.vietnamese);
  if (!core::valid_utf8(key)) return std::nullopt;  // the patterns search UTF-8 only
  for (const Template& t : quest_templates()) {
    core::RegexMatch m(t.pattern);
    if (!t.pattern.find(key, 0, m)) continue;
    std::string out(t.text);
    // "Visit 3 Patrol zones" matches the second pattern with group 1 "3" and gives "Ghé 3 khu Tuần
    // tra (Patrol)".
    replace_all(out, "{n}", m.text(key, 1));
    return out;
  }
  return std::nullopt;
}

std::string unescape_html_entities(std::string_view text) {
  std::string s(text);
  // As this runs first, "&amp;lt;" becomes "&lt;" here and "<" in the next step.
  replace_all(s, "&amp;", "&");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#39;", "'");
  return s;
}

QuestTranslator::QuestTranslator(std::filesystem::path local_data_dir, std::string service_base_url, Clock& clock)
    : dir_(std::move(local_data_dir)), base_url_(std::move(service_base_url)), clock_(clock) {}

void QuestTranslator::load_locked() {
  if (loaded_) return;
  // Set before reading, so a missing or unreadable file is tried once and not on each lookup.
  loaded_ = true;
  auto text = read_stored_file(cache_path());
  if (!text) return;
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return;
  std::map<std::string, std::string> entries;
  for (const auto& [english, vietnamese] : value->items()) {
    // One value that is not text rejects the whole file. Entries are gathered apart and moved in
    // at the end, so `cache_` never holds half a file.
    if (!vietnamese.is_string()) return;
    entries[english] = vietnamese.get<std::string>();
  }
  cache_ = std::move(entries);
}

// The caller holds `cache_mu_`. The answer is a copy and stays valid after the lock is released.
std::optional<std::string> QuestTranslator::cached_locked(const std::string& key) {
  load_locked();
  auto it = cache_.find(key);
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> QuestTranslator::builtin_quest_translation(std::string_view text) {
  // Trimmed the same way as the key in translate_quests, otherwise stored translations would not
  // be found again.
  std::string key(core::trim_white_space(text));
  if (auto fixed = fixed_quest_translation(key)) return fixed;
  std::lock_guard lock(cache_mu_);
  return cached_locked(key);
}

void QuestTranslator::store_translation(const std::string& key, const std::string& translation) {
  std::lock_guard lock(cache_mu_);
  // Loading must come before the insertion: the file is rewritten from `cache_` as a whole, and
  // entries not yet read would be lost. If writing fails, the new entry still serves this process
  // from memory.
  load_locked();
  cache_[key] = translation;
  json::Value doc = json::Value::object();
  for (const auto& [english, vietnamese] : cache_) doc[english] = vietnamese;
  std::string text;
  try {
    text = json::write_pretty(doc);
  } catch (const std::exception& e) {  // a text that is no valid UTF-8
    VO_WARN(kTarget, "quest translation cache serialize failed: {}", e.what());
    return;
  }
  if (auto saved = write_text_atomic(cache_path(), text); !saved)
    VO_WARN(kTarget, "quest translation cache save failed: {}", saved.error());
}

void QuestTranslator::translate_quests(const std::vector<QuestLine>& quests, const HttpSend& send) {
  int budget = kLookupBudget;
  for (const QuestLine& q : quests) {
    if (q.text_vi) continue;
    if (auto known = builtin_quest_translation(q.text)) {
      // `text_vi` is a reference, so this writes into the caller's quest although `q` is const.
      q.text_vi = std::move(known);
      continue;
    }
    // Goes on instead of leaving the loop, since later lines may still be answered without a
    // request.
    if (budget == 0) continue;
    std::string key(core::trim_white_space(q.text));
    {
      std::lock_guard lock(pause_mu_);
      // Checked for each line, so a quota answer to the first request also stops the second one of
      // the same call.
      if (paused_until_ && clock_.monotonic_seconds() < *paused_until_) continue;
    }
    {
      std::lock_guard lock(failed_mu_);
      auto it = failed_.find(key);
      // The cast drops fractions: 899.9 seconds after a failure the text is still skipped, from
      // 900 on it is asked again.
      if (it != failed_.end() && static_cast<int64_t>(clock_.monotonic_seconds() - it->second) < kRetrySeconds) continue;
    }
    // Spent before the outcome is known, so failed requests count too.
    --budget;
    net::Request req;
    req.url = base_url_ + "/get?" + net::form_encode_pairs({{"q", key}, {"langpair", "en|vi"}});
    req.max_body_bytes = net::answer_cap(net::AnswerKind::Api);
    Judged judged = judge(send(std::move(req)));
    switch (judged.outcome) {
      case Outcome::Success:
        VO_INFO(kTarget, "mymemory translated quest {} -> {}", key, judged.text);
        store_translation(key, judged.text);
        q.text_vi = std::move(judged.text);
        break;
      case Outcome::Quota: {
        VO_WARN(kTarget, "mymemory quota exhausted; suspending quest translation for 6h");
        std::lock_guard lock(pause_mu_);
        paused_until_ = clock_.monotonic_seconds() + kQuotaPauseSeconds;
        break;
      }
      case Outcome::Failure: {
        VO_WARN(kTarget, "mymemory translate failed for {}: {}", key, judged.text);
        std::lock_guard lock(failed_mu_);
        // Overwrites an older time for the same text, so the delay runs from the latest failure.
        failed_[key] = clock_.monotonic_seconds();
        break;
      }
    }
  }
}

}  // namespace vo::translate
