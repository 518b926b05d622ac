/*
 * Turns waypoints into JSON and back and keeps them in waypoints.json under the roaming folder.
 * Loading checks each entry on its own and reports, beside the entries that could be read, whether
 * the file was whole. That state is to be passed to WaypointFile, whose first save copies a file
 * that did not load whole before replacing it. Each save writes the complete list, so whatever is
 * missing from the list passed in is gone from the file.
 */
#include "src/overlay/waypoints.h"

#include <algorithm>
#include <array>

#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/base/random.h"
#include "src/base/time_text.h"
#include "src/overlay/trail_files.h"

namespace vo::overlay {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::store";

// Four bytes from the operating system's random source (the first four of a version-4 UUID,
// which are all random).
std::array<unsigned char, 4> random_bytes() {
  std::array<unsigned char, 4> out{};
  // The qualification is needed: the unqualified name would find this function, which takes no
  // arguments.
  vo::random_bytes(out.data(), out.size());
  return out;
}

// Like the two readers below, it leaves the target untouched when the type does not fit.
bool read_text(const json::Value& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_number(const json::Value& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

// A null is a valid "no value"; only a value that is neither null nor a string is refused.
bool read_optional_text(const json::Value& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// The positional form: id, name, x, y, then optionally z, color and created. ["a","Camp",10,20] is
// enough, but a later field needs those before it: a color requires a z, and a null z refuses the
// entry.
std::optional<Waypoint> from_array(const json::Value& a) {
  if (a.size() < 4 || a.size() > 7) return std::nullopt;
  Waypoint w;
  if (!read_text(a[0], w.id) || !read_text(a[1], w.name) || !read_number(a[2], w.x) || !read_number(a[3], w.y))
    return std::nullopt;
  if (a.size() > 4 && !read_number(a[4], w.z)) return std::nullopt;
  if (a.size() > 5 && !read_optional_text(a[5], w.color)) return std::nullopt;
  if (a.size() > 6 && !read_optional_text(a[6], w.created)) return std::nullopt;
  return w;
}

// Only id, x and y are required here, while the array form also needs the name. A member that is
// present with the wrong type refuses the whole entry instead of falling back to its default.
// Unknown members are ignored.
std::optional<Waypoint> from_object(const json::Value& o) {
  Waypoint w;
  auto member = [&](const char* key) -> const json::Value* {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
  };
  const auto* id = member("id");
  const auto* x = member("x");
  const auto* y = member("y");
  if (!id || !x || !y) return std::nullopt;
  if (!read_text(*id, w.id) || !read_number(*x, w.x) || !read_number(*y, w.y)) return std::nullopt;
  if (const auto* name = member("name"); name && !read_text(*name, w.name)) return std::nullopt;
  if (const auto* z = member("z"); z && !read_number(*z, w.z)) return std::nullopt;
  if (const auto* color = member("color"); color && !read_optional_text(*color, w.color)) return std::nullopt;
  if (const auto* created = member("created"); created && !read_optional_text(*created, w.created))
    return std::nullopt;
  return w;
}

LoadedWaypoints read_stored(const fs::path& file) {
  LoadedWaypoints out;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone is not taken for a
  // missing file at this point.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return out;
  auto text = read_stored_file(file);
  if (!text) {
    if (text.error().missing) return out;
    out.stored = StoredFile::Unreadable;
    out.error = text.error().message;
    return out;
  }
  // Damaged is assumed until the list has been found, so each early return below reports it.
  out.stored = StoredFile::Damaged;
  auto doc = json::parse(*text);  // also refuses text that is not UTF-8
  if (!doc || !doc->is_object()) return out;
  auto list = doc->find("waypoints");
  if (list == doc->end() || !list->is_array()) return out;
  out.stored = StoredFile::Intact;
  for (const auto& entry : *list) {
    if (auto w = waypoint_from_json(entry)) {
      out.waypoints.push_back(std::move(*w));
    } else {
      // One bad entry marks the file but does not stop the loop: of five entries with one
      // unreadable, four are returned and the state is Damaged. Later good entries never set it
      // back to Intact.
      out.stored = StoredFile::Damaged;
    }
  }
  return out;
}

// Copies the stored file beside it under a name no earlier copy uses; none when there is no
// file any more.
std::expected<std::optional<fs::path>, std::string> keep_copy(const fs::path& file, Clock& clock) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return std::optional<fs::path>();
  const std::string stem = file.filename().string() + ".bad-" + local_time_format(clock.unix_millis(), "%Y%m%d_%H%M%S");
  for (int n = 1; n < 1000; ++n) {
    // The first copy has no counter, the next ones of the same second get "-2", "-3" and so on, as
    // in waypoints.json.bad-20240131_120000-2.
    fs::path target = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
    fs::copy_file(file, target, fs::copy_options::none, ec);
    if (ec) {
      fs::remove(target, ec);  // no half copy left behind
      return std::unexpected(ec.message());
    }
    return std::optional<fs::path>(target);
  }
  return std::unexpected(std::string("no free name for the damaged file"));
}

}  // namespace

namespace {
// The same seven members in either JSON form; the form decides the member order.
template <class J>
J waypoint_members(const Waypoint& w) {
  J o = J::object();
  o["id"] = w.id;
  o["name"] = w.name;
  o["x"] = w.x;
  o["y"] = w.y;
  o["z"] = w.z;
  // An absent color or creation time is written as null, not left out, and read_optional_text
  // turns it back into no value.
  o["color"] = w.color ? J(*w.color) : J(nullptr);
  o["created"] = w.created ? J(*w.created) : J(nullptr);
  return o;
}
}  // namespace

json::Ordered waypoint_to_json(const Waypoint& w) { return waypoint_members<json::Ordered>(w); }

json::Value waypoint_to_file_json(const Waypoint& w) { return waypoint_members<json::Value>(w); }

std::optional<Waypoint> waypoint_from_json(const json::Value& v) {
  if (v.is_object()) return from_object(v);
  if (v.is_array()) return from_array(v);
  return std::nullopt;
}

Waypoint new_waypoint(std::string name, double x, double y, double z, std::optional<std::string> color, Clock& clock) {
  static constexpr char kHex[] = "0123456789abcdef";
  Waypoint w;
  w.id = "wp_";
  // Each byte gives two digits, high half first: 0xA7 becomes "a7". The id is thus "wp_" and eight
  // hex digits. It is not compared with existing ids here.
  for (unsigned char b : random_bytes()) {
    w.id.push_back(kHex[b >> 4]);
    w.id.push_back(kHex[b & 0x0F]);
  }
  w.name = std::move(name);
  w.x = x;
  w.y = y;
  w.z = z;
  w.color = std::move(color);
  w.created = local_timestamp(clock);
  return w;
}

fs::path waypoints_file(const fs::path& roaming_dir) { return roaming_dir / "waypoints.json"; }

LoadedWaypoints read_waypoints_file(const fs::path& roaming_dir) { return read_stored(waypoints_file(roaming_dir)); }

// Drops the state of the file. Code that will save the list needs read_waypoints_file, or it
// cannot tell WaypointFile that a copy must be kept.
std::vector<Waypoint> load_waypoints(const fs::path& roaming_dir) { return read_waypoints_file(roaming_dir).waypoints; }

bool waypoints_file_intact(const fs::path& file) {
  StoredFile stored = read_stored(file).stored;
  // A missing file counts as intact, since there is nothing in it to lose.
  return stored == StoredFile::Missing || stored == StoredFile::Intact;
}

std::string waypoints_file_text(const std::vector<Waypoint>& waypoints) {
  json::Value list = json::Value::array();
  for (const auto& w : waypoints) list.push_back(waypoint_to_file_json(w));
  json::Value doc = json::Value::object();
  // read_stored does not look at the version, so raising it alone changes nothing for loading.
  doc["version"] = 1;
  doc["waypoints"] = std::move(list);
  return json::write_pretty(doc);
}

// at_load decides once whether the first save must keep a copy. An empty write function selects
// write_text_atomic.
WaypointFile::WaypointFile(fs::path roaming_dir, StoredFile at_load, Clock& clock, WriteTextFn write)
    : roaming_dir_(std::move(roaming_dir)),
      keep_before_write_(at_load == StoredFile::Damaged || at_load == StoredFile::Unreadable),
      clock_(&clock),
      write_(write ? std::move(write) : WriteTextFn(write_text_atomic)) {}

std::expected<void, std::string> WaypointFile::save(const std::vector<Waypoint>& waypoints) {
  const fs::path file = waypoints_file(roaming_dir_);
  if (keep_before_write_) {
    auto kept = keep_copy(file, *clock_);
    // A failed copy stops the save before the stored file is touched. The flag stays set, so the
    // next save tries the copy again.
    if (!kept) return std::unexpected("keeping the unreadable waypoints.json failed: " + kept.error());
    if (*kept) VO_WARN(kTarget, "waypoints.json did not load whole; kept as {}", (*kept)->filename().string());
    // Cleared before the write, so a write that fails does not lead to another copy at the next
    // save. It is also cleared when the file was gone and nothing was copied.
    keep_before_write_ = false;
  }
  return write_(file, waypoints_file_text(waypoints));
}

// Removes every waypoint with this id and does nothing when there is none. The view must not point
// at an id inside the list, because erasing moves the elements while they are still being
// compared.
void remove_waypoint_by_id(std::vector<Waypoint>& waypoints, std::string_view id) {
  std::erase_if(waypoints, [&](const Waypoint& w) { return w.id == id; });
}

}  // namespace vo::overlay
