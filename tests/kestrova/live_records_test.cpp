/*
 * Feeds JSON text to the readers of live character and storage records, writes such records back
 * out, and checks the cache that keeps the latest of each. Two tables run through run_cases, which
 * compares success and part of the error message, while small helpers wrap each row's fragment in
 * an otherwise valid record. The later tests look at single values, at the exact text written and
 * at whether that text reads back to an equal record. No state is shared between tests, since each
 * one builds its own records and cache.
 */
#include "src/kestrova/live_records.h"

#include <gtest/gtest.h>

#include "src/kestrova/dino_cache.h"

namespace vo::kestrova {
namespace {

struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  // Looked at only when reading failed and this is not empty, so a text here on a row that expects
  // success has no effect.
  std::string error_has;  // part of the reader's message, when it matters
};

// The three flags a payload must have. Rows about a missing or malformed flag spell out their own
// object instead of using this.
constexpr const char* kFlags = R"("online":true,"inGame":true,"hasLiveDino":true)";

// The fragment goes straight after the last flag, so a non-empty one must start with its own
// comma. An empty one gives the smallest valid payload.
std::string payload(const std::string& more) { return std::string("{") + kFlags + more + "}"; }
std::string with_dino(const std::string& dino) { return payload(R"(,"dinosaur":)" + dino); }

// Uses EXPECT throughout so that one bad row does not hide the rows after it; the row's name in
// the message tells which one failed.
void run_cases(const std::vector<ReadCase>& cases, auto read) {
  for (const auto& c : cases) {
    auto got = read(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.name << (got ? "" : ": " + got.error());
    if (!got && !c.error_has.empty()) {
      EXPECT_NE(got.error().find(c.error_has), std::string::npos) << c.name << ": " << got.error();
    }
  }
}

TEST(LiveDinoPayloadReader, Table) {
  // Known keys are strict: names are case-sensitive, and a repeat fails even when the first value
  // was null. Unknown keys are skipped whatever they hold. Integer fields refuse fractions, so
  // elderStacks fails at 3.0 although the value is whole, passes at 4294967295 and fails one
  // higher. A record may also be an array of its fields in order, and then the length counts: 13
  // elements for a payload, 3 for nutrients.
  const std::vector<ReadCase> cases = {
      {"empty object", "{}", false, "missing field `online`"},
      {"flags only, all false", R"({"online":false,"inGame":false,"hasLiveDino":false})", true, ""},
      {"online and inGame missing", R"({"hasLiveDino":true})", false, "missing field `online`"},
      {"hasLiveDino missing", R"({"online":true,"inGame":true})", false, "missing field `hasLiveDino`"},
      {"online null", R"({"online":null,"inGame":true,"hasLiveDino":true})", false, "invalid type: null"},
      {"flag as text", R"({"online":"true","inGame":true,"hasLiveDino":true})", false, "invalid type: string"},
      {"capital Online is not listed", R"({"Online":true,"inGame":true,"hasLiveDino":true})", false,
       "missing field `online`"},
      {"second inGame", payload(R"(,"inGame":false)"), false, "duplicate field `inGame`"},
      {"name twice, first null", payload(R"(,"name":null,"name":"x")"), false, "duplicate field `name`"},
      {"unknown keys of any value", payload(R"(,"x":{"a":[1,{"b":{"c":[]}}]},"y":[1,2],"z":null)"), true, ""},
      {"lat integer", payload(R"(,"lat":12)"), true, ""},
      {"lat as text", payload(R"(,"lat":"12")"), false, "invalid type: string"},
      {"lastUpdate fraction", payload(R"(,"lastUpdate":1.5)"), false, "invalid type: floating point"},
      {"lastUpdate negative", payload(R"(,"lastUpdate":-1)"), false, "invalid value"},
      {"lastUpdate null", payload(R"(,"lastUpdate":null)"), true, ""},
      {"lastUpdate largest", payload(R"(,"lastUpdate":18446744073709551615)"), true, ""},
      {"lastUpdate with exponent", payload(R"(,"lastUpdate":1e3)"), false, "invalid type"},
      {"dinosaur null", payload(R"(,"dinosaur":null)"), true, ""},
      {"dinosaur empty", with_dino("{}"), true, ""},
      {"dinosaur as text", with_dino(R"("rex")"), false, "struct LiveDinosaur"},
      {"nested duplicate", with_dino(R"({"growth":0.5,"growth":0.6})"), false, "duplicate field `growth`"},
      {"elderStacks as 3.0", with_dino(R"({"elderStacks":3.0})"), false, "invalid type: floating point"},
      {"elderStacks -1", with_dino(R"({"elderStacks":-1})"), false, "invalid value"},
      {"elderStacks past u32", with_dino(R"({"elderStacks":4294967296})"), false, "invalid value"},
      {"elderStacks largest u32", with_dino(R"({"elderStacks":4294967295})"), true, ""},
      {"mutations empty", with_dino(R"({"mutations":[]})"), true, ""},
      {"mutations null", with_dino(R"({"mutations":null})"), true, ""},
      {"mutations with a number", with_dino(R"({"mutations":["a",1]})"), false, "invalid type: integer `1`"},
      {"mutations with a null", with_dino(R"({"mutations":["a",null]})"), false, "invalid type: null, expected a string"},
      {"location x and y", with_dino(R"({"location":{"x":1,"y":2}})"), true, ""},
      {"location only x", with_dino(R"({"location":{"x":1}})"), false, "missing field `y`"},
      {"location y and z", with_dino(R"({"location":{"y":1,"z":2}})"), false, "missing field `x`"},
      {"location capital X", with_dino(R"({"location":{"X":1,"y":2}})"), false, "missing field `x`"},
      {"primeData number, skin text", with_dino(R"({"primeData":7,"skin":"s"})"), true, ""},
      {"skin null", with_dino(R"({"skin":null})"), true, ""},
      {"repeated key inside skin", with_dino(R"({"skin":{"b":1,"a":2,"a":3}})"), true, ""},
      {"nutrients as array of 3", with_dino(R"({"nutrients":[1,2,3]})"), true, ""},
      {"nutrients as array of 2", with_dino(R"({"nutrients":[1,2]})"), false,
       "invalid length 2, expected struct LiveNutrients with 3 elements"},
      {"payload as short array", "[true,true,true]", false,
       "invalid length 3, expected struct LiveDinoPayload with 13 elements"},
      {"payload as full array", "[true,false,true,null,1,2,null,5,null,null,null,null,null]", true, ""},
      {"payload array with null flag", "[null,false,true,null,1,2,null,5,null,null,null,null,null]", false,
       "invalid type: null"},
      {"a number", "5", false, "struct LiveDinoPayload"},
      {"text after", payload("") + " x", false, ""},
      {"whitespace around", " \n" + payload("") + "\t ", true, ""},
      {"byte-order mark", "\xEF\xBB\xBF" + payload(""), false, ""},
  };
  run_cases(cases, parse_live_dino_payload);
}

TEST(LiveDinoPayloadReader, ValuesAreTakenAsGiven) {
  auto got = parse_live_dino_payload(with_dino(
      R"({"species":"Rex","gender":"female","growth":0.5,"elderStacks":4294967295,"mutations":["a","b"],)"
      R"("nutrients":{"carbValue":10,"lipidValue":null},"location":{"x":1.5,"y":-2},)"
      R"("skin":{"b":1,"a":2,"a":{"deep":1,"deep":2}},"primeData":{"cond1":true}})"));
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->dinosaur);
  // The two assertions above must come first, because this reference looks through both the result
  // and its optional dinosaur.
  const LiveDinosaur& d = *got->dinosaur;
  EXPECT_EQ(d.species, "Rex");
  EXPECT_EQ(d.elder_stacks, 4294967295u);
  EXPECT_EQ(d.mutations, (TextList{"a", "b"}));
  ASSERT_TRUE(d.nutrients);
  EXPECT_EQ(d.nutrients->carb_value, 10.0);
  // A null number inside nutrients reads as absent, while the nutrients record itself is still
  // present.
  EXPECT_FALSE(d.nutrients->lipid_value);
  ASSERT_TRUE(d.location);
  EXPECT_FALSE(d.location->z);
  // A repeated key of an any-JSON member holds its last value, at every depth, unmarked.
  ASSERT_TRUE(d.skin);
  // The input had b before a, but a is written first: an any-JSON member does not keep the order
  // of its keys.
  EXPECT_EQ(json::write(*d.skin), R"({"a":{"deep":2},"b":1})");
  EXPECT_EQ(json::write(*d.prime_data), R"({"cond1":true})");
}

TEST(LiveDinoPayloadReader, PositionalLiveCharacterMayLeaveOffPrimeData) {
  // Builds 31 nulls joined by commas, one for each field at index 0 to 30. The field left over is
  // primeData, at index 31.
  std::string nulls31;
  for (int i = 0; i < 31; ++i) nulls31 += (i ? ",null" : "null");
  EXPECT_TRUE(read_live_dinosaur(*json::parse_for_records("[" + nulls31 + "]")));
  EXPECT_TRUE(read_live_dinosaur(*json::parse_for_records("[" + nulls31 + ",{\"cond1\":true}]")));
  // Dropping the first five characters, "null,", leaves 30 nulls, one too few even without
  // primeData.
  auto short30 = read_live_dinosaur(*json::parse_for_records("[" + nulls31.substr(5) + "]"));
  ASSERT_FALSE(short30);
  // The message names the full length of 32, although 31 elements are accepted as well.
  EXPECT_EQ(short30.error(), "invalid length 30, expected struct LiveDinosaur with 32 elements");
}

TEST(StoragePayloadReader, Table) {
  // Holds the six counts but neither inGame nor slots, so that a row can leave out either of those
  // two. It ends without a comma, so what follows must bring one.
  const std::string counts = R"("capacity":4,"extraSlots":1,"membershipSlots":1,"baseSlots":2,"maxExtraSlots":3,)"
                             R"("slotCostTolv":100)";
  auto vault = [&](const std::string& more) { return "{" + counts + R"(,"inGame":false)" + more + "}"; };
  // The row with a negative capacity cuts counts at its first comma, which drops "capacity":4 and
  // keeps the rest, so -1 is the single bad value. An empty slots array is valid but a missing one
  // is not, and an error inside a slot's dinosaur fails the whole vault.
  const std::vector<ReadCase> cases = {
      {"no slots key", vault(""), false, "missing field `slots`"},
      {"empty slots", vault(R"(,"slots":[])"), true, ""},
      {"slot without its id", vault(R"(,"slots":[{"species":"Rex"}])"), false, "missing field `slot`"},
      {"slot with a bad dinosaur", vault(R"(,"slots":[{"slot":"1","dinosaur":{"mutations":[1]}}])"), false,
       "invalid type"},
      {"full slot", vault(R"(,"slots":[{"slot":"1","protected":true,"dinosaur":{"species":"Rex"}}])"), true, ""},
      {"capacity negative", "{" + std::string(R"("capacity":-1)") + counts.substr(counts.find(',')) +
                                R"(,"inGame":false,"slots":[]})",
       false, "invalid value"},
      {"inGame missing", "{" + counts + R"(,"slots":[]})", false, "missing field `inGame`"},
      {"slot as short array", vault(R"(,"slots":[["1"]])"), false,
       "invalid length 1, expected struct StorageSlot with 9 elements"},
      {"vault as short array", "[1,2,3]", false, "invalid length 3, expected struct StoragePayload with 12 elements"},
  };
  run_cases(cases, parse_storage_payload);
}

TEST(LiveRecordWriters, EveryKeyInOrderAndRoundTrip) {
  // A record with nothing set still writes all 13 keys, the absent ones as null, so a consumer can
  // count on each key being there.
  LiveDinoPayload bare;
  EXPECT_EQ(write_live_dino_payload(bare),
            R"({"online":false,"inGame":false,"hasLiveDino":false,"name":null,"lat":null,"long":null,"alt":null,)"
            R"("lastUpdate":null,"source":null,"modError":null,"dinosaur":null,"error":null,"message":null})");

  LiveDinoPayload full;
  full.online = true;
  full.in_game = true;
  full.has_live_dino = true;
  full.lat = 3;
  // This sum is not exactly 0.3 in binary floating point. The expected 0.30000000000000004 shows
  // that enough digits are written to read the same double back.
  full.long_ = 0.1 + 0.2;
  // JSON has no form for infinity, so this checks what the writer puts in its place.
  full.alt = std::numeric_limits<double>::infinity();
  // The largest unsigned 64-bit value. Passing it through a double on the way out or back would
  // change it, and the comparisons below would fail.
  full.last_update = 18446744073709551615ull;
  LiveDinosaur d;
  d.species = "Rex";
  d.growth = 0.5;
  d.elder_stacks = 7;
  d.mutations = TextList{"x"};
  d.nutrients = LiveNutrients{1, std::nullopt, 2.5};
  d.location = LiveLocation{1, 2, std::nullopt};
  d.skin = json::Value::parse(R"({"b":1,"a":[true]})");
  d.prime_data = json::Value(3);
  full.dinosaur = d;
  std::string text = write_live_dino_payload(full);
  // The whole number 3 is written as 3.0, so floating-point fields stay recognisable as such,
  // while lastUpdate is written as a plain integer.
  EXPECT_NE(text.find(R"("lat":3.0,"long":0.30000000000000004,"alt":null,"lastUpdate":18446744073709551615)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("nutrients":{"carbValue":1.0,"proteinValue":null,"lipidValue":2.5},)"
                      R"("location":{"x":1.0,"y":2.0,"z":null},"skin":{"a":[true],"b":1})"),
            std::string::npos)
      << text;
  auto back = parse_live_dino_payload(text);
  ASSERT_TRUE(back) << back.error();
  full.alt.reset();  // written as null, read back as absent
  EXPECT_EQ(*back, full);

  StoragePayload vault;
  vault.capacity = 4;
  // The same dinosaur goes into the vault, so its nested fields are written and read through the
  // storage path too.
  vault.slots.push_back(StorageSlot{.slot = "a", .protected_ = true, .dinosaur = d});
  std::string vtext = write_storage_payload(vault);
  // Checks just the opening keys and their order. The values further in are covered by the round
  // trip below.
  EXPECT_TRUE(vtext.starts_with(R"({"capacity":4,"extraSlots":0,"membershipSlots":0,"baseSlots":0,)"
                                R"("maxExtraSlots":0,"slotCostTolv":0,"slots":[{"slot":"a","classPath":null,)"))
      << vtext;
  auto vback = parse_storage_payload(vtext);
  ASSERT_TRUE(vback) << vback.error();
  EXPECT_EQ(*vback, vault);
}

// A key that is not listed gives the number of keys, one past the last valid index: 13 for the
// payload and 32 for the dinosaur. Callers must compare with that count before using the result as
// an index.
TEST(LiveRecordKeys, IndexOrNotListed) {
  EXPECT_EQ(live_dino_payload_key_index("online"), 0u);
  EXPECT_EQ(live_dino_payload_key_index("message"), 12u);
  EXPECT_EQ(live_dino_payload_key_index("Online"), 13u);
  EXPECT_EQ(live_dinosaur_key_index("species"), 0u);
  EXPECT_EQ(live_dinosaur_key_index("primeData"), 31u);
  EXPECT_EQ(live_dinosaur_key_index(""), 32u);
}

TEST(DinoCache, StateHoldsCopiesAndTheMomentOfTheCall) {
  DinoCache cache;
  // An empty cache gives null for both records, and the time is the argument of the call, not
  // something the cache remembers.
  EXPECT_EQ(encode_platform_dino_state(platform_dino_state(cache, 42)), R"({"live":null,"storage":null,"fetchedAtMs":42})");
  LiveDinoPayload live;
  live.in_game = true;
  replace_cached_live(live, cache);
  StoragePayload vault;
  vault.capacity = 2;
  replace_cached_storage(vault, cache);
  // Taken after both replacements. The records were stored without a time, and the 7 belongs to
  // this call alone.
  PlatformDinoState state = platform_dino_state(cache, 7);
  EXPECT_EQ(state.live, live);
  EXPECT_EQ(state.storage, vault);
  EXPECT_TRUE(encode_platform_dino_state(state).starts_with(R"({"live":{"online":false,"inGame":true,)"));
}

}  // namespace
}  // namespace vo::kestrova
