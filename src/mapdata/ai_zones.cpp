/*
 * Turns the script text into map items: the text after the first '=' is parsed as a JSON array,
 * and each element becomes one item through zone_item. The reader is strict about the array itself
 * but lenient inside it, where a member that is absent or of the wrong type falls back to a
 * default.
 */
#include "src/mapdata/ai_zones.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace vo::mapdata {
namespace {

// The pointer refers into `v` and is valid only while `v` lives unchanged. Null also covers a
// value that is no object.
const json::Value* member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

const json::Value* number_member(const json::Value& v, const char* key) {
  const json::Value* m = member(v, key);
  return m && m->is_number() ? m : nullptr;
}

json::Value zone_item(const json::Value& zone) {
  std::vector<std::string> species;
  if (const json::Value* configs = member(zone, "configs"); configs && configs->is_array()) {
    for (const json::Value& config : *configs) {
      const json::Value* name = member(config, "name");
      if (name && name->is_string() && !name->get_ref<const std::string&>().empty())
        species.push_back(name->get<std::string>());
    }
  }
  // Sorting brings equal names together, which std::unique needs: "b", "a", "b" becomes "a", "b"
  // and the label "a, b".
  std::sort(species.begin(), species.end());
  species.erase(std::unique(species.begin(), species.end()), species.end());

  json::Value pairs = json::Value::array();
  if (const json::Value* points = member(zone, "points"); points && points->is_array()) {
    for (const json::Value& p : *points) {
      const json::Value* x = number_member(p, "x");
      const json::Value* y = number_member(p, "y");
      // The axes are swapped, because the document's x is the latitude: {"x": 1, "y": 2} becomes
      // [2, 1]. A point lacking either number is skipped and the others are kept.
      if (x && y) pairs.push_back(json::Value::array({y->get<double>(), x->get<double>()}));
    }
  }

  std::string label;
  if (!species.empty()) {
    for (size_t i = 0; i < species.size(); ++i) label += (i ? ", " : "") + species[i];
  } else if (const json::Value* l = member(zone, "label"); l && l->is_string()) {
    label = l->get<std::string>();
  }

  // Swapped like the outline. Each coordinate falls back to 0 on its own.
  double x = 0, y = 0;
  if (const json::Value* location = member(zone, "location"); location && location->is_object()) {
    if (const json::Value* ly = number_member(*location, "y")) x = ly->get<double>();
    if (const json::Value* lx = number_member(*location, "x")) y = lx->get<double>();
  }

  json::Value item = json::Value::object();
  item["label"] = std::move(label);
  // The shape must be chosen before the next line moves the pairs away.
  item["shape"] = pairs.empty() ? "point" : "polygon";
  item["points"] = std::move(pairs);
  json::Value names = json::Value::array();
  for (auto& s : species) names.push_back(std::move(s));
  item["species"] = std::move(names);
  item["x"] = x;
  item["y"] = y;
  return item;
}

}  // namespace

std::expected<Items, std::string> parse_ai_zones(std::string_view text) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::unexpected(std::string("no '=' in ai zones file"));
  // White space goes first, so that a ';' followed by a line break is at the end and can be
  // removed.
  std::string_view rest = core::trim_white_space(text.substr(eq + 1));
  while (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  auto parsed = json::parse(rest);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_array()) return std::unexpected(json::invalid_type(*parsed, "a sequence"));
  Items items;
  items.reserve(parsed->size());
  // An element that is no object still gives an item: an unlabelled point at 0, 0.
  for (const json::Value& zone : *parsed) items.push_back(zone_item(zone));
  return items;
}

}  // namespace vo::mapdata
