/*
 * Converts the platform's live and storage JSON into typed records and back. Parsing goes from
 * text through parse_document to a read function, which walks the members with a TableReader and
 * lets finish return either the record or the first failure; nested records and lists go through
 * the same readers, so one bad inner value fails the whole document. The order of the reader calls
 * is part of the format, because a record may also come as an array read by place. The writers set
 * the members in that same order and write an empty optional as null.
 */
#include "src/kestrova/live_records.h"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace vo::kestrova {
namespace {

using json::Value;
// The result type of the converters: the value or the text of its failure.
template <class T>
using Read = std::expected<T, std::string>;

// Same order as the calls in read_live_dino_payload; a member added to one must be added to the
// other at the same place.
constexpr std::array<std::string_view, 13> kPayloadKeys = {
    "online", "inGame", "hasLiveDino", "name", "lat", "long", "alt",
    "lastUpdate", "source", "modError", "dinosaur", "error", "message"};

// Same order as the calls in read_live_dinosaur, with primeData last because the array form may
// omit it.
constexpr std::array<std::string_view, 32> kDinosaurKeys = {
    "species", "classPath", "gender", "growth", "health", "stamina", "hunger", "thirst",
    "oxygen", "blood", "lockedDamage", "food", "waterLevel", "rottenValue", "isPrime", "primeElder",
    "elderStacks", "malnutrition", "mutations", "parentMutations", "elderMutationsA", "elderMutationsB",
    "unlockRequiredMutations", "nutrients", "location", "skin", "extended", "maxHealth", "maxStamina",
    "maxHunger", "maxThirst", "primeData"};

// Gives N for an unknown key, one past the last valid index: 13 for the payload table, 32 for the
// character table.
template <size_t N>
size_t key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (size_t i = 0; i < N; ++i)
    if (keys[i] == key) return i;
  return N;
}

// The members of one record in table order, from an object (by key) or from the positional
// array form (by place). Kind and duplicate failures are reported as the members are read;
// a missing required member only when nothing else failed, as an object is checked for its
// required keys once it is closed.
class TableReader {
 public:
  // `fields` members; an array may leave off the last `fields - fewest` of them.
  TableReader(const Value& v, std::string_view name, size_t fields, size_t fewest) {
    // After this either one of the two pointers is set or error_ is. The reader keeps a pointer to
    // the value, so the value must outlive it.
    if (v.is_object()) {
      object_ = &v;
    } else if (v.is_array()) {
      array_ = &v;
      // A character array may hold 31 or 32 elements; one of 30 fails with "invalid length 30,
      // expected struct LiveDinosaur with 32 elements". Objects get no such check, and their
      // unknown keys are ignored.
      if (v.size() < fewest || v.size() > fields)
        error_ = fmt::format("invalid length {}, expected {} with {} elements", v.size(), name, fields);
    } else {
      error_ = json::invalid_type(v, name);
    }
  }

  // A required member: absence is noted, and a present null goes to the converter like any other
  // value instead of counting as absent.
  template <class T, class Conv>
  void req(std::string_view key, T& out, Conv conv) {
    const Value* v = next(key);
    // Tested after next, which can itself set the error, so that a duplicate is not also noted as
    // missing.
    if (error_) return;
    if (!v) {
      // Only the first missing member in table order is kept. Reading goes on, since a later
      // member may still have a kind error that outranks it.
      if (!missing_) missing_ = fmt::format("missing field `{}`", key);
      return;
    }
    take(conv(*v), out);
  }

  // An optional member: absent and null both leave the output empty, so the two cannot be told
  // apart afterwards.
  template <class T, class Conv>
  void opt(std::string_view key, std::optional<T>& out, Conv conv) {
    const Value* v = next(key);
    if (error_ || !v || v->is_null()) return;
    // Converted into a temporary first, so a failed conversion leaves the optional empty and not
    // holding a default value.
    T value{};
    if (take(conv(*v), value)) out = std::move(value);
  }

  // For {"inGame":"x"} read as a payload, "online" is noted as missing first, yet the kind error
  // of "inGame" is what gets reported.
  std::optional<std::string> failure() const { return error_ ? error_ : missing_; }

 private:
  // The value of the next member: none when it is not there.
  const Value* next(std::string_view key) {
    // Advances on each call, whether or not the member is found, so every call stands for one
    // place in the array form. Skipping or reordering a call would shift all later members.
    size_t at = position_++;
    // Also guards the lookup below: with a value of the wrong kind both pointers are null.
    if (error_) return nullptr;
    // A place past the end counts as absent, which is how a 31-element character array leaves its
    // prime data empty.
    if (array_) return at < array_->size() ? &(*array_)[at] : nullptr;
    auto it = object_->find(std::string(key));
    if (it == object_->end()) return nullptr;
    // A repeated key is recognised by a marker member beside it. The check comes before any look
    // at the value, so a key given twice as null fails as well.
    if (object_->contains(std::string(json::kDuplicateMarker) + std::string(key))) {
      error_ = fmt::format("duplicate field `{}`", key);
      return nullptr;
    }
    return &*it;
  }
  template <class T, class U>
  bool take(Read<U> got, T& out) {
    if (!got) {
      // The first error stays; later ones never replace it.
      if (!error_) error_ = std::move(got.error());
      return false;
    }
    out = std::move(*got);
    return true;
  }

  const Value* object_ = nullptr;
  const Value* array_ = nullptr;
  // The place of the next member in table order; used only for arrays.
  size_t position_ = 0;
  // A wrong kind, wrong length or duplicate; once set, no further member is read.
  std::optional<std::string> error_;
  // The first absent required member, reported only when error_ is empty.
  std::optional<std::string> missing_;
};

Read<std::string> text(const Value& v) { return json::as_string(v); }
Read<double> real(const Value& v) { return json::as_f64(v); }
Read<bool> flag(const Value& v) { return json::as_bool(v); }
Read<uint64_t> count64(const Value& v) { return json::as_u64(v); }
// Integers from 0 to 4294967295. A number stored as a float, such as 3.0, is refused by kind; -1
// and 4294967296 are refused by value, with the number in the text.
Read<uint32_t> count32(const Value& v) {
  if (!v.is_number_integer()) return std::unexpected(json::invalid_type(v, "u32"));
  // The sign is tested before the unsigned read below, where a negative number would wrap to a
  // huge one. Unsigned values skip the signed read, so large ones are not taken for negative.
  if (!v.is_number_unsigned() && v.get<int64_t>() < 0)
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.get<int64_t>()));
  uint64_t u = v.get<uint64_t>();
  if (u > std::numeric_limits<uint32_t>::max())
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", u));
  return static_cast<uint32_t>(u);
}
// One element that is not a string fails the whole list; an empty array gives an empty list, which
// is distinct from an absent one.
Read<TextList> text_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  TextList out;
  out.reserve(v.size());
  for (const Value& item : v) {
    auto s = json::as_string(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}
// For members kept untyped. The duplicate markers are taken out here, so they do not turn up in
// the JSON written later.
Read<Value> any_json(const Value& v) { return json::without_duplicate_marks(v); }

template <class T>
Read<T> finish(const TableReader& r, T record) {
  // Must come after the last member is read, since a missing member is only final then; a partly
  // filled record is dropped on failure.
  if (auto failed = r.failure()) return std::unexpected(*failed);
  return record;
}

std::expected<Value, std::string> parse_document(std::string_view text) {
  // A byte-order mark is no JSON whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  return json::parse_for_records(text);
}


}  // namespace

size_t live_dino_payload_key_index(std::string_view key) { return key_index(kPayloadKeys, key); }
size_t live_dinosaur_key_index(std::string_view key) { return key_index(kDinosaurKeys, key); }

// All members are optional, so an empty object is a valid record with nothing in it, while the
// array form needs exactly three elements.
std::expected<LiveNutrients, std::string> read_live_nutrients(const Value& v) {
  TableReader r(v, "struct LiveNutrients", 3, 3);
  LiveNutrients n;
  r.opt("carbValue", n.carb_value, real);
  r.opt("proteinValue", n.protein_value, real);
  r.opt("lipidValue", n.lipid_value, real);
  return finish(r, std::move(n));
}

// A location needs both x and y: {"x":1} fails with "missing field `y`", and that text becomes the
// failure of the character holding it.
std::expected<LiveLocation, std::string> read_live_location(const Value& v) {
  TableReader r(v, "struct LiveLocation", 3, 3);
  LiveLocation l;
  r.req("x", l.x, real);
  r.req("y", l.y, real);
  r.opt("z", l.z, real);
  return finish(r, std::move(l));
}

std::expected<LiveDinosaur, std::string> read_live_dinosaur(const Value& v) {
  // The only table whose fewest differs from its field count: an array may stop before primeData.
  TableReader r(v, "struct LiveDinosaur", 32, 31);
  LiveDinosaur d;
  r.opt("species", d.species, text);
  r.opt("classPath", d.class_path, text);
  r.opt("gender", d.gender, text);
  r.opt("growth", d.growth, real);
  r.opt("health", d.health, real);
  r.opt("stamina", d.stamina, real);
  r.opt("hunger", d.hunger, real);
  r.opt("thirst", d.thirst, real);
  r.opt("oxygen", d.oxygen, real);
  r.opt("blood", d.blood, real);
  r.opt("lockedDamage", d.locked_damage, real);
  r.opt("food", d.food, real);
  r.opt("waterLevel", d.water_level, real);
  r.opt("rottenValue", d.rotten_value, real);
  r.opt("isPrime", d.is_prime, flag);
  r.opt("primeElder", d.prime_elder, flag);
  r.opt("elderStacks", d.elder_stacks, count32);
  r.opt("malnutrition", d.malnutrition, flag);
  r.opt("mutations", d.mutations, text_list);
  r.opt("parentMutations", d.parent_mutations, text_list);
  r.opt("elderMutationsA", d.elder_mutations_a, text_list);
  r.opt("elderMutationsB", d.elder_mutations_b, text_list);
  r.opt("unlockRequiredMutations", d.unlock_required_mutations, text_list);
  // A nested record is read by its own TableReader, so its places count from zero again; its
  // failure text comes up without the outer key.
  r.opt("nutrients", d.nutrients, read_live_nutrients);
  r.opt("location", d.location, read_live_location);
  r.opt("skin", d.skin, any_json);
  r.opt("extended", d.extended, flag);
  r.opt("maxHealth", d.max_health, real);
  r.opt("maxStamina", d.max_stamina, real);
  r.opt("maxHunger", d.max_hunger, real);
  r.opt("maxThirst", d.max_thirst, real);
  r.opt("primeData", d.prime_data, any_json);
  return finish(r, std::move(d));
}

// Only the three flags are required, so an answer without a character is still a good one.
std::expected<LiveDinoPayload, std::string> read_live_dino_payload(const Value& v) {
  TableReader r(v, "struct LiveDinoPayload", 13, 13);
  LiveDinoPayload p;
  r.req("online", p.online, flag);
  r.req("inGame", p.in_game, flag);
  r.req("hasLiveDino", p.has_live_dino, flag);
  r.opt("name", p.name, text);
  r.opt("lat", p.lat, real);
  r.opt("long", p.long_, real);
  r.opt("alt", p.alt, real);
  r.opt("lastUpdate", p.last_update, count64);
  r.opt("source", p.source, text);
  r.opt("modError", p.mod_error, text);
  r.opt("dinosaur", p.dinosaur, read_live_dinosaur);
  r.opt("error", p.error, text);
  r.opt("message", p.message, text);
  return finish(r, std::move(p));
}

// The slot name is the one required member; a slot without species or character is accepted.
std::expected<StorageSlot, std::string> read_storage_slot(const Value& v) {
  TableReader r(v, "struct StorageSlot", 9, 9);
  StorageSlot s;
  r.req("slot", s.slot, text);
  r.opt("classPath", s.class_path, text);
  r.opt("species", s.species, text);
  r.opt("growth", s.growth, real);
  r.opt("isFemale", s.is_female, flag);
  r.opt("isPrime", s.is_prime, flag);
  r.opt("label", s.label, text);
  r.opt("protected", s.protected_, flag);
  r.opt("dinosaur", s.dinosaur, read_live_dinosaur);
  return finish(r, std::move(s));
}

namespace {
// One unreadable slot fails the whole list, so a storage payload never comes back with slots
// silently left out.
Read<std::vector<StorageSlot>> slot_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<StorageSlot> out;
  out.reserve(v.size());
  for (const Value& item : v) {
    auto s = read_storage_slot(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}
}  // namespace

// The six counts, the slot list and the in-game flag are required. An empty slots array is
// accepted, a missing or null one is not.
std::expected<StoragePayload, std::string> read_storage_payload(const Value& v) {
  TableReader r(v, "struct StoragePayload", 12, 12);
  StoragePayload p;
  r.req("capacity", p.capacity, count32);
  r.req("extraSlots", p.extra_slots, count32);
  r.req("membershipSlots", p.membership_slots, count32);
  r.req("baseSlots", p.base_slots, count32);
  r.req("maxExtraSlots", p.max_extra_slots, count32);
  r.req("slotCostTolv", p.slot_cost_tolv, count32);
  r.req("slots", p.slots, slot_list);
  r.req("inGame", p.in_game, flag);
  r.opt("liveSpecies", p.live_species, text);
  r.opt("cached", p.cached, flag);
  r.opt("stale", p.stale, flag);
  r.opt("message", p.message, text);
  return finish(r, std::move(p));
}

// The failure is either the JSON reader's text or the record reader's, with nothing added to tell
// them apart.
std::expected<LiveDinoPayload, std::string> parse_live_dino_payload(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  return read_live_dino_payload(*doc);
}

std::expected<StoragePayload, std::string> parse_storage_payload(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  return read_storage_payload(*doc);
}

// A record with no values still gives an object of three nulls; a wholly absent one is made null
// by the caller.
json::Ordered live_nutrients_json(const LiveNutrients& n) {
  json::Ordered o = json::Ordered::object();
  o["carbValue"] = json::or_null(n.carb_value);
  o["proteinValue"] = json::or_null(n.protein_value);
  o["lipidValue"] = json::or_null(n.lipid_value);
  return o;
}

json::Ordered live_location_json(const LiveLocation& l) {
  json::Ordered o = json::Ordered::object();
  o["x"] = l.x;
  o["y"] = l.y;
  o["z"] = json::or_null(l.z);
  return o;
}

// Each of the 32 members is written even when empty, so the output has a fixed set of keys and
// passes the reader again.
json::Ordered live_dinosaur_json(const LiveDinosaur& d) {
  json::Ordered o = json::Ordered::object();
  o["species"] = json::or_null(d.species);
  o["classPath"] = json::or_null(d.class_path);
  o["gender"] = json::or_null(d.gender);
  o["growth"] = json::or_null(d.growth);
  o["health"] = json::or_null(d.health);
  o["stamina"] = json::or_null(d.stamina);
  o["hunger"] = json::or_null(d.hunger);
  o["thirst"] = json::or_null(d.thirst);
  o["oxygen"] = json::or_null(d.oxygen);
  o["blood"] = json::or_null(d.blood);
  o["lockedDamage"] = json::or_null(d.locked_damage);
  o["food"] = json::or_null(d.food);
  o["waterLevel"] = json::or_null(d.water_level);
  o["rottenValue"] = json::or_null(d.rotten_value);
  o["isPrime"] = json::or_null(d.is_prime);
  o["primeElder"] = json::or_null(d.prime_elder);
  o["elderStacks"] = json::or_null(d.elder_stacks);
  o["malnutrition"] = json::or_null(d.malnutrition);
  o["mutations"] = json::or_null(d.mutations);
  o["parentMutations"] = json::or_null(d.parent_mutations);
  o["elderMutationsA"] = json::or_null(d.elder_mutations_a);
  o["elderMutationsB"] = json::or_null(d.elder_mutations_b);
  o["unlockRequiredMutations"] = json::or_null(d.unlock_required_mutations);
  // The second argument converts a present record to JSON; an absent one becomes null without
  // calling it.
  o["nutrients"] = json::or_null(d.nutrients, live_nutrients_json);
  o["location"] = json::or_null(d.location, live_location_json);
  o["skin"] = json::or_null(d.skin);
  o["extended"] = json::or_null(d.extended);
  o["maxHealth"] = json::or_null(d.max_health);
  o["maxStamina"] = json::or_null(d.max_stamina);
  o["maxHunger"] = json::or_null(d.max_hunger);
  o["maxThirst"] = json::or_null(d.max_thirst);
  o["primeData"] = json::or_null(d.prime_data);
  return o;
}

// The flags are plain values and written directly; the others are optional and go through or_null.
json::Ordered live_dino_payload_json(const LiveDinoPayload& p) {
  json::Ordered o = json::Ordered::object();
  o["online"] = p.online;
  o["inGame"] = p.in_game;
  o["hasLiveDino"] = p.has_live_dino;
  o["name"] = json::or_null(p.name);
  o["lat"] = json::or_null(p.lat);
  o["long"] = json::or_null(p.long_);
  o["alt"] = json::or_null(p.alt);
  o["lastUpdate"] = json::or_null(p.last_update);
  o["source"] = json::or_null(p.source);
  o["modError"] = json::or_null(p.mod_error);
  o["dinosaur"] = json::or_null(p.dinosaur, live_dinosaur_json);
  o["error"] = json::or_null(p.error);
  o["message"] = json::or_null(p.message);
  return o;
}

// The slot's own species and growth are written beside the nested character's, with no attempt to
// reconcile the two.
json::Ordered storage_slot_json(const StorageSlot& s) {
  json::Ordered o = json::Ordered::object();
  o["slot"] = s.slot;
  o["classPath"] = json::or_null(s.class_path);
  o["species"] = json::or_null(s.species);
  o["growth"] = json::or_null(s.growth);
  o["isFemale"] = json::or_null(s.is_female);
  o["isPrime"] = json::or_null(s.is_prime);
  o["label"] = json::or_null(s.label);
  o["protected"] = json::or_null(s.protected_);
  o["dinosaur"] = json::or_null(s.dinosaur, live_dinosaur_json);
  return o;
}

json::Ordered storage_payload_json(const StoragePayload& p) {
  json::Ordered o = json::Ordered::object();
  o["capacity"] = p.capacity;
  o["extraSlots"] = p.extra_slots;
  o["membershipSlots"] = p.membership_slots;
  o["baseSlots"] = p.base_slots;
  o["maxExtraSlots"] = p.max_extra_slots;
  o["slotCostTolv"] = p.slot_cost_tolv;
  // Starting from an array value makes an empty vault come out as [] and not null, which slot_list
  // would refuse on reading.
  json::Ordered slots = json::Ordered::array();
  for (const StorageSlot& s : p.slots) slots.push_back(storage_slot_json(s));
  o["slots"] = std::move(slots);
  o["inGame"] = p.in_game;
  o["liveSpecies"] = json::or_null(p.live_species);
  o["cached"] = json::or_null(p.cached);
  o["stale"] = json::or_null(p.stale);
  o["message"] = json::or_null(p.message);
  return o;
}

std::string write_live_dino_payload(const LiveDinoPayload& p) { return json::write(live_dino_payload_json(p)); }
std::string write_storage_payload(const StoragePayload& p) { return json::write(storage_payload_json(p)); }

}  // namespace vo::kestrova
