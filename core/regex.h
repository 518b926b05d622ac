#pragma once
// The one regular-expression wrapper (PCRE2): patterns in UTF-8 with Unicode classes, so
// `\d` and `\s` have their Unicode meaning, compiled once and JIT-compiled where the
// platform allows. A compiled `Regex` is read-only and may be shared by threads; each search
// uses a `RegexMatch` of its own thread. A match limit bounds the work of one search, so no
// input can make a scan run away: reaching it is reported apart from "no match".
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vo::core {

struct RegexOptions {
  bool anchored = false;       // matches only at the start offset (a compile option: the JIT needs it so)
  bool caseless = false;
  bool dotall = false;
  uint32_t match_limit = 0;    // 0: the library's default
};

class RegexMatch;

class Regex {
 public:
  // The pattern compiled, or the library's message for it.
  static std::expected<Regex, std::string> compile(std::string_view pattern, RegexOptions options = {});
  // For the program's own fixed patterns: one that does not compile is a programming error
  // (std::logic_error).
  explicit Regex(std::string_view pattern, RegexOptions options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  enum class Outcome { Match, NoMatch, LimitReached };
  // Searches `text` from byte `start`. The text must be valid UTF-8 (checked where it is
  // read): it is not checked again here. Other failures of the engine count as no match.
  Outcome search(std::string_view text, size_t start, RegexMatch& match) const;
  // The same, true only for a match.
  bool find(std::string_view text, size_t start, RegexMatch& match) const {
    return search(text, start, match) == Outcome::Match;
  }

 private:
  Regex() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class RegexMatch;
};

// The groups of the last search through it: group 0 is the whole match.
class RegexMatch {
 public:
  // Room for every group of `regex` (or of any pattern with no more groups).
  explicit RegexMatch(const Regex& regex);
  ~RegexMatch();
  RegexMatch(const RegexMatch&) = delete;
  RegexMatch& operator=(const RegexMatch&) = delete;

  // How many groups it can report (the whole match included).
  uint32_t groups() const;
  // Whether the group took part in the match.
  bool matched(uint32_t group) const;
  size_t begin(uint32_t group) const;
  size_t end(uint32_t group) const;
  // The group's text within the searched text (empty when it did not take part).
  std::string_view text(std::string_view searched, uint32_t group) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
  friend class Regex;
};

}  // namespace vo::core
