#pragma once
// The six text patterns of the map-data readers, each compiled once per process on first
// use (thread-safe) and then shared read-only.
//
// The point and text-label patterns are written with atomic groups and possessive runs.
// They find exactly the matches of their plain forms (kept below for the tests that show
// it), but a failing search costs time linear in the text instead of a power of it: the
// plain point pattern's four lazy runs retry every combination of "key:", "ueX:" and "ueY:"
// inside a record that does not close.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/regex.h"

namespace vo::mapdata {

// Backtracking steps one search may take. Far above what any real map file needs, low
// enough that a search that hits it ends within milliseconds.
inline constexpr uint32_t kMatchLimit = 10'000'000;

// A compiled pattern with the name its limit warning gives it. Read-only once made, so
// any number of threads may scan with it.
struct Pattern {
  Pattern(std::string name, std::string_view source, uint32_t match_limit = kMatchLimit)
      : name(std::move(name)), re(source, core::RegexOptions{.match_limit = match_limit}) {}
  std::string name;
  core::Regex re;
};

// One match: its groups as views into the scanned text (empty when a group took no part).
class Match {
 public:
  Match(std::string_view text, const core::RegexMatch& m) : text_(text), m_(m) {}
  std::string_view group(int number) const {
    return number < 0 ? std::string_view{} : m_.text(text_, static_cast<uint32_t>(number));
  }
  size_t begin() const { return m_.begin(0); }
  size_t end() const { return m_.end(0); }

 private:
  std::string_view text_;
  const core::RegexMatch& m_;
};

enum class ScanEnd {
  Done,     // no further match
  Stopped,  // the callback asked to stop
  LimitHit, // a search hit the match limit; later matches are not looked for
  NotUtf8,  // the text is not valid UTF-8; nothing was matched
};

// Calls `on_match` for every match from the start of the text, without overlaps (an empty
// match moves the next search on by one character). `on_match` returns false to stop.
// The text is checked as UTF-8 once, before the first search. A hit limit is logged as a
// warning naming the pattern; it is never an error of the caller.
ScanEnd scan(const Pattern& pattern, std::string_view text, const std::function<bool(const Match&)>& on_match);

// Bytes from outside as a text `scan` reads: each byte that does not begin a valid UTF-8
// sequence becomes U+FFFD, so one stray byte does not hide every match around it.
std::string scannable_text(std::string_view bytes);

// Plain forms of the two rewritten patterns, as the site files' structure is described.
inline constexpr std::string_view kUePointPlain =
    R"re((?s)\{[^{}]*?key:\s*"(?P<key>[a-z_]+)"[^{}]*?ueX:\s*(?P<uex>-?[\d.]+)[^{}]*?ueY:\s*(?P<uey>-?[\d.]+)[^{}]*?\})re";
inline constexpr std::string_view kTextLabelPlain =
    R"re((?m)^text\t(?P<kind>water|area|land)\t(?P<name>[^\t\n]+)[^\n]*\n(?P<x>-?[\d.]+),(?P<y>-?[\d.]+),)re";

// Why the atomic forms are exact: a record cannot hold two overlapping "key:" parts, and a
// later key, ueX or ueY part only leaves less text for what follows it, so when the first
// usable part of each kind does not lead to a match no later one does; and the number runs
// never end where a following literal could begin.
inline constexpr std::string_view kUePointText =
    R"re((?s)\{(?>[^{}]*?key:\s*"(?P<key>[a-z_]+)")(?>[^{}]*?ueX:\s*(?P<uex>-?[\d.]+))(?>[^{}]*?ueY:\s*(?P<uey>-?[\d.]+))[^{}]*?\})re";
inline constexpr std::string_view kZoneBlockText =
    R"re((?sm)^\s{2}(?P<name>sanctuary|migration|patrol):\s*\{(?P<body>.*?)^\s{2}\},)re";
inline constexpr std::string_view kCircleText =
    R"re(\{\s*type:\s*"circle",\s*cx:\s*(-?[\d.]+),\s*cy:\s*(-?[\d.]+),\s*r:\s*(-?[\d.]+),\s*label:\s*"([^"]*)")re";
inline constexpr std::string_view kPolygonText = R"re(\{\s*type:\s*"polygon",\s*points:\s*"([^"]+)",\s*label:\s*"([^"]*)")re";
// The name and the rest of its line are taken whole: where the name ends cannot change
// whether the next line holds the position.
inline constexpr std::string_view kTextLabelText =
    R"re((?m)^text\t(?P<kind>water|area|land)\t(?P<name>[^\t\n]++)[^\n]*+\n(?P<x>-?[\d.]++),(?P<y>-?[\d.]++),)re";
inline constexpr std::string_view kSightingText =
    R"re(\{\s*lat:\s*(?P<lat>-?[\d.]+)\s*,\s*lng:\s*(?P<lng>-?[\d.]+)\s*,\s*info:\s*"(?P<info>[^"]+)"\s*\})re";

struct UePointPattern {
  const Pattern& re;
  int key, uex, uey;
};
struct ZoneBlockPattern {
  const Pattern& re;
  int name, body;
};
struct TextLabelPattern {
  const Pattern& re;
  int kind, name, x, y;
};
struct SightingPattern {
  const Pattern& re;
  int lat, lng, info;
};

const UePointPattern& ue_point_re();
const ZoneBlockPattern& zone_block_re();
const Pattern& circle_re();   // groups 1 cx, 2 cy, 3 r, 4 label
const Pattern& polygon_re();  // groups 1 points, 2 label
const TextLabelPattern& text_label_re();
const SightingPattern& sighting_re();

}  // namespace vo::mapdata
