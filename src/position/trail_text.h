#pragma once
// The text of "trail://changed", kept from one added node to the next. The whole trail goes
// out with every node, so encoding it anew each time would cost in proportion to the trail:
// here the projected and encoded text of closed segments is kept whole, and a new node only
// appends its own text to the open segment's.
#include <optional>
#include <string>
#include <vector>

#include "core/calibration.h"
#include "core/movement_tracker.h"

namespace vo::position {

class TrailText {
 public:
  // The payload for `segments` on `calibration`: the same bytes as
  // trail_payload_text(build_trail_payload(segments, calibration)). What was encoded before
  // is reused while the segments still begin with it (the tracker only appends nodes, opens
  // segments and clears); anything else, or another calibration, starts the text anew.
  std::string text(const core::TrailSegments& segments, const core::RawCalibration& calibration);

 private:
  struct Segment {
    size_t nodes = 0;       // nodes encoded so far
    core::TrailNode first{}, last{};  // the first and last of them, to tell it is the same segment
    std::string cm, px;     // "[x,y],[x,y]..." of the open segment; emptied once it is closed
  };
  bool still_matches(const core::TrailSegments& segments) const;
  void reset();

  std::optional<core::RawCalibration> calibration_;
  std::vector<Segment> segments_;
  size_t closed_ = 0;                 // leading segments whose text is in closed_cm_/closed_px_
  std::string closed_cm_, closed_px_; // "[...],[...]" of those segments
};

}  // namespace vo::position
