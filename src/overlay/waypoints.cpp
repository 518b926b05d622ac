#include "src/overlay/waypoints.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

#include "src/base/fs.h"
#include "src/base/log.h"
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
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::random_device device;  // the same source through another door
      for (size_t i = done; i < out.size(); ++i) out[i] = static_cast<unsigned char>(device());
      break;
    }
    done += static_cast<size_t>(n);
  }
  return out;
}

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

bool read_optional_text(const json::Value& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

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

struct FileRead {
  std::vector<Waypoint> waypoints;
  bool intact = false;  // every entry of a well-formed file was read
};

FileRead read_waypoints(const fs::path& file) {
  FileRead out;
  auto text = read_stored_file(file);
  if (!text) return out;
  auto doc = json::parse(*text);  // also refuses text that is not UTF-8
  if (!doc || !doc->is_object()) return out;
  auto list = doc->find("waypoints");
  if (list == doc->end() || !list->is_array()) return out;
  out.intact = true;
  for (const auto& entry : *list) {
    if (auto w = waypoint_from_json(entry)) {
      out.waypoints.push_back(std::move(*w));
    } else {
      out.intact = false;
    }
  }
  return out;
}

// Moves a damaged waypoints.json aside under a name no earlier copy uses.
std::expected<fs::path, std::string> set_aside(const fs::path& file, Clock& clock) {
  const std::string stem = file.filename().string() + ".bad-" + local_time_format(clock.unix_millis(), "%Y%m%d_%H%M%S");
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    fs::path target = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
    fs::rename(file, target, ec);
    if (ec) return std::unexpected(ec.message());
    return target;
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

std::vector<Waypoint> load_waypoints(const fs::path& roaming_dir) {
  return read_waypoints(waypoints_file(roaming_dir)).waypoints;
}

bool waypoints_file_intact(const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return true;
  return read_waypoints(file).intact;
}

std::expected<void, std::string> save_waypoints(const fs::path& roaming_dir, const std::vector<Waypoint>& waypoints,
                                                Clock& clock) {
  const fs::path file = waypoints_file(roaming_dir);
  if (!waypoints_file_intact(file)) {
    auto kept = set_aside(file, clock);
    if (!kept) return std::unexpected("keeping the unreadable waypoints.json failed: " + kept.error());
    VO_WARN(kTarget, "waypoints.json did not load whole; kept as {}", kept->filename().string());
  }
  json::Value list = json::Value::array();
  for (const auto& w : waypoints) list.push_back(waypoint_to_file_json(w));
  json::Value doc = json::Value::object();
  doc["version"] = 1;
  doc["waypoints"] = std::move(list);
  return write_json_atomic(file, doc);
}

void remove_waypoint_by_id(std::vector<Waypoint>& waypoints, std::string_view id) {
  std::erase_if(waypoints, [&](const Waypoint& w) { return w.id == id; });
}

}  // namespace vo::overlay
