#pragma once
// The user's waypoints: named world points kept in "waypoints.json" of the roaming folder.
#include <expected>
#include <filesystem>
#include <functional>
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

// What waypoints.json was found to be when it was loaded.
enum class StoredFile {
  Missing,     // no file: nothing to keep
  Intact,      // every entry of a well-formed file was read
  Damaged,     // it reads, but not whole: malformed text or entries that were skipped
  Unreadable,  // it is there but could not be read (no access, too many open files, ...)
};

struct LoadedWaypoints {
  std::vector<Waypoint> waypoints;  // what could be read; invalid entries are skipped
  StoredFile stored = StoredFile::Missing;
  std::string error;  // why an unreadable file could not be read
};

// Reads waypoints.json once. A failure to read is never taken for damage: only text that was
// read and does not hold the list whole counts as damaged.
LoadedWaypoints read_waypoints_file(const std::filesystem::path& roaming_dir);

// The list of read_waypoints_file; never fails.
std::vector<Waypoint> load_waypoints(const std::filesystem::path& roaming_dir);

// Whether a waypoints.json reads back without losing anything (a missing file does).
bool waypoints_file_intact(const std::filesystem::path& file);

// The stored form: {"version": 1, "waypoints": [...]}, pretty.
std::string waypoints_file_text(const std::vector<Waypoint>& waypoints);

// Writes a whole file: the atomic write, or a stand-in of the tests.
using WriteTextFn = std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)>;

// The writing side of the store. The state the file was found in at load decides what the
// first save does: a file that did not load whole (damaged or unreadable) is first copied
// beside it as "waypoints.json.bad-{%Y%m%d_%H%M%S}", so no waypoint that failed to load is
// lost by overwriting it. The stored file itself is never moved: it stays in place until the
// atomic write replaces it, and a failed copy leaves it untouched (the save then fails).
class WaypointFile {
 public:
  WaypointFile(std::filesystem::path roaming_dir, StoredFile at_load, Clock& clock = system_clock(),
               WriteTextFn write = {});
  std::expected<void, std::string> save(const std::vector<Waypoint>& waypoints);

 private:
  std::filesystem::path roaming_dir_;
  bool keep_before_write_;
  Clock* clock_;
  WriteTextFn write_;
};

// Drops every waypoint whose id equals `id`.
void remove_waypoint_by_id(std::vector<Waypoint>& waypoints, std::string_view id);

}  // namespace vo::overlay
