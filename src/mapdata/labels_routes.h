#pragma once
// Named places, migration routes and creature sightings: the quarlen site's map text
// ("data_1.txt", tab-separated) gives the water, region and landmark labels and the
// migration entries that complete the routes of "map-data.js"; the vornmaps sighting chunk
// gives the animal layer.
//
// A coordinate that reads as a number but is not finite after scaling (an "inf" field, a
// digit string too long for a double) drops its line or its item.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/mapdata/documents.h"
#include "src/mapdata/patterns.h"

namespace vo::mapdata {

// The label points of one kind ("water", "area" or "land"), in file order.
Items collect_text_labels(std::string_view text, std::string_view kind);
// One text-label match: a label point, or none (a name that begins with ":", a position that
// does not read).
std::optional<json::Value> parse_text_label(const Match& m);

// The circles and polygons of the migration block, in file order.
Items collect_migration_entries(std::string_view text);

// The entry being read inside the migration block: its kind ("line", "path" or "circle")
// and label; none before the first entry and after one is finished.
struct PendingEntry {
  std::string kind;
  std::string label;
};
// [x, y], or [x, y, r] for a circle.
using EntryPoint = std::vector<double>;
// Finishes the pending entry into at most one item appended to `out`; leaves no pending
// entry and no points.
void build_map_shapes(Items& out, std::optional<PendingEntry>& pending, std::vector<EntryPoint>& points);

// The route key: normalize_name_key of the label, less a final "mmz", then less a final "s".
std::string normalize_label_key(const json::Value& item);

// The routes of "map-data.js" in their order, then each entry of "data_1.txt" whose key none
// of those routes has.
Items merge_migration_zones(const Items& map_data_routes, const Items& text_entries);

// One sighting match: a point of one of the nine sighting creatures, or none.
std::optional<json::Value> parse_sighting(const Match& m);
// Every sighting item of the chunk, in order.
Items collect_sightings(std::string_view text);

}  // namespace vo::mapdata
