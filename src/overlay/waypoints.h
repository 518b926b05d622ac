#pragma once
// The user's waypoints: named world points kept in "waypoints.json" of the roaming folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/clock.h"
#include "src/base/json.h"

namespace vo::overlay {

struct Waypoint {
  std::string id;    // "wp_" and eight lower-case hexadecimal digits
  std::string name;  // stored unchanged, may be empty
  double x = 0;      // world centimetres
  double y = 0;
  double z = 0;
  std::optional<std::string> color;    // absent: the map's default colour
  std::optional<std::string> created;  // local time text
};

// The form written directly (command results): all seven members in declared order, an
// absent colour or stamp as null.
json::Ordered waypoint_to_json(const Waypoint& w);
// The form inside waypoints.json (a generic value: members in key order).
json::Value waypoint_to_file_json(const Waypoint& w);
// Reads either form, or an array of four to seven values in declared order; none when a
// required member is missing or a member has the wrong type.
std::optional<Waypoint> waypoint_from_json(const json::Value& v);

// A waypoint with a fresh random id and the local time as `created`; not added anywhere.
Waypoint new_waypoint(std::string name, double x, double y, double z, std::optional<std::string> color,
                      Clock& clock = system_clock());

std::filesystem::path waypoints_file(const std::filesystem::path& roaming_dir);

// Reads waypoints.json; never fails: a missing, unreadable or malformed file gives an empty
// list and invalid entries are skipped.
std::vector<Waypoint> load_waypoints(const std::filesystem::path& roaming_dir);

// Whether a waypoints.json reads back without losing anything (a missing file does).
bool waypoints_file_intact(const std::filesystem::path& file);

// Writes {"version": 1, "waypoints": [...]} through the atomic write. A file already there that
// does not read back whole is first kept beside it as "waypoints.json.bad-{%Y%m%d_%H%M%S}",
// so no waypoint that failed to load is lost by overwriting it.
std::expected<void, std::string> save_waypoints(const std::filesystem::path& roaming_dir,
                                                const std::vector<Waypoint>& waypoints,
                                                Clock& clock = system_clock());

// Drops every waypoint whose id equals `id`.
void remove_waypoint_by_id(std::vector<Waypoint>& waypoints, std::string_view id);

}  // namespace vo::overlay
