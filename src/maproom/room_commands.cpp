/*
 * Checks the arguments of page requests and turns them into JSON texts for the room's queue. A
 * typical command passes require_room, validates, converts pixels with the current calibration and
 * hands one text to send_room_message; an error returns before anything is queued. Creating,
 * joining, leaving, drawing a line and clearing lines also change the shared record under a short
 * lock and then call emit_room_state. Several commands that need no room call ensure_room_thread
 * instead of require_room.
 */
#include "src/maproom/room_commands.h"

#include <charconv>
#include <cmath>
#include <random>

#include "core/text.h"
#include "src/maproom/connection.h"

namespace vo::maproom {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Two 64-bit draws give the 128 bits, printed in 8-4-4-4-12 form. The generator is thread_local,
// so concurrent callers share no state and need no lock.
std::string random_uuid_v4() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  // The version digit, bits 12 to 15 of `a`, is forced to 4, so the third group always reads
  // "4xxx".
  a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
  // The top two bits of `b` become the variant 10, which makes the fourth group start with 8, 9, a
  // or b.
  b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return buf;
}

// Objects built by the JSON writer: compact, keys in ascending byte order.
std::string write_sorted(const json::Value& v) { return json::write(v); }

Result need_room(const Room& room) { return require_room(room); }

}  // namespace

std::string plain_decimal(double d) {
  if (!std::isfinite(d)) return "null";  // never reached by the senders, which skip such values
  // Negative zero also compares equal to 0, and would otherwise come out as "-0".
  if (d == 0) return "0";
  // Fixed notation can get long: the largest double has 309 digits before the point and the
  // smallest ones need over 320 characters, so 400 holds any finite value and r.ec needs no test.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string_view utf8_prefix(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the character; a byte that cannot lead one counts as a
    // character of its own, so the loop always advances. For "ñab" and n = 2 the steps are 2 + 1,
    // and the first three bytes are returned.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off at the end of the text would step past it, so the index is held at the
    // size.
    i = std::min(s.size(), i + len);
    ++count;
  }
  return s.substr(0, i);
}

// Upper-casing comes first so that the prefix matches in any case: " /maproom ab-12-cd" loses its
// prefix, then its blanks and hyphens, and gives "AB12CD". The prefix must go before the letters
// are counted, since its own letters would count towards the six.
std::optional<std::string> normalize_room_code(std::string_view text) {
  std::string upper = core::to_upper(core::trim_white_space(text));
  std::string_view rest = upper;
  if (rest.size() >= 8 && rest.starts_with("/MAPROOM")) rest.remove_prefix(8);
  else if (rest.size() >= 7 && rest.starts_with("MAPROOM")) rest.remove_prefix(7);
  rest = core::trim_white_space(rest);
  std::string code;
  for (char c : rest)
    if (is_ascii_alnum(c)) code.push_back(c);
  if (code.size() != 6) return std::nullopt;
  return code;
}

bool valid_room_color(std::string_view c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!is_hex(c[i])) return false;
  return true;
}

bool valid_profile_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (char c : id)
    if (!is_hex(c) && c != '-') return false;
  return true;
}

// A check of size and outer braces, without parsing what is between them. The result is a view
// into `payload`, so maproom_send_json copies it before queueing.
std::optional<std::string_view> valid_room_payload(std::string_view payload) {
  std::string_view t = core::trim_white_space(payload);
  if (t.empty() || t.size() > 16384 || t.front() != '{' || t.back() != '}') return std::nullopt;
  return t;
}

MaproomState maproom_state(Room& room) {
  ensure_room_thread(room);
  return room_state_snapshot(room);
}

MaproomState maproom_create(Room& room) {
  ensure_room_thread(room);
  // The old room and error are cleared and the status set in one locked step, before the request
  // is queued, so no snapshot shows the new status beside the old room.
  with_shared_created(room, [](MaproomShared& s) {
    s.pendingRoom.reset();
    s.pub.room.reset();
    s.pub.error.reset();
    s.pub.status = "creating";
  });
  send_room_message(room, R"({"type":"create","forceNew":true})");
  emit_room_state(room);
  return room_state_snapshot(room);
}

std::expected<MaproomState, std::string> maproom_join(Room& room, std::string_view text) {
  // This runs before the code is checked, so a refused code has still passed through here; the
  // record itself stays unchanged in that case.
  ensure_room_thread(room);
  auto code = normalize_room_code(text);
  if (!code) return std::unexpected(std::string("invalid-room"));
  with_shared_created(room, [&](MaproomShared& s) {
    s.pendingRoom = *code;
    s.pub.room.reset();
    s.pub.error.reset();
    s.pub.status = "joining";
  });
  // Plain concatenation is enough here: normalize_room_code leaves six ASCII letters or digits,
  // none of which needs escaping in JSON.
  send_room_message(room, R"({"type":"join","room":")" + *code + R"("})");
  emit_room_state(room);
  return room_state_snapshot(room);
}

void maproom_leave(Room& room) {
  // While disconnected nothing is queued, so no leave request waits for a later connection.
  if (room_state_snapshot(room).connected) send_room_message(room, R"({"type":"room_leave"})");
  with_shared(room, [](MaproomShared& s) {
    s.pendingRoom.reset();
    bool connected = s.pub.connected;
    // Leaving the room does not close the connection, so `connected` is carried over the reset.
    // The reset covers `pub` alone: the outgoing queue keeps the leave request just added, and the
    // voice fields keep their values.
    s.pub = MaproomState{};
    s.pub.connected = connected;
  });
  emit_room_state(room);
}

Result maproom_send_json(Room& room, std::string_view payload) {
  auto text = valid_room_payload(payload);
  if (!text) return std::unexpected(std::string("INVALID_PAYLOAD"));
  ensure_room_thread(room);
  send_room_message(room, std::string(*text));
  return {};
}

Result maproom_set_color(Room& room, std::string_view color) {
  if (auto r = need_room(room); !r) return r;
  if (!valid_room_color(color)) return std::unexpected(std::string("INVALID_COLOR"));
  // Both cases are accepted but one is sent: "#FFaa00" goes out as "#ffaa00".
  std::string lower(color);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  send_room_message(room, write_sorted({{"type", "color"}, {"color", lower}}));
  return {};
}

Result maproom_set_allow_profiles(Room& room, bool allow) {
  if (auto r = need_room(room); !r) return r;
  send_room_message(room, write_sorted({{"type", "room_settings"}, {"allowSavedOverlays", allow}}));
  return {};
}

Result maproom_set_profile_loaded(Room& room, std::string_view profile_id, bool loaded) {
  if (auto r = need_room(room); !r) return r;
  if (!valid_profile_id(profile_id)) return std::unexpected(std::string("INVALID_PROFILE"));
  send_room_message(room, write_sorted({{"type", loaded ? "load_profile" : "unload_profile"},
                                        {"profileId", std::string(profile_id)}}));
  return {};
}

Result maproom_friends_presence(Room& room) {
  // Tested before the thread call, so a signed-out user gets the error with nothing started or
  // queued by this command. An empty load_token counts as signed out.
  if (!room.env.load_token || !room.env.load_token()) return std::unexpected(std::string("LOGIN_REQUIRED"));
  ensure_room_thread(room);
  send_room_message(room, std::string(kPresenceHello));
  return {};
}

// ---- overlays ----

std::expected<MaproomPointPx, std::string> read_point_px(const json::Value& v) {
  // The short form [10, 20] means px = 10 and py = 20; other lengths are refused with the length
  // found.
  if (v.is_array()) {
    if (v.size() != 2) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected 2 numbers");
    auto px = json::as_f64(v[0]);
    if (!px) return std::unexpected(px.error());
    auto py = json::as_f64(v[1]);
    if (!py) return std::unexpected(py.error());
    return MaproomPointPx{*px, *py};
  }
  json::RecordReader r(v, "struct MaproomPointPx");
  MaproomPointPx p;
  r.req_f64("px", p.px);
  r.req_f64("py", p.py);
  // One test after both reads is enough, because the reader keeps the error of a failed field.
  if (!r.ok()) return std::unexpected(*r.error());
  return p;
}

std::expected<std::vector<MaproomPointPx>, std::string> read_points_px(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<MaproomPointPx> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // The first bad point fails the whole list, so a caller gets either each point in order or an
    // error.
    auto p = read_point_px(e);
    if (!p) return std::unexpected(p.error());
    out.push_back(*p);
  }
  return out;
}

// The inverse of calibrated_world_to_pixel. The axes cross over: py runs along X and gives lat, px
// runs along Y and gives lon. With min_X = -100, max_X = 100 and a height of 1000, py = 250 gives
// (200 * 0.25 - 100) * 1000 = -50000. Both image sizes must be non-zero.
RoomPoint pixel_to_room(const core::RawCalibration& cal, double px, double py) {
  double lat = ((cal.max_X - cal.min_X) * (py / static_cast<double>(cal.image_height_px)) + cal.min_X) * 1000.0;
  double lon = ((cal.max_Y - cal.min_Y) * (px / static_cast<double>(cal.image_width_px)) + cal.min_Y) * 1000.0;
  return {lat, lon};
}

std::expected<RoomPoint, std::string> room_pixel_to_world(const Room& room, double px, double py) {
  if (!std::isfinite(px) || !std::isfinite(py)) return std::unexpected(std::string("invalid-point"));
  return pixel_to_room(room.calibration(), px, py);
}

Result maproom_add_mark_px(Room& room, double px, double py, const std::optional<std::string>& label) {
  if (auto r = need_room(room); !r) return r;
  auto pt = room_pixel_to_world(room, px, py);
  if (!pt) return std::unexpected(pt.error());
  std::string_view trimmed = label ? core::trim_white_space(*label) : std::string_view();
  // Trimming comes before the cut, so leading blanks do not use up the 40 characters. A missing or
  // blank label is sent as an empty text.
  std::string cut(utf8_prefix(trimmed, kLabelMax));
  send_room_message(room, write_sorted({{"type", "mark"},
                                        {"action", "add"},
                                        {"label", cut},
                                        {"lat", pt->lat},
                                        {"long", pt->lon}}));
  return {};
}

Result maproom_add_note_px(Room& room, double px, double py, std::string_view text) {
  if (auto r = need_room(room); !r) return r;
  std::string cut(utf8_prefix(core::trim_white_space(text), kNoteMax));
  // Tested after trimming, so a note of blanks is refused, and before the conversion, so an empty
  // note at a bad point reports the text.
  if (cut.empty()) return std::unexpected(std::string("La nota está vacía."));
  auto pt = room_pixel_to_world(room, px, py);
  if (!pt) return std::unexpected(pt.error());
  send_room_message(room, write_sorted({{"type", "note"},
                                        {"action", "add"},
                                        {"text", cut},
                                        {"lat", pt->lat},
                                        {"long", pt->lon}}));
  return {};
}

Result maproom_add_line_px(Room& room, const std::vector<MaproomPointPx>& points) {
  if (auto r = need_room(room); !r) return r;
  json::Value sent = json::Value::array();
  // Points past the 180th are neither converted nor sent, so a bad one among them does not fail
  // the command.
  size_t n = std::min(points.size(), kLinePointsMax);
  for (size_t i = 0; i < n; ++i) {
    auto pt = room_pixel_to_world(room, points[i].px, points[i].py);
    // Nothing has been queued or changed yet, so one bad point refuses the line as a whole.
    if (!pt) return std::unexpected(pt.error());
    sent.push_back({{"lat", pt->lat}, {"long", pt->lon}});
  }
  if (sent.size() < 2) return std::unexpected(std::string("La línea necesita al menos dos puntos."));
  std::optional<std::string> own_id, own_color;
  {
    // The player's id and colour are copied out in a block of their own: send_room_message and
    // with_shared below take the same non-recursive mutex, and would deadlock if this lock were
    // still held.
    std::lock_guard lock(room.mu);
    if (room.shared) {
      own_id = room.shared->pub.playerId;
      for (const auto& p : room.shared->pub.players)
        if (own_id && p.id == *own_id) {
          own_color = p.color;
          break;
        }
    }
  }
  send_room_message(room, write_sorted({{"type", "line"}, {"action", "add"}, {"points", std::move(sent)}}));
  // A local copy shows the line without waiting for the server. It keeps the pixels as given, and
  // carries the player's id so that clear_own_lines can find it later.
  MaproomLine local;
  local.id = "local-" + (room.env.new_uuid ? room.env.new_uuid() : random_uuid_v4());
  local.color = own_color;
  local.playerId = own_id;
  local.points.reserve(points.size());
  for (const auto& p : points) local.points.push_back({p.px, p.py});
  with_shared(room, [&](MaproomShared& s) { append_room_item(s.pub.lines, std::move(local), "lines"); });
  emit_room_state(room);
  return {};
}

Result maproom_remove_overlay(Room& room, std::string_view kind, std::string_view id) {
  if (auto r = need_room(room); !r) return r;
  // Lines are not accepted here, though maproom_clear_overlays takes them. The id limit is counted
  // in bytes.
  if ((kind != "mark" && kind != "note") || id.empty() || id.size() > 64)
    return std::unexpected(std::string("INVALID_OVERLAY"));
  send_room_message(room, write_sorted({{"type", std::string(kind)}, {"action", "remove"}, {"id", std::string(id)}}));
  return {};
}

Result maproom_clear_overlays(Room& room, std::string_view kind) {
  if (auto r = need_room(room); !r) return r;
  if (kind != "mark" && kind != "note" && kind != "line") return std::unexpected(std::string("INVALID_OVERLAY"));
  send_room_message(room, write_sorted({{"type", std::string(kind)}, {"action", "clear"}}));
  if (kind == "line") {
    // The player's own lines, local copies included, go from the record at once; for marks and
    // notes this command sends the request and leaves the record as it is.
    with_shared(room, [](MaproomShared& s) { clear_own_lines(s, s.pub.playerId); });
    emit_room_state(room);
  }
  return {};
}

Result maproom_add_mark(Room& room, const std::optional<std::string>& label) {
  std::optional<WorldSample> sample = room.env.last_sample ? room.env.last_sample() : std::nullopt;
  // A sample that is not a finite position would print "NaN" into the frame.
  if (!sample || !std::isfinite(sample->x) || !std::isfinite(sample->y))
    return std::unexpected(std::string("no-position"));
  // Built by hand so that the coordinates go through plain_decimal: x = 125000 gives "lat":125000.
  // The label still goes through json::write, which quotes and escapes it.
  std::string text = R"({"type":"mark","action":"add","lat":)" + plain_decimal(sample->x) + R"(,"long":)" +
                     plain_decimal(sample->y);
  if (label) text += R"(,"label":)" + json::write(json::Value(*label));
  text += "}";
  send_room_message(room, std::move(text));
  return {};
}

}  // namespace vo::maproom
