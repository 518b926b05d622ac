#pragma once
// The platform's live-character and storage-vault documents: `LiveDinoPayload` with its
// `LiveDinosaur`, `LiveNutrients` and `LiveLocation`, and `StoragePayload` with its list of
// `StorageSlot`. The same records travel on inside the program (cached, returned by commands,
// emitted), so each has a strict reader and a writer.
//
// Readers: an object whose keys are matched byte for byte; a key that names no member is
// skipped with its whole value; a listed key given twice fails ("duplicate field `x`"), also
// when the first value was null; a required member missing or null fails ("missing field
// `x`", the first one in table order); a value of another kind fails ("invalid type: ...");
// counts take only non-negative integers written without fraction or exponent, within range.
// Optional members are absent when missing or null. A record may also come as an array of
// its values in table order, every member present (the live character may leave off its last
// member, `primeData`); a shorter array fails ("invalid length n, expected struct X with m
// elements"). Any failure fails the whole document.
//
// Members that hold any JSON value (`skin`, `primeData`) keep a repeated key's last value,
// as any JSON reader would; only the record keys themselves refuse repetition.
//
// Writers: every key in table order, absent members as null, numbers in their shortest
// round-trip form (non-finite as null), counts as plain integers.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"

namespace vo::kestrova {

struct LiveNutrients {
  std::optional<double> carb_value;
  std::optional<double> protein_value;
  std::optional<double> lipid_value;
  bool operator==(const LiveNutrients&) const = default;
};

struct LiveLocation {
  double x = 0;
  double y = 0;
  std::optional<double> z;
  bool operator==(const LiveLocation&) const = default;
};

using TextList = std::vector<std::string>;

struct LiveDinosaur {
  std::optional<std::string> species;
  std::optional<std::string> class_path;
  std::optional<std::string> gender;
  std::optional<double> growth;
  std::optional<double> health;
  std::optional<double> stamina;
  std::optional<double> hunger;
  std::optional<double> thirst;
  std::optional<double> oxygen;
  std::optional<double> blood;
  std::optional<double> locked_damage;
  std::optional<double> food;
  std::optional<double> water_level;
  std::optional<double> rotten_value;
  std::optional<bool> is_prime;
  std::optional<bool> prime_elder;
  std::optional<uint32_t> elder_stacks;
  std::optional<bool> malnutrition;
  std::optional<TextList> mutations;
  std::optional<TextList> parent_mutations;
  std::optional<TextList> elder_mutations_a;
  std::optional<TextList> elder_mutations_b;
  std::optional<TextList> unlock_required_mutations;
  std::optional<LiveNutrients> nutrients;
  std::optional<LiveLocation> location;
  std::optional<json::Value> skin;
  std::optional<bool> extended;
  std::optional<double> max_health;
  std::optional<double> max_stamina;
  std::optional<double> max_hunger;
  std::optional<double> max_thirst;
  std::optional<json::Value> prime_data;
  bool operator==(const LiveDinosaur&) const = default;
};

struct LiveDinoPayload {
  bool online = false;
  bool in_game = false;
  bool has_live_dino = false;
  std::optional<std::string> name;
  std::optional<double> lat;
  std::optional<double> long_;  // `long`
  std::optional<double> alt;
  std::optional<uint64_t> last_update;
  std::optional<std::string> source;
  std::optional<std::string> mod_error;
  std::optional<LiveDinosaur> dinosaur;
  std::optional<std::string> error;
  std::optional<std::string> message;
  bool operator==(const LiveDinoPayload&) const = default;
};

struct StorageSlot {
  std::string slot;
  std::optional<std::string> class_path;
  std::optional<std::string> species;
  std::optional<double> growth;
  std::optional<bool> is_female;
  std::optional<bool> is_prime;
  std::optional<std::string> label;
  std::optional<bool> protected_;  // `protected`
  std::optional<LiveDinosaur> dinosaur;
  bool operator==(const StorageSlot&) const = default;
};

struct StoragePayload {
  uint32_t capacity = 0;
  uint32_t extra_slots = 0;
  uint32_t membership_slots = 0;
  uint32_t base_slots = 0;
  uint32_t max_extra_slots = 0;
  uint32_t slot_cost_tolv = 0;
  std::vector<StorageSlot> slots;
  bool in_game = false;
  std::optional<std::string> live_species;
  std::optional<bool> cached;
  std::optional<bool> stale;
  std::optional<std::string> message;
  bool operator==(const StoragePayload&) const = default;
};

// The row of a key in the `LiveDinoPayload` table (0 `online` to 12 `message`), 13 when the
// key names no member; and the same for `LiveDinosaur` (0 `species` to 31 `primeData`, 32).
size_t live_dino_payload_key_index(std::string_view key);
size_t live_dinosaur_key_index(std::string_view key);

// A whole document: exactly one record with nothing but JSON whitespace around it.
std::expected<LiveDinoPayload, std::string> parse_live_dino_payload(std::string_view text);
std::expected<StoragePayload, std::string> parse_storage_payload(std::string_view text);

// One record out of a value parsed with json::parse_for_records.
std::expected<LiveDinoPayload, std::string> read_live_dino_payload(const json::Value& v);
std::expected<LiveDinosaur, std::string> read_live_dinosaur(const json::Value& v);
std::expected<LiveNutrients, std::string> read_live_nutrients(const json::Value& v);
std::expected<LiveLocation, std::string> read_live_location(const json::Value& v);
std::expected<StorageSlot, std::string> read_storage_slot(const json::Value& v);
std::expected<StoragePayload, std::string> read_storage_payload(const json::Value& v);

json::Ordered live_nutrients_json(const LiveNutrients& n);
json::Ordered live_location_json(const LiveLocation& l);
json::Ordered live_dinosaur_json(const LiveDinosaur& d);
json::Ordered live_dino_payload_json(const LiveDinoPayload& p);
json::Ordered storage_slot_json(const StorageSlot& s);
json::Ordered storage_payload_json(const StoragePayload& p);

std::string write_live_dino_payload(const LiveDinoPayload& p);
std::string write_storage_payload(const StoragePayload& p);

}  // namespace vo::kestrova
