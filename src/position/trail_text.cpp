#include "src/position/trail_text.h"

#include "src/base/json.h"

namespace vo::position {

namespace {

void append_node(std::string& out, bool first, double a, double b) {
  if (!first) out.push_back(',');
  out.push_back('[');
  out += json::format_double(a);
  out.push_back(',');
  out += json::format_double(b);
  out.push_back(']');
}

// "[closed...,[open]]" of one half of the payload.
void append_half(std::string& out, const std::string& closed, size_t closed_count, const std::string* open) {
  out.push_back('[');
  out += closed;
  if (open) {
    if (closed_count) out.push_back(',');
    out.push_back('[');
    out += *open;
    out.push_back(']');
  }
  out.push_back(']');
}

// A large text is given room in steps of 64 KiB. The trail grows by a node at a time, so an
// exact size would be a little larger with every sample, and past the allocator's threshold
// each would be mapped afresh from the system (page faults over the whole text, every time);
// in steps, the same block comes back from the allocator's free list for many samples.
size_t capacity_for(size_t bytes) {
  constexpr size_t kStep = 64 * 1024;
  return bytes < kStep ? bytes : (bytes + kStep - 1) / kStep * kStep;
}

}  // namespace

void TrailText::reset() {
  segments_.clear();
  closed_ = 0;
  closed_cm_.clear();
  closed_px_.clear();
}

bool TrailText::still_matches(const core::TrailSegments& segments) const {
  if (segments.size() < segments_.size()) return false;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& known = segments_[i];
    const core::TrailSegment& now = segments[i];
    if (known.nodes > now.size()) return false;
    if (known.nodes && (now.front() != known.first || now[known.nodes - 1] != known.last)) return false;
    if (i < closed_ && known.nodes != now.size()) return false;  // closed text cannot grow
  }
  return true;
}

std::string TrailText::text(const core::TrailSegments& segments, const core::RawCalibration& calibration) {
  if (calibration_ != calibration) {
    reset();
    calibration_ = calibration;
  }
  if (!still_matches(segments)) reset();

  // New nodes go onto the text of their segment; segments past the known ones start empty.
  const size_t first = segments_.empty() ? 0 : segments_.size() - 1;
  for (size_t i = first; i < segments.size(); ++i) {
    if (i >= segments_.size()) segments_.emplace_back();
    Segment& seg = segments_[i];
    const core::TrailSegment& nodes = segments[i];
    for (size_t n = seg.nodes; n < nodes.size(); ++n) {
      const auto [x, y] = nodes[n];
      core::PixelPoint p = core::world_to_pixel(calibration, x, y);
      append_node(seg.cm, n == 0, x, y);
      append_node(seg.px, n == 0, p.px, p.py);
    }
    seg.nodes = nodes.size();
    if (!nodes.empty()) {
      seg.first = nodes.front();
      seg.last = nodes.back();
    }
  }
  // Every segment but the last is closed: its text moves into the closed text for good.
  while (segments.size() > 1 && closed_ < segments.size() - 1) {
    Segment& seg = segments_[closed_];
    for (auto [closed, text] : {std::pair{&closed_cm_, &seg.cm}, std::pair{&closed_px_, &seg.px}}) {
      if (closed_) closed->push_back(',');
      closed->push_back('[');
      *closed += *text;
      closed->push_back(']');
      std::string().swap(*text);
    }
    ++closed_;
  }

  const Segment* open = segments.empty() ? nullptr : &segments_.back();
  std::string out;
  out.reserve(capacity_for(40 + closed_cm_.size() + closed_px_.size() + (open ? open->cm.size() + open->px.size() : 0)));
  out += "{\"segmentsCm\":";
  append_half(out, closed_cm_, closed_, open ? &open->cm : nullptr);
  out += ",\"segmentsPx\":";
  append_half(out, closed_px_, closed_, open ? &open->px : nullptr);
  out.push_back('}');
  return out;
}

}  // namespace vo::position
