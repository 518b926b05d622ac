/*
 * Turns calibration documents into frames and uses a frame to convert between world centimetres
 * and image pixels. Callers' text goes through parse_calibration, which returns failures as
 * messages; the two embedded documents take the same path, but a failure there throws. Their
 * reference anchors are read by a second, separate parse, because parse_calibration skips those
 * keys. A MapSource selects the document for both the frame and the anchors, so the self-test
 * compares a frame with its own reference points. The shared state is a few function-local statics
 * filled on first call, so no setup call has to come first.
 */
#include "core/calibration.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace vo::core {
namespace {

using nlohmann::json;

// The default imagery frame.
constexpr std::string_view kDefaultDocument = R"json({
  "_source": "Frame fitted to the default basemap export of the Gateway map.",
  "_verified_against": "Copy-location readings taken at landmarks and matched to their pixels on the export.",
  "_axis_note": "World X is the latitude value and runs down the image height; world Y is the longitude value and runs along the width.",
  "_extent_note": "The south-eastern islands lie outside this frame; positions there project below the image.",
  "_note_scale": "scale is kept for reference only; it cancels out of the pixel transform.",
  "_north_note": "Increasing world X goes south, increasing world Y goes east, the top of the image is north. north_offset_deg only corrects a small residual error; 0 is correct.",
  "_anchor_note": "Anchors are world centimetres [x, y] with the pixel they must project to.",
  "map": "Gateway_v0.21.7",
  "axis_X": "H",
  "min_X": -607,
  "max_X": 509,
  "min_Y": -505,
  "max_Y": 607,
  "scale": 2.5,
  "image_width_px": 7800,
  "image_height_px": 7817,
  "north_offset_deg": 0.0,
  "selftest_tolerance_px": 1.0,
  "selftest_anchors": [
    {"name": "anchor_1", "raw": [-231654.353, 52099.673], "px": 3907.71, "py": 2629.10},
    {"name": "anchor_2", "raw": [-159923.370, 293325.380], "px": 5599.76, "py": 3131.54},
    {"name": "anchor_3", "raw": [41151.966, -88576.924], "px": 2920.95, "py": 4539.97},
    {"name": "anchor_4", "raw": [-51899.767, 158669.822], "px": 4655.24, "py": 3888.19},
    {"name": "anchor_5", "raw": [404868.089, 436554.633], "px": 6604.43, "py": 7087.61}
  ],
  "selftest_out_of_bounds": {
    "name": "south_east_island",
    "raw": [608519.832, -178543.339],
    "px": 2289.89,
    "py": 8514.08,
    "assert": "py > image_height_px; must NOT be clamped"
  }
}
)json";

// The vornmaps frame (light and dark styles share it); larger than the default one.
constexpr std::string_view kVornmapsDocument = R"json({
  "_source": "Frame fitted to the vornmaps tile pyramid of the Gateway map, rendered at 2500 px.",
  "_verified_against": "The same landmark readings as the default frame.",
  "_axis_note": "World X is the latitude value and runs down the image height; world Y is the longitude value and runs along the width.",
  "_extent_note": "This frame spans 1234 units on both axes and includes the south-eastern islands.",
  "_north_note": "Increasing world X goes south, increasing world Y goes east, the top of the image is north; 0 is correct.",
  "_anchor_note": "Anchors are world centimetres [x, y] with the pixel they must project to.",
  "map": "Gateway_vornmaps",
  "axis_X": "H",
  "min_X": -618,
  "max_X": 616,
  "min_Y": -560,
  "max_Y": 674,
  "image_width_px": 2500,
  "image_height_px": 2500,
  "north_offset_deg": 0.0,
  "selftest_tolerance_px": 1.0,
  "selftest_anchors": [
    {"name": "anchor_1", "raw": [-231654.353, 52099.673], "px": 1240.07, "py": 782.71},
    {"name": "anchor_2", "raw": [-159923.370, 293325.380], "px": 1728.78, "py": 928.03},
    {"name": "anchor_3", "raw": [41151.966, -88576.924], "px": 955.07, "py": 1335.40},
    {"name": "anchor_4", "raw": [-51899.767, 158669.822], "px": 1455.98, "py": 1146.88},
    {"name": "anchor_5", "raw": [404868.089, 436554.633], "px": 2018.95, "py": 2072.26}
  ],
  "selftest_out_of_bounds": {
    "name": "beyond_south_coast",
    "raw": [700000.0, -178543.339],
    "px": 772.81,
    "py": 2670.18,
    "assert": "py > image_height_px; must NOT be clamped"
  }
}
)json";

// The position in this table is the field index that read_field switches on and also the element
// order of the array form, so reordering it means changing both together.
constexpr const char* kFieldNames[8] = {"map",   "min_X",          "max_X",           "min_Y",
                                        "max_Y", "image_width_px", "image_height_px", "north_offset_deg"};

// Words a JSON type for error messages. Signed and unsigned integers share one wording because the
// difference is only how the JSON library stores them.
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a floating point number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
  }
}

// Checks and stores one value; index is a position in kFieldNames, 0 to 7, with 7 handled by the
// default case. On failure the field of cal keeps its earlier value and the message names the
// field.
std::expected<void, std::string> read_field(RawCalibration& cal, int index, const json& v) {
  auto wrong = [&](const char* expected) {
    return std::unexpected("invalid type: " + kind_of(v) + ", expected " + expected + " for `" +
                           kFieldNames[index] + "`");
  };
  // The parser stores a non-negative integer as unsigned, so 2500 passes here, while 2500.0 is a
  // floating point number and is refused even though its value is whole.
  auto read_size = [&](uint32_t& out) -> std::expected<void, std::string> {
    if (v.is_number_unsigned()) {
      auto n = v.get<uint64_t>();
      // Checked before the narrowing cast, which would otherwise wrap: 4294967296 would become 0.
      if (n > std::numeric_limits<uint32_t>::max())
        return std::unexpected("invalid value: integer `" + std::to_string(n) + "`, expected u32 for `" +
                               kFieldNames[index] + "`");
      out = static_cast<uint32_t>(n);
      return {};
    }
    // After the unsigned case, a parsed integer that gets here is negative. It has the right type
    // but the wrong range, hence "invalid value" instead of "invalid type".
    if (v.is_number_integer())
      return std::unexpected("invalid value: integer `" + std::to_string(v.get<int64_t>()) +
                             "`, expected u32 for `" + kFieldNames[index] + "`");
    return wrong("u32");
  };
  // Integers are accepted as well, so a bound written as -607 reads as -607.0; booleans and
  // numeric strings are refused.
  auto read_f64 = [&](double& out) -> std::expected<void, std::string> {
    if (!v.is_number()) return wrong("f64");
    out = v.get<double>();
    return {};
  };
  switch (index) {
    case 0:
      if (!v.is_string()) return wrong("a string");
      cal.map = v.get<std::string>();
      return {};
    case 1: return read_f64(cal.min_X);
    case 2: return read_f64(cal.max_X);
    case 3: return read_f64(cal.min_Y);
    case 4: return read_f64(cal.max_Y);
    case 5: return read_size(cal.image_width_px);
    case 6: return read_size(cal.image_height_px);
    default: return read_f64(cal.north_offset_deg);
  }
}

// Parses JSON and notes a key that appears twice in the top-level object.
std::expected<json, std::string> parse_document(std::string_view text) {
  std::string duplicate;
  std::set<std::string> seen;
  // A parsed JSON object holds one value per key, so a repeat can't be seen afterwards and has to
  // be noticed while parsing. Depth 1 limits this to keys of the top-level object: "name" and
  // "raw", which recur in every anchor, don't count.
  json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && duplicate.empty()) duplicate = key;
    }
    // Returning false would make the parser drop the value, so the callback only observes.
    return true;
  };
  // Malformed or empty text makes the library throw; the catch turns that into an error result, so
  // callers need only check the returned value.
  try {
    json doc = json::parse(text.begin(), text.end(), watch);
    if (!duplicate.empty()) {
      for (const char* name : kFieldNames)
        if (duplicate == name) return std::unexpected("duplicate field `" + duplicate + "`");
    }
    return doc;
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Meant for embedded text, where a parse failure is a defect of the program and not of its input:
// it throws std::logic_error with the fatal text in front of the parser's message.
const RawCalibration& parsed_or_die(std::string_view document, const char* fatal) {
  auto cal = parse_calibration(document);
  if (!cal) throw std::logic_error(std::string(fatal) + ": " + cal.error());
  // Leaked on purpose: shared read-only until the process ends.
  return *new RawCalibration(std::move(*cal));
}

// "raw" is ordered world X, then world Y, whereas px comes from Y and py from X. A missing key or
// element throws a json exception, which selftest_or_die converts.
CalibrationAnchor read_anchor(const json& record) {
  CalibrationAnchor a;
  a.name = record.at("name").get<std::string>();
  a.x_cm = record.at("raw").at(0).get<double>();
  a.y_cm = record.at("raw").at(1).get<double>();
  a.px = record.at("px").get<double>();
  a.py = record.at("py").get<double>();
  return a;
}

const CalibrationSelftest& selftest_or_die(std::string_view document, const char* fatal) {
  try {
    json doc = json::parse(document);
    auto* test = new CalibrationSelftest;
    test->tolerance_px = doc.at("selftest_tolerance_px").get<double>();
    for (const auto& record : doc.at("selftest_anchors")) test->anchors.push_back(read_anchor(record));
    // Without this record out_of_bounds stays empty, and the self-test then keeps its default of
    // true for the outside check.
    if (doc.contains("selftest_out_of_bounds")) test->out_of_bounds = read_anchor(doc["selftest_out_of_bounds"]);
    return *test;
  } catch (const json::exception& e) {
    throw std::logic_error(std::string(fatal) + ": " + e.what());
  }
}

// Anything but Quarlen counts, so an enumerator added to MapSource would use the vornmaps frame
// until this test is changed.
bool uses_vornmaps(MapSource source) { return source != MapSource::Quarlen; }

const RawCalibration& vornmaps_calibration() {
  // A local static is initialised once even with concurrent first calls. If parsing throws, it
  // stays uninitialised and the next call tries again.
  static const RawCalibration& cal =
      parsed_or_die(kVornmapsDocument, "embedded calibration_vornmaps.json must parse");
  return cal;
}

}  // namespace

std::expected<RawCalibration, std::string> parse_calibration(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  RawCalibration cal;
  if (doc->is_array()) {
    // The exact count is checked first because array elements carry no names: a missing value
    // would shift the later ones onto the wrong fields.
    if (doc->size() != 8)
      return std::unexpected("invalid length " + std::to_string(doc->size()) + ", expected 8 elements");
    for (int i = 0; i < 8; ++i)
      if (auto ok = read_field(cal, i, (*doc)[i]); !ok) return std::unexpected(ok.error());
    return cal;
  }
  if (!doc->is_object())
    return std::unexpected("invalid type: " + kind_of(*doc) + ", expected struct RawCalibration");
  // Fields are visited in table order, so with several bad fields the error names the first in
  // kFieldNames, wherever it stands in the document.
  for (int i = 0; i < 8; ++i) {
    auto it = doc->find(kFieldNames[i]);
    if (it == doc->end()) return std::unexpected(std::string("missing field `") + kFieldNames[i] + "`");
    if (auto ok = read_field(cal, i, *it); !ok) return std::unexpected(ok.error());
  }
  return cal;
}

// The fallback means an unknown id doesn't survive a round trip: "Vornmaps_light" parses to
// Quarlen, which map_source_id writes as "quarlen".
MapSource parse_map_source(std::string_view id) {
  if (id == "vornmaps_light") return MapSource::VornmapsLight;
  if (id == "vornmaps_dark") return MapSource::VornmapsDark;
  return MapSource::Quarlen;
}

std::string_view map_source_id(MapSource source) {
  switch (source) {
    case MapSource::VornmapsLight: return "vornmaps_light";
    case MapSource::VornmapsDark: return "vornmaps_dark";
    default: return "quarlen";
  }
}

const RawCalibration& default_calibration() {
  static const RawCalibration& cal = parsed_or_die(kDefaultDocument, "embedded calibration.json must parse");
  return cal;
}

const RawCalibration& calibration_for_source(MapSource source) {
  return uses_vornmaps(source) ? vornmaps_calibration() : default_calibration();
}

// Each axis becomes a fraction of the frame's span, then a share of the image size. For anchor_1
// in the vornmaps frame, Y 52099.673 cm gives (52.099673 + 560) / 1234 * 2500 = 1240.07 for px.
// The axes cross over: y_cm gives px and x_cm gives py. north_offset_deg takes no part.
PixelPoint world_to_pixel(const RawCalibration& cal, double x_cm, double y_cm) {
  double px = ((y_cm / 1000.0) - cal.min_Y) / (cal.max_Y - cal.min_Y) * static_cast<double>(cal.image_width_px);
  double py = ((x_cm / 1000.0) - cal.min_X) / (cal.max_X - cal.min_X) * static_cast<double>(cal.image_height_px);
  return {px, py};
}

// Inverse of world_to_pixel, with the same crossing of axes. The centre of the vornmaps image,
// (1250, 1250), gives y = (1234 * 0.5 - 560) * 1000 = 57000 cm and x = (1234 * 0.5 - 618) * 1000 =
// -1000 cm.
WorldPoint pixel_to_world(const RawCalibration& cal, double px, double py) {
  double y_cm = ((cal.max_Y - cal.min_Y) * (px / static_cast<double>(cal.image_width_px)) + cal.min_Y) * 1000.0;
  double x_cm = ((cal.max_X - cal.min_X) * (py / static_cast<double>(cal.image_height_px)) + cal.min_X) * 1000.0;
  return {x_cm, y_cm};
}

// The far edge counts as inside: px 2500 passes for a 2500 px wide image, though its last pixel
// column is 2499, so don't use a passing value directly as an index.
bool is_in_image(double px, double py, const RawCalibration& cal) {
  // Written so that NaN fails every comparison and lands outside.
  return px >= 0.0 && px <= static_cast<double>(cal.image_width_px) && py >= 0.0 &&
         py <= static_cast<double>(cal.image_height_px);
}

const CalibrationSelftest& calibration_selftest(MapSource source) {
  // There is one static per document, not per source, so light and dark return the same object and
  // only the requested document is parsed.
  if (uses_vornmaps(source)) {
    static const CalibrationSelftest& test =
        selftest_or_die(kVornmapsDocument, "embedded calibration_vornmaps.json must parse");
    return test;
  }
  static const CalibrationSelftest& test = selftest_or_die(kDefaultDocument, "embedded calibration.json must parse");
  return test;
}

SelftestResult run_calibration_selftest(MapSource source) {
  const auto& cal = calibration_for_source(source);
  const auto& test = calibration_selftest(source);
  SelftestResult result;
  result.tolerance_px = test.tolerance_px;
  // Projects one anchor and folds its straight-line pixel distance into the running worst error.
  // The projected point is returned for the bounds test below.
  auto check = [&](const CalibrationAnchor& a) {
    auto p = world_to_pixel(cal, a.x_cm, a.y_cm);
    result.worst_error_px = std::max(result.worst_error_px, std::hypot(p.px - a.px, p.py - a.py));
    return p;
  };
  for (const auto& a : test.anchors) check(a);
  // This record counts towards the worst error too. In the vornmaps frame X 700000 cm projects to
  // py 2670.18, below the 2500 px image; clamping it to the edge would fail both the distance and
  // the outside check.
  if (test.out_of_bounds) {
    auto p = check(*test.out_of_bounds);
    result.out_of_bounds_outside = !is_in_image(p.px, p.py, cal);
  }
  return result;
}

}  // namespace vo::core
