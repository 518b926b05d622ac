/*
 * Builds the position and trail records and writes them as JSON in two ways, as a tree and
 * directly as text. World centimetres go through the calibration to become pixels, and the heading
 * is reduced to one of eight compass keys. The two writers share no code for the layout, so a
 * field added, renamed or moved in one must change in the other as well. The functions hold no
 * state and take no lock.
 */
#include "src/position/payloads.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vo::position {

namespace {

// Clockwise from north in steps of 45 degrees; the sector number computed in `compass_key` indexes
// this order.
constexpr std::array<std::string_view, 8> kCompassKeys = {"dir.N", "dir.NE", "dir.E", "dir.SE",
                                                          "dir.S", "dir.SW", "dir.W", "dir.NW"};

// Float to unsigned with saturation: negative and NaN give 0.
uint64_t saturating_u64(double v) {
  // Written as a negated comparison because NaN fails every comparison and so lands here too.
  if (!(v > 0)) return 0;
  // The literal rounds to 2^64 as a double, the first value too large for the cast, which would be
  // undefined behaviour from there on.
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

json::Ordered segments_json(const core::TrailSegments& segments) {
  json::Ordered out = json::Ordered::array();
  for (const auto& segment : segments) {
    json::Ordered seg = json::Ordered::array();
    for (const auto& [a, b] : segment) seg.push_back(json::Ordered::array({a, b}));
    out.push_back(std::move(seg));
  }
  return out;
}

// Text twin of `segments_json`: a comma goes before every element but the first, and an empty
// segment comes out as [].
void append_segments(std::string& out, const core::TrailSegments& segments) {
  out.push_back('[');
  for (size_t s = 0; s < segments.size(); ++s) {
    if (s) out.push_back(',');
    out.push_back('[');
    const core::TrailSegment& segment = segments[s];
    for (size_t n = 0; n < segment.size(); ++n) {
      if (n) out.push_back(',');
      out.push_back('[');
      out += json::format_double(segment[n].first);
      out.push_back(',');
      out += json::format_double(segment[n].second);
      out.push_back(']');
    }
    out.push_back(']');
  }
  out.push_back(']');
}

size_t node_count(const core::TrailSegments& segments) {
  size_t n = 0;
  for (const auto& s : segments) n += s.size();
  return n;
}

}  // namespace

std::string_view compass_key(double heading_deg) {
  // `fmod` keeps the sign of its first argument, so -90 stays -90 here and becomes 270 on the next
  // line.
  double h = std::fmod(heading_deg, 360.0);
  if (h < 0) h += 360.0;
  // Adding a half centres each sector on its direction: 270 gives 6.5, floored to 6, "dir.W". 350
  // gives about 8.28, floored to 8, which the modulo wraps to 0, "dir.N".
  uint64_t i = saturating_u64(std::floor(h / 45.0 + 0.5));
  return kCompassKeys[i % 8];
}

PositionPayload position_payload(const core::RawCalibration& calibration, double x_cm, double y_cm, double z_cm,
                                 std::optional<double> heading_deg) {
  core::PixelPoint p = core::world_to_pixel(calibration, x_cm, y_cm);
  PositionPayload out;
  out.x_cm = x_cm;
  out.y_cm = y_cm;
  out.z_cm = z_cm;
  out.px = p.px;
  out.py = p.py;
  out.heading_deg = heading_deg;
  // Set only along with the heading, which keeps the two fields both present or both absent.
  if (heading_deg) out.compass_key = compass_key(*heading_deg);
  out.in_bounds = core::is_in_image(p.px, p.py, calibration);
  return out;
}

json::Ordered to_json(const PositionPayload& p) {
  json::Ordered o = json::Ordered::object();
  o["xCm"] = p.x_cm;
  o["yCm"] = p.y_cm;
  o["zCm"] = p.z_cm;
  o["px"] = p.px;
  o["py"] = p.py;
  // A default-built value is JSON null, so the key stays present without a heading; the text
  // writer spells out the same null.
  o["headingDeg"] = p.heading_deg ? json::Ordered(*p.heading_deg) : json::Ordered();
  o["compassKey"] = p.compass_key ? json::Ordered(std::string(*p.compass_key)) : json::Ordered();
  o["inBounds"] = p.in_bounds;
  return o;
}

// Field order and null handling mirror `to_json` above; numbers go through `format_double` to
// match the tree's output.
std::string position_payload_text(const PositionPayload& p) {
  std::string out;
  out.reserve(160);
  out += "{\"xCm\":";
  out += json::format_double(p.x_cm);
  out += ",\"yCm\":";
  out += json::format_double(p.y_cm);
  out += ",\"zCm\":";
  out += json::format_double(p.z_cm);
  out += ",\"px\":";
  out += json::format_double(p.px);
  out += ",\"py\":";
  out += json::format_double(p.py);
  out += ",\"headingDeg\":";
  out += p.heading_deg ? json::format_double(*p.heading_deg) : std::string("null");
  out += ",\"compassKey\":";
  if (p.compass_key) {
    out.push_back('"');
    out += *p.compass_key;  // one of the fixed keys: nothing to escape
    out.push_back('"');
  } else {
    out += "null";
  }
  out += ",\"inBounds\":";
  out += p.in_bounds ? "true" : "false";
  out.push_back('}');
  return out;
}

TrailPayload build_trail_payload(const core::TrailSegments& segments, const core::RawCalibration& calibration) {
  TrailPayload out;
  out.segments_cm = segments;
  out.segments_px.reserve(segments.size());
  // Each segment yields one pixel segment with as many nodes, empty ones included, so the same
  // indices address the same node in both lists.
  for (const auto& segment : segments) {
    core::TrailSegment px;
    px.reserve(segment.size());
    for (const auto& [x, y] : segment) {
      core::PixelPoint p = core::world_to_pixel(calibration, x, y);
      px.emplace_back(p.px, p.py);
    }
    out.segments_px.push_back(std::move(px));
  }
  return out;
}

json::Ordered to_json(const TrailPayload& payload) {
  json::Ordered o = json::Ordered::object();
  o["segmentsCm"] = segments_json(payload.segments_cm);
  o["segmentsPx"] = segments_json(payload.segments_px);
  return o;
}

std::string trail_payload_text(const TrailPayload& payload) {
  std::string out;
  // About 20 bytes per number, four numbers per node.
  out.reserve(40 + 84 * (node_count(payload.segments_cm)));
  out += "{\"segmentsCm\":";
  append_segments(out, payload.segments_cm);
  out += ",\"segmentsPx\":";
  append_segments(out, payload.segments_px);
  out.push_back('}');
  return out;
}

json::Ordered trail_payload_json(const core::TrailSegments& segments, const core::RawCalibration& calibration) {
  return to_json(build_trail_payload(segments, calibration));
}

}  // namespace vo::position
