/*
 * Turns the text of the cached site files into map items: text labels, animal sightings and the
 * migration shapes of a tab-separated listing. Labels and sightings come from pattern matches,
 * each converted on its own and dropped if it does not read. The migration listing is read line by
 * line: a heading opens an entry, coordinate lines gather under it, and the next heading or the
 * end turns them into a circle or polygon. Those shapes are then merged with routes from another
 * source by a simplified label.
 */
#include "src/mapdata/labels_routes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "core/name_key.h"
#include "core/text.h"
#include "src/mapdata/number.h"
#include "src/mapdata/patterns.h"

namespace vo::mapdata {
namespace {

// Compared exactly, including case; sightings of other creatures are dropped.
constexpr std::array<std::string_view, 9> kSightingCreatures = {"Boar", "Crab",  "Deer",   "Frog",   "Goat",
                                                                 "Teno", "Bunny", "Turtle", "Chicken"};

std::optional<double> read_field(std::string_view field) { return parse_number(core::trim_white_space(field)); }

// The field after the second tab, up to the third tab or the end; empty with fewer tabs.
std::string_view third_field(std::string_view line) {
  size_t first = line.find('\t');
  if (first == std::string_view::npos) return {};
  size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return {};
  std::string_view rest = line.substr(second + 1);
  // With no third tab, find gives npos and substr takes the rest of the line.
  return rest.substr(0, rest.find('\t'));
}

// Cuts at the last colon: "North: Ridge: 12" becomes "North: Ridge". The result may be empty,
// which the caller takes as no entry.
std::string entry_label(std::string_view line) {
  std::string_view label = core::trim_white_space(third_field(line));
  if (size_t colon = label.rfind(':'); colon != std::string_view::npos)
    label = core::trim_white_space(label.substr(0, colon));
  return std::string(label);
}

// A coordinate line of the pending entry, or none when it does not read.
std::optional<EntryPoint> read_coordinate_line(std::string_view line, bool circle) {
  // "12.5,-3,2" gives 12500 and -3000, plus a radius of 2 for a circle. The radius stays unscaled
  // here; build_map_shapes converts it.
  size_t c1 = line.find(',');
  if (c1 == std::string_view::npos) return std::nullopt;
  auto x = read_field(line.substr(0, c1));
  if (!x) return std::nullopt;
  std::string_view after = line.substr(c1 + 1);
  size_t c2 = after.find(',');
  auto y = read_field(after.substr(0, c2));
  if (!y) return std::nullopt;
  EntryPoint p{*x * 1000.0, *y * 1000.0};
  // Scaling by 1000 can overflow a very large number, so the check comes after it.
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  if (circle) {
    double r = 0;
    if (c2 != std::string_view::npos) {
      std::string_view third = after.substr(c2 + 1);
      if (auto v = read_field(third.substr(0, third.find(','))); v && std::isfinite(*v)) r = *v;
    }
    // A circle point always gets its third value, 0 if missing or unreadable, because
    // build_map_shapes reads c[2] unchecked.
    p.push_back(r);
  }
  return p;
}

}  // namespace

// The match must come from text_label_re, whose group numbers are used here.
std::optional<json::Value> parse_text_label(const Match& m) {
  const TextLabelPattern& p = text_label_re();
  std::string_view name = core::trim_white_space(m.group(p.name));
  if (name.starts_with(':')) return std::nullopt;
  auto x = parse_number(m.group(p.x));
  auto y = parse_number(m.group(p.y));
  if (!x || !y) return std::nullopt;
  double wx = *x * 1000.0, wy = *y * 1000.0;
  if (!std::isfinite(wx) || !std::isfinite(wy)) return std::nullopt;
  return point_item(std::string(name), wx, wy);
}

Items collect_text_labels(std::string_view text, std::string_view kind) {
  Items items;
  const TextLabelPattern& p = text_label_re();
  scan(p.re, text, [&](const Match& m) {
    // Other kinds are passed over, and true keeps the scan going to the end of the text.
    if (m.group(p.kind) == kind) {
      if (auto item = parse_text_label(m)) items.push_back(std::move(*item));
    }
    return true;
  });
  return items;
}

// Finishes the open entry, if it yields a shape, and always clears both the entry and its points,
// so no point can slip into the next one.
void build_map_shapes(Items& out, std::optional<PendingEntry>& pending, std::vector<EntryPoint>& points) {
  if (pending) {
    if (pending->kind == "circle") {
      if (!points.empty()) {
        const EntryPoint& c = points.front();
        // One unit is 1000 cm, or 10 m, so a radius of 2 becomes 20 m. A radius of 0 draws
        // nothing.
        double radius_m = c[2] * 10.0;
        if (radius_m > 0) out.push_back(circle_item(pending->label, radius_m, c[0], c[1]));
      }
    } else {
      // A closing point equal to the first is removed: A, B, C, A leaves three corners, while A,
      // B, A leaves two and gives no polygon.
      if (points.size() >= 2 && points.back()[0] == points.front()[0] && points.back()[1] == points.front()[1])
        points.pop_back();
      if (points.size() >= 3) {
        std::vector<std::pair<double, double>> pairs;
        pairs.reserve(points.size());
        for (const EntryPoint& p : points) pairs.emplace_back(p[0], p[1]);
        out.push_back(polygon_item(pending->label, pairs));
      }
    }
  }
  points.clear();
  pending.reset();
}

Items collect_migration_entries(std::string_view text) {
  const std::string begin_line = "dir\tMigration";
  const std::string end_line = "dirEnd\tMigration";
  Items out;
  std::optional<PendingEntry> pending;
  std::vector<EntryPoint> points;
  bool inside = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // Without this, files with CRLF line ends would never match the begin and end lines, which are
    // compared whole.
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line == begin_line) {
      inside = true;
      continue;
    }
    if (line == end_line) {
      // The last entry has no heading after it, so it is finished here; the rest of the text is
      // not read.
      build_map_shapes(out, pending, points);
      return out;
    }
    if (!inside || line.starts_with('#') || core::trim_white_space(line).empty()) continue;
    std::string_view head = line.substr(0, line.find('\t'));
    if (head == "line" || head == "path" || head == "circle") {
      // The previous entry must be finished before `pending` is replaced. A heading without a
      // label leaves it empty, and the coordinate lines below are then ignored.
      build_map_shapes(out, pending, points);
      std::string label = entry_label(line);
      if (!label.empty()) pending = PendingEntry{std::string(head), std::move(label)};
      continue;
    }
    // Any other folder line closes the open entry but does not leave the section.
    if (head.size() >= 3 && head.starts_with("dir")) {
      build_map_shapes(out, pending, points);
      continue;
    }
    if (!pending) continue;
    // An unreadable line is skipped and the entry goes on with the next.
    if (auto p = read_coordinate_line(line, pending->kind == "circle")) points.push_back(std::move(*p));
  }
  // Reached when the text stops without an end line; the open entry is still kept.
  build_map_shapes(out, pending, points);
  return out;
}

std::string normalize_label_key(const json::Value& item) {
  std::string key;
  if (item.is_object()) {
    auto it = item.find("label");
    if (it != item.end() && it->is_string()) core::normalize_name_key(it->get_ref<const std::string&>(), key);
  }
  // The order matters: "deersmmz" loses "mmz", then "s", and matches "deer".
  if (key.ends_with("mmz")) key.resize(key.size() - 3);
  if (key.ends_with('s')) key.pop_back();
  return key;
}

Items merge_migration_zones(const Items& map_data_routes, const Items& text_entries) {
  Items result = map_data_routes;
  std::set<std::string> known;
  for (const json::Value& item : map_data_routes) known.insert(normalize_label_key(item));
  for (const json::Value& item : text_entries) {
    // Map data wins over a text entry of the same key. Keys of added entries are not recorded, so
    // several text entries sharing a key all stay.
    if (!known.contains(normalize_label_key(item))) result.push_back(item);
  }
  return result;
}

std::optional<json::Value> parse_sighting(const Match& m) {
  const SightingPattern& p = sighting_re();
  std::string_view info = m.group(p.info);
  if (std::find(kSightingCreatures.begin(), kSightingCreatures.end(), info) == kSightingCreatures.end())
    return std::nullopt;
  auto lat = parse_number(m.group(p.lat));
  auto lng = parse_number(m.group(p.lng));
  if (!lat || !lng) return std::nullopt;
  // Latitude changes sign, longitude does not: 2.5 and 1.2 give x -2500 and y 1200.
  double x = *lat * -1000.0, y = *lng * 1000.0;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return point_item(std::string(info), x, y);
}

// Can return fewer items than count_sightings counts, since that counts raw matches of any
// creature.
Items collect_sightings(std::string_view text) {
  Items items;
  scan(sighting_re().re, text, [&](const Match& m) {
    if (auto item = parse_sighting(m)) items.push_back(std::move(*item));
    return true;
  });
  return items;
}

}  // namespace vo::mapdata
