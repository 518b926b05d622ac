#include "src/mapdata/patterns.h"

#include "core/text.h"
#include "src/base/log.h"
#include "src/platform/utf8.h"

namespace vo::mapdata {
namespace {

constexpr std::string_view kLogTarget = "vaelmor_overlay_lib::map_data";

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string scannable_text(std::string_view bytes) {
  return core::valid_utf8(bytes) ? std::string(bytes) : platform::sanitize_utf8(bytes);
}

ScanEnd scan(const Pattern& pattern, std::string_view text, const std::function<bool(const Match&)>& on_match) {
  // The engine trusts its input to be UTF-8: text that is not is never searched.
  if (!core::valid_utf8(text)) return ScanEnd::NotUtf8;
  core::RegexMatch found(pattern.re);
  size_t start = 0;
  while (start <= text.size()) {
    core::Regex::Outcome outcome = pattern.re.search(text, start, found);
    if (outcome == core::Regex::Outcome::NoMatch) return ScanEnd::Done;
    if (outcome == core::Regex::Outcome::LimitReached) {
      VO_WARN(kLogTarget, "pattern {} reached its match limit at byte {}; the rest of the text is not scanned",
              pattern.name, start);
      return ScanEnd::LimitHit;
    }
    if (!on_match(Match(text, found))) return ScanEnd::Stopped;
    size_t begin = found.begin(0), end = found.end(0);
    size_t next = end;
    if (end <= begin) {  // an empty match: step over one character
      if (begin >= text.size()) return ScanEnd::Done;
      next = begin + sequence_length(static_cast<unsigned char>(text[begin]));
    }
    start = next;
  }
  return ScanEnd::Done;
}

// Function-local statics: compiled on first use, once, also when threads race to it. The
// group numbers are those of the named groups, counted from the left.

const UePointPattern& ue_point_re() {
  static const Pattern re("UE_POINT_RE", kUePointText);
  static const UePointPattern p{re, 1, 2, 3};
  return p;
}

const ZoneBlockPattern& zone_block_re() {
  static const Pattern re("ZONE_BLOCK_RE", kZoneBlockText);
  static const ZoneBlockPattern p{re, 1, 2};
  return p;
}

const Pattern& circle_re() {
  static const Pattern re("CIRCLE_RE", kCircleText);
  return re;
}

const Pattern& polygon_re() {
  static const Pattern re("POLYGON_RE", kPolygonText);
  return re;
}

const TextLabelPattern& text_label_re() {
  static const Pattern re("TEXT_LABEL_RE", kTextLabelText);
  static const TextLabelPattern p{re, 1, 2, 3, 4};
  return p;
}

const SightingPattern& sighting_re() {
  static const Pattern re("SIGHTING_RE", kSightingText);
  static const SightingPattern p{re, 1, 2, 3};
  return p;
}

}  // namespace vo::mapdata
