/*
 * Turns a parsed JSON value into the typed overlay records by walking it from the root down. The
 * two public functions at the end give a root reader to `read_whole`, which starts it on a default
 * record; that reader goes through `record`, whose callback picks a member by key and passes the
 * value on to a scalar, optional, list or nested record reader. These readers share one shape, a
 * value in and an output reference to fill, so `optional` and `list` can take them as arguments.
 * The first failure returns straight up this chain and the half-filled record is dropped.
 */
#include "src/vornpilot/overlay_records.h"

#include <string_view>

namespace vo::vornpilot {
namespace {

using json::Value;
// A member read: nothing on success, the message on failure.
using Failure = std::optional<std::string>;

// Nothing further up adds a key or an index, so a wrong value deep in a list reports only what was
// met and what was expected.
Failure wrong(const Value& v, std::string_view expected) { return json::invalid_type(v, expected); }

// Kinds are not converted: a number in quotes is a string and fails. On failure `out` keeps its
// former value.
Failure real(const Value& v, double& out) {
  if (!v.is_number()) return wrong(v, kRealKindName);
  out = v.get<double>();
  return std::nullopt;
}
// The numbers 0 and 1 are not taken for false and true; they fail.
Failure flag(const Value& v, bool& out) {
  if (!v.is_boolean()) return wrong(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}
Failure text(const Value& v, std::string& out) {
  if (!v.is_string()) return wrong(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

// An optional member: null is absent, anything else must read.
template <class T, class Read>
Failure optional(const Value& v, std::optional<T>& out, Read read) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  // Read into a local first, so a failing read leaves `out` as it was instead of present but half
  // filled.
  T value{};
  if (Failure f = read(v, value)) return f;
  out = std::move(value);
  return std::nullopt;
}
Failure opt_real(const Value& v, std::optional<double>& out) { return optional(v, out, real); }
Failure opt_flag(const Value& v, std::optional<bool>& out) { return optional(v, out, flag); }
Failure opt_text(const Value& v, std::optional<std::string>& out) { return optional(v, out, text); }

// A list member is not optional: null is no array and fails, while a missing key leaves the
// record's empty vector. An empty array succeeds with no items.
template <class T, class Read>
Failure list(const Value& v, std::vector<T>& out, Read read) {
  if (!v.is_array()) return wrong(v, "a sequence");
  // Gathered aside and moved over at the end. For good, bad, good the second element ends the read
  // and `out` keeps its former contents.
  std::vector<T> items;
  for (const Value& element : v) {
    T item{};
    if (Failure f = read(element, item)) return f;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return std::nullopt;
}

// The object form of a record: members in the value's own (byte) order, each handed to
// `member`, which answers whether the key is listed and, if so, how its value read.
template <class Member>
Failure record(const Value& v, std::string_view expecting, Member member) {
  if (!v.is_object()) return wrong(v, expecting);
  for (const auto& [key, value] : v.items()) {
    // The callback returns nullopt both for a member that read well and for a key it does not
    // list, so the loop treats the two alike; only a message stops it.
    if (Failure f = member(std::string_view(key), value)) return f;
  }
  return std::nullopt;
}

// The "struct ..." string is part of the failure text, so changing it changes what callers
// receive. Here {"carb": 10} gives 10, 0 and 0, while {"carb": null} fails.
Failure nutrition(const Value& v, OverlayNutrition& out) {
  return record(v, "struct OverlayNutrition", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "carb") return real(m, out.carb);
    if (k == "protein") return real(m, out.protein);
    if (k == "lipid") return real(m, out.lipid);
    return std::nullopt;
  });
}

// Each coordinate is optional by itself: {"x": 1, "y": null} reads with x = 1 and the other three
// absent, so a present position does not promise a usable point.
Failure position(const Value& v, OverlayPosition& out) {
  return record(v, "struct OverlayPosition", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "x") return opt_real(m, out.x);
    if (k == "y") return opt_real(m, out.y);
    if (k == "z") return opt_real(m, out.z);
    if (k == "yaw") return opt_real(m, out.yaw);
    return std::nullopt;
  });
}

Failure quest(const Value& v, OverlayQuest& out) {
  return record(v, "struct OverlayQuest", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "name") return text(m, out.name);
    if (k == "done") return flag(m, out.done);
    return std::nullopt;
  });
}

Failure prime(const Value& v, OverlayPrime& out) {
  return record(v, "struct OverlayPrime", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "eligible") return flag(m, out.eligible);
    if (k == "elder") return flag(m, out.elder);
    // One quest that does not read fails the list, then this record, then the whole answer; there
    // are no partial quest lists.
    if (k == "quests") return list(m, out.quests, quest);
    return std::nullopt;
  });
}

Failure me(const Value& v, OverlayMe& out) {
  return record(v, "struct OverlayMe", [&](std::string_view k, const Value& m) -> Failure {
    // The one scalar here that is not optional: a missing key leaves it false, but null fails.
    if (k == "hasData") return flag(m, out.has_data);
    if (k == "steamId") return opt_text(m, out.steam_id);
    if (k == "name") return opt_text(m, out.name);
    if (k == "server") return opt_text(m, out.server);
    if (k == "online") return opt_flag(m, out.online);
    if (k == "species") return opt_text(m, out.species);
    if (k == "female") return opt_flag(m, out.female);
    if (k == "growth") return opt_real(m, out.growth);
    if (k == "health") return opt_real(m, out.health);
    if (k == "maxHealth") return opt_real(m, out.max_health);
    if (k == "hunger") return opt_real(m, out.hunger);
    if (k == "maxHunger") return opt_real(m, out.max_hunger);
    if (k == "thirst") return opt_real(m, out.thirst);
    if (k == "maxThirst") return opt_real(m, out.max_thirst);
    if (k == "stamina") return opt_real(m, out.stamina);
    if (k == "maxStamina") return opt_real(m, out.max_stamina);
    // A nested record starts from its defaults, so "nutrition": {} gives a present record of zeros
    // while null gives none. The same holds for the two members below.
    if (k == "nutrition") return optional(m, out.nutrition, nutrition);
    if (k == "position") return optional(m, out.position, position);
    if (k == "prime") return optional(m, out.prime, prime);
    return std::nullopt;
  });
}

Failure cal_point(const Value& v, OverlayCalPoint& out) {
  return record(v, "struct OverlayCalPoint", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "u") return real(m, out.u);
    if (k == "v") return real(m, out.v);
    if (k == "worldX") return real(m, out.world_x);
    if (k == "worldY") return real(m, out.world_y);
    return std::nullopt;
  });
}

// Both points are plain members: if "b" is missing it stays at four zeros, and the result does not
// show that it was left out.
Failure calibration(const Value& v, OverlayCalibration& out) {
  return record(v, "struct OverlayCalibration", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "a") return cal_point(m, out.a);
    if (k == "b") return cal_point(m, out.b);
    return std::nullopt;
  });
}

Failure point(const Value& v, OverlayPoint& out) {
  return record(v, "struct OverlayPoint", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "x") return real(m, out.x);
    if (k == "y") return real(m, out.y);
    return std::nullopt;
  });
}

Failure poi(const Value& v, OverlayPoi& out) {
  return record(v, "struct OverlayPoi", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "id") return opt_text(m, out.id);
    if (k == "name") return opt_text(m, out.name);
    if (k == "categoryId") return opt_text(m, out.category_id);
    if (k == "color") return opt_text(m, out.color);
    if (k == "shape") return opt_text(m, out.shape);
    if (k == "size") return opt_real(m, out.size);
    // Coordinates of a point default to 0, so "points": [{"x": 3}] gives the single point (3, 0).
    if (k == "points") return list(m, out.points, point);
    return std::nullopt;
  });
}

Failure category(const Value& v, OverlayCategory& out) {
  return record(v, "struct OverlayCategory", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "id") return opt_text(m, out.id);
    if (k == "name") return opt_text(m, out.name);
    if (k == "color") return opt_text(m, out.color);
    return std::nullopt;
  });
}

// The order of these tests does not decide which failure is reported; the order of the keys in the
// value does. With both "pois" and "categories" wrong, the message is about "categories".
Failure map(const Value& v, OverlayMap& out) {
  return record(v, "struct OverlayMap", [&](std::string_view k, const Value& m) -> Failure {
    if (k == "liveMapEnabled") return opt_flag(m, out.live_map_enabled);
    if (k == "allowed") return opt_flag(m, out.allowed);
    if (k == "calibration") return optional(m, out.calibration, calibration);
    if (k == "pois") return list(m, out.pois, poi);
    if (k == "categories") return list(m, out.categories, category);
    return std::nullopt;
  });
}

// T appears only in the result, so callers must name it. The value-initialised record supplies the
// defaults for keys the object lacks.
template <class T, class Read>
std::expected<T, std::string> read_whole(const Value& v, Read read) {
  T out{};
  if (Failure f = read(v, out)) return std::unexpected(std::move(*f));
  return out;
}

}  // namespace

// The root itself is not optional: null, an array or a string fails, with the record's struct name
// as the expected kind.
std::expected<OverlayMe, std::string> read_overlay_me(const json::Value& value) {
  return read_whole<OverlayMe>(value, me);
}

std::expected<OverlayMap, std::string> read_overlay_map(const json::Value& value) {
  return read_whole<OverlayMap>(value, map);
}

}  // namespace vo::vornpilot
