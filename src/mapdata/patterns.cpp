#include "src/mapdata/patterns.h"

namespace vo::mapdata {

// Function-local statics: compiled on first use, once, also when threads race to it.

const UePointPattern& ue_point_re() {
  static const Pattern re("UE_POINT_RE", kUePointText);
  static const UePointPattern p{re, re.group_number("key"), re.group_number("uex"), re.group_number("uey")};
  return p;
}

const ZoneBlockPattern& zone_block_re() {
  static const Pattern re("ZONE_BLOCK_RE", kZoneBlockText);
  static const ZoneBlockPattern p{re, re.group_number("name"), re.group_number("body")};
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
  static const TextLabelPattern p{re, re.group_number("kind"), re.group_number("name"), re.group_number("x"),
                                  re.group_number("y")};
  return p;
}

const SightingPattern& sighting_re() {
  static const Pattern re("SIGHTING_RE", kSightingText);
  static const SightingPattern p{re, re.group_number("lat"), re.group_number("lng"), re.group_number("info")};
  return p;
}

}  // namespace vo::mapdata
