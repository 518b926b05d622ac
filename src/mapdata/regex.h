#pragma once
// One small wrapper over PCRE2 for the map-data readers: patterns compiled once with UTF
// and Unicode classes (so \d and \s have their Unicode meaning), JIT-compiled where the
// platform has it, and matched under a step limit so that no text can make a scan run away.
//
// A scan checks the text as UTF-8 once, on its first search; text that is not UTF-8 gives
// no matches. Compiled patterns are read-only and may be shared by any number of threads.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace vo::mapdata {

// Backtracking steps one search may take from one starting point. Far above what any real
// map file needs, low enough that a search that hits it ends within milliseconds.
inline constexpr uint32_t kMatchLimit = 10'000'000;

class Pattern {
 public:
  // `name` is how the warning of a hit limit names the pattern. Throws std::logic_error when
  // the text does not compile: the texts are fixed, so that is a programming error.
  Pattern(std::string name, std::string_view source, uint32_t match_limit = kMatchLimit);
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern();

  const std::string& name() const { return name_; }
  // The number of a named group; throws std::logic_error when there is none.
  int group_number(std::string_view group) const;

  const pcre2_real_code_8* code() const { return code_; }
  const pcre2_real_match_context_8* context() const { return context_; }

 private:
  std::string name_;
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_context_8* context_ = nullptr;
};

// One match: its groups as views into the scanned text (empty when a group took no part).
class Match {
 public:
  Match(std::string_view text, const size_t* ovector, uint32_t pairs) : text_(text), ov_(ovector), pairs_(pairs) {}
  std::string_view group(int number) const;
  size_t begin() const { return ov_[0]; }
  size_t end() const { return ov_[1]; }

 private:
  std::string_view text_;
  const size_t* ov_;
  uint32_t pairs_;
};

enum class ScanEnd {
  Done,        // no further match
  Stopped,     // the callback asked to stop
  LimitHit,    // a search hit the step limit; later matches are not looked for
  NotUtf8,     // the text is not valid UTF-8; nothing was matched
};

// Calls `on_match` for every match from the start of the text, without overlaps (an empty
// match moves the next search on by one character). `on_match` returns false to stop.
// A hit limit is logged as a warning naming the pattern; it is never an error of the caller.
ScanEnd scan(const Pattern& pattern, std::string_view text, const std::function<bool(const Match&)>& on_match);

}  // namespace vo::mapdata
