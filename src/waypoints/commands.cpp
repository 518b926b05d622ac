/*
 * Answers the waypoint and trail commands. A call enters through the table at the end, whose
 * wrapper unpacks the arguments and hands them to a body, which works on the shared application
 * state and returns a reply. List edits go through small helpers that change the list under its
 * lock and then request the save and the event. Trail commands read the live tracker or the
 * previous trail's file, and clearing resets both sources.
 */
#include "src/waypoints/commands.h"

#include <cmath>
#include <system_error>

#include "src/app/data_dirs.h"
#include "src/app/event_names.h"
#include "src/app/events.h"
#include "src/base/log.h"
#include "src/overlay/trail_files.h"
#include "src/position/payloads.h"
#include "src/waypoints/module.h"
#include "src/waypoints/waypoint_changes.h"

namespace vo::waypoints {

namespace fs = std::filesystem;
using namespace commands;
using overlay::Waypoint;

namespace {

// Has the same two keys as a filled trail, so a caller reads one shape whether or not there is
// anything to draw.
json::Ordered empty_trail() {
  json::Ordered t;
  t["segmentsCm"] = json::Ordered::array();
  t["segmentsPx"] = json::Ordered::array();
  return t;
}

// Appends the new waypoint, saves and announces it; answers the waypoint made.
Reply append_waypoint(Context& ctx, const Waypoint& w) {
  // The list receives its own copy of `w`, so the reply can be built from `w` after the lock is
  // gone, whatever happens to the list meanwhile.
  auto added = add_waypoint(ctx.state, ctx.shell, w);
  if (!added) return reply_error(added.error());
  return reply_json(overlay::waypoint_to_json(w));
}

// Applies `change` to the waypoint with this id under the lock; saves and announces outside.
template <class F>
bool change_waypoint(Context& ctx, const std::string& id, F change) {
  // `change` runs with the lock held and must not call back into anything that takes `waypoints`.
  // The search stops at the first match.
  bool found = ctx.state.waypoints.with([&](std::vector<Waypoint>& list) {
    for (Waypoint& w : list) {
      if (w.id == id) {
        change(w);
        return true;
      }
    }
    return false;
  });
  // Being found is what counts: setting a name or color to the value it already has still saves
  // and announces.
  if (found) waypoints_changed(ctx.state, ctx.shell);
  return found;
}

}  // namespace

// Splits the circle into eight 45-degree sectors centred on their directions, so north covers
// 337.5 up to, but not including, 22.5. A bearing of 350 gives floor(7.78 + 0.5) = 8, which wraps
// to 0, "dir.N"; 22.5 gives 1, "dir.NE".
std::string_view bearing_compass_key(double bearing_deg) {
  static constexpr std::string_view kKeys[8] = {"dir.N", "dir.NE", "dir.E", "dir.SE",
                                                "dir.S", "dir.SW", "dir.W", "dir.NW"};
  double b = std::fmod(bearing_deg, 360.0);
  // fmod keeps the sign of its input, so -90 stays negative until this turns it into 270, "dir.W".
  if (b < 0) b += 360.0;
  double s = std::floor(b / 45.0 + 0.5);
  // The finite test must come before the cast, which is undefined for NaN. A NaN or infinite
  // bearing falls back to sector 0, north.
  size_t sector = std::isfinite(s) && s > 0 ? static_cast<size_t>(s) % 8 : 0;
  return kKeys[sector];
}

Reply list_waypoints(Context& ctx) {
  json::Ordered out = ctx.state.waypoints.with([](const std::vector<Waypoint>& list) {
    json::Ordered a = json::Ordered::array();
    for (const Waypoint& w : list) a.push_back(overlay::waypoint_to_json(w));
    return a;
  });
  return reply_json(out);
}

Reply list_waypoints_px(Context& ctx) {
  // One calibration serves the whole list, so all pixel positions in a reply belong to the same
  // map scale.
  core::RawCalibration cal = app::current_calibration(ctx.state);
  json::Ordered out = ctx.state.waypoints.with([&](const std::vector<Waypoint>& list) {
    json::Ordered a = json::Ordered::array();
    for (const Waypoint& w : list) {
      json::Ordered o = overlay::waypoint_to_json(w);
      core::PixelPoint p = core::world_to_pixel(cal, w.x, w.y);
      // Added to the reply only; the stored waypoint keeps world coordinates, so a later
      // calibration moves its pixels without touching the list.
      o["px"] = p.px;
      o["py"] = p.py;
      a.push_back(std::move(o));
    }
    return a;
  });
  return reply_json(out);
}

Reply add_waypoint_here(Context& ctx, const std::string& name) {
  telemetry::bump_feature_counter(ctx.state.features, "waypoint_add");
  // Counted before the sample is looked up, so an attempt without a known position counts too.
  std::optional<core::Sample> sample =
      ctx.state.position.with([](const core::MovementTracker& t) { return t.last_sample(); });
  // No position yet is answered with null, not an error, and nothing is added.
  if (!sample) return reply_null();
  Waypoint w = overlay::new_waypoint(name, sample->x, sample->y, sample->z, std::nullopt, ctx.state.clock);
  return append_waypoint(ctx, w);
}

Reply add_waypoint_at_pixel(Context& ctx, double px, double py, const std::string& name) {
  telemetry::bump_feature_counter(ctx.state.features, "waypoint_add");
  core::RawCalibration cal = app::current_calibration(ctx.state);
  core::WorldPoint world = core::pixel_to_world(cal, px, py);
  // A map pixel says nothing about height, so z is 0. If the conversion yields a coordinate that
  // is not finite, add_waypoint refuses it and the caller gets an error reply.
  Waypoint w = overlay::new_waypoint(name, world.x_cm, world.y_cm, 0.0, std::nullopt, ctx.state.clock);
  return append_waypoint(ctx, w);
}

Reply rename_waypoint(Context& ctx, const std::string& id, const std::string& name) {
  return reply_bool(change_waypoint(ctx, id, [&](Waypoint& w) { w.name = name; }));
}

Reply set_waypoint_color(Context& ctx, const std::string& id, const std::optional<std::string>& color) {
  // An absent color is stored as such and so removes an earlier one.
  return reply_bool(change_waypoint(ctx, id, [&](Waypoint& w) { w.color = color; }));
}

Reply delete_waypoint(Context& ctx, const std::string& id) {
  bool deleted = ctx.state.waypoints.with([&](std::vector<Waypoint>& list) {
    size_t before = list.size();
    overlay::remove_waypoint_by_id(list, id);
    // The length tells whether the id existed. An unknown id answers false with no count, save or
    // event.
    return list.size() != before;
  });
  if (!deleted) return reply_bool(false);
  telemetry::bump_feature_counter(ctx.state.features, "waypoint_delete");
  waypoints_changed(ctx.state, ctx.shell);
  return reply_bool(true);
}

Reply nearest_waypoint(Context& ctx) {
  // `position` first, then `waypoints` while holding it: the one permitted nesting.
  std::optional<json::Ordered> best = ctx.state.position.with([&](const core::MovementTracker& tracker) {
    // Code that took these two locks in the opposite order could deadlock against this body.
    return ctx.state.waypoints.with([&](const std::vector<Waypoint>& list) -> std::optional<json::Ordered> {
      const Waypoint* best_w = nullptr;
      core::Bearing best_b;
      for (const Waypoint& w : list) {
        std::optional<core::Bearing> b = tracker.bearing_to(w.x, w.y);
        // One missing bearing ends the whole search with a null reply; the waypoint is not
        // skipped.
        if (!b) return std::nullopt;
        // The strict comparison keeps the earlier waypoint on a tie: with distances 120, 80 and 80
        // the second one wins.
        if (!best_w || b->distance_m < best_b.distance_m) {
          best_w = &w;
          best_b = *b;
        }
      }
      if (!best_w) return std::nullopt;
      // Built while the lock is still held, because `best_w` points into the list.
      json::Ordered o;
      o["id"] = best_w->id;
      o["name"] = best_w->name;
      o["bearingDeg"] = best_b.bearing_deg;
      o["compassKey"] = std::string(bearing_compass_key(best_b.bearing_deg));
      o["distanceM"] = best_b.distance_m;
      return o;
    });
  });
  if (!best) return reply_null();
  return reply_json(*best);
}

Reply get_current_trail(Context& ctx) {
  core::RawCalibration cal = app::current_calibration(ctx.state);
  // The payload is completed under the lock, so the segments cannot change halfway through the
  // conversion.
  json::Ordered payload = ctx.state.position.with(
      [&](const core::MovementTracker& t) { return position::trail_payload_json(t.segments(), cal); });
  return reply_json(payload);
}

Reply get_previous_trail(Context& ctx) {
  // Runs on the blocking pool: the file is read and encoded with no lock held.
  core::RawCalibration cal = app::current_calibration(ctx.state);
  // Only the path is copied under the lock. It is empty after clear_trail, which then leads to the
  // empty trail below.
  std::optional<fs::path> file = ctx.state.previous_trail.copy();
  if (!file) return reply_json(empty_trail());
  return position::trail_payload_text(
      position::build_trail_payload(overlay::read_trail_segments(*file), cal));
}

// Takes the three locks one after another, never nested. The previous trail's file is not deleted
// here, only its path forgotten, and an existing writer stays in place and gets a break. The event
// comes last, so a listener that asks for the trails again finds them cleared.
Reply clear_trail(Context& ctx) {
  ctx.state.position.with([](core::MovementTracker& t) { t.tracker_clear(); });
  ctx.state.previous_trail.with([](std::optional<fs::path>& file) { file.reset(); });
  ctx.state.trail_writer.with([](std::optional<overlay::TrailWriter>& writer) {
    if (writer) overlay::trail_write_break(*writer);
  });
  app::emit_event(ctx.shell, events::kTrailChanged, empty_trail());
  return reply_null();
}

std::string file_url(const fs::path& p) {
  std::string text = answered_path(p);
  std::string url = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The byte must be unsigned: a negative char would make the shift below index outside kHex.
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

Reply open_trails_folder(Context& ctx) {
  fs::path dir = app::trails_dir(ctx.state.env);
  std::error_code ec;
  // Creates the folder first so the opener has something to show; one that already exists is no
  // error.
  fs::create_directories(dir, ec);
  if (ec) return reply_error(ec.message());
  shell::Result opened = ctx.shell.open_url(file_url(dir));
  if (!opened) return reply_error(opened.error());
  return reply_null();
}

namespace {

Reply w_list_waypoints(Context& ctx, const Args&) { return list_waypoints(ctx); }
Reply w_list_waypoints_px(Context& ctx, const Args&) { return list_waypoints_px(ctx); }
// In these wrappers the VO_ macros declare the locals that the call then passes on. Each kName
// repeats its command's name in kEntries, so rename both together.
Reply w_add_waypoint_here(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "add_waypoint_here";
  VO_TEXT(name, "name");
  return add_waypoint_here(ctx, name);
}
Reply w_add_waypoint_at_pixel(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "add_waypoint_at_pixel";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  VO_TEXT(name, "name");
  return add_waypoint_at_pixel(ctx, px, py, name);
}
Reply w_rename_waypoint(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "rename_waypoint";
  VO_TEXT(id, "id");
  VO_TEXT(name, "name");
  return rename_waypoint(ctx, id, name);
}
Reply w_set_waypoint_color(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "set_waypoint_color";
  VO_TEXT(id, "id");
  VO_OPT_TEXT(color, "color");
  return set_waypoint_color(ctx, id, color);
}
Reply w_delete_waypoint(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "delete_waypoint";
  VO_TEXT(id, "id");
  return delete_waypoint(ctx, id);
}
Reply w_nearest_waypoint(Context& ctx, const Args&) { return nearest_waypoint(ctx); }
Reply w_get_current_trail(Context& ctx, const Args&) { return get_current_trail(ctx); }
Reply w_get_previous_trail(Context& ctx, const Args&) { return get_previous_trail(ctx); }
Reply w_clear_trail(Context& ctx, const Args&) { return clear_trail(ctx); }
Reply w_open_trails_folder(Context& ctx, const Args&) { return open_trails_folder(ctx); }

constexpr Kind S = Kind::Sync;

// A command is reachable only through its row here. get_previous_trail is the one Async row,
// because it reads and encodes a whole file.
constexpr CommandEntry kEntries[] = {
    {"list_waypoints", S, false, w_list_waypoints},
    {"list_waypoints_px", S, false, w_list_waypoints_px},
    {"add_waypoint_here", S, false, w_add_waypoint_here},
    {"add_waypoint_at_pixel", S, false, w_add_waypoint_at_pixel},
    {"rename_waypoint", S, false, w_rename_waypoint},
    {"set_waypoint_color", S, false, w_set_waypoint_color},
    {"delete_waypoint", S, false, w_delete_waypoint},
    {"nearest_waypoint", S, false, w_nearest_waypoint},
    {"get_current_trail", S, false, w_get_current_trail},
    {"get_previous_trail", Kind::Async, false, w_get_previous_trail},
    {"clear_trail", S, false, w_clear_trail},
    {"open_trails_folder", S, true, w_open_trails_folder},
};

}  // namespace

commands::Module module() { return commands::command_module("waypoints", kEntries); }

}  // namespace vo::waypoints
