#pragma once
// Bodies of the room commands and the overlay commands. None talks to the server: each
// checks its arguments, changes the room record where it decides something itself, queues
// at most one text and announces a visible change. Errors are the texts the pages show.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"
#include "src/maproom/room_state.h"

namespace vo::maproom {

using Result = std::expected<void, std::string>;

// Trimmed, upper-cased, "/MAPROOM" or "MAPROOM" prefix dropped, ASCII letters and digits
// kept; a code only when exactly six are left.
std::optional<std::string> normalize_room_code(std::string_view text);
bool valid_room_color(std::string_view color);
bool valid_profile_id(std::string_view id);
// The trimmed payload when it is 1 to 16384 bytes from "{" to "}".
std::optional<std::string_view> valid_room_payload(std::string_view payload);

MaproomState maproom_state(Room& room);
MaproomState maproom_create(Room& room);
std::expected<MaproomState, std::string> maproom_join(Room& room, std::string_view code);
void maproom_leave(Room& room);
Result maproom_send_json(Room& room, std::string_view payload);
Result maproom_set_color(Room& room, std::string_view color);
Result maproom_set_allow_profiles(Room& room, bool allow);
Result maproom_set_profile_loaded(Room& room, std::string_view profile_id, bool loaded);
Result maproom_friends_presence(Room& room);

// ---- overlays ----

struct MaproomPointPx {
  double px = 0;
  double py = 0;
};
// An object with numeric `px` and `py` (other keys skipped; a repeated key refused when the
// value was parsed with json::parse_for_records) or an array of exactly two numbers.
std::expected<MaproomPointPx, std::string> read_point_px(const json::Value& v);
std::expected<std::vector<MaproomPointPx>, std::string> read_points_px(const json::Value& v);

struct RoomPoint {
  double lat = 0;
  double lon = 0;
};
// Pixel of the current basemap to room coordinates; "invalid-point" for a non-finite pixel.
std::expected<RoomPoint, std::string> room_pixel_to_world(const Room& room, double px, double py);
RoomPoint pixel_to_room(const core::RawCalibration& cal, double px, double py);

inline constexpr size_t kLabelMax = 40;
inline constexpr size_t kNoteMax = 180;
inline constexpr size_t kLinePointsMax = 180;

// The first `n` Unicode scalar values of UTF-8 text.
std::string_view utf8_prefix(std::string_view s, size_t n);

Result maproom_add_mark_px(Room& room, double px, double py, const std::optional<std::string>& label);
Result maproom_add_note_px(Room& room, double px, double py, std::string_view text);
Result maproom_add_line_px(Room& room, const std::vector<MaproomPointPx>& points);
Result maproom_remove_overlay(Room& room, std::string_view kind, std::string_view id);
Result maproom_clear_overlays(Room& room, std::string_view kind);
// A mark at the last position sample; "no-position" without a finite one.
Result maproom_add_mark(Room& room, const std::optional<std::string>& label);

// Plain decimal notation: never an exponent, no fraction when integral (125000, -3456.5).
std::string plain_decimal(double d);

}  // namespace vo::maproom
