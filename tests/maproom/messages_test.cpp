/*
 * Feeds server messages as raw text to handle_room_message and checks the room state and the
 * events that follow. The fixture first puts the room in a known state with one player, three
 * marks, a note, a line, an owner and a pending room, so a test can tell fields that were cleared
 * from fields left alone. Most checks go through apply(), which handles one message and returns a
 * snapshot; fields outside the public state are read through with_shared. State builds up over
 * several messages within a test, so their order matters.
 */
#include "src/maproom/messages.h"

#include <gtest/gtest.h>

#include "tests/maproom/room_fixture.h"

namespace vo::maproom {
namespace {

using test::RoomWorld;

// Starts every test inside room AB12CD as player "me".
struct Fixture : ::testing::Test {
  RoomWorld w;
  void SetUp() override {
    w.enter_room("AB12CD", "me");
    with_shared(*w.room, [](MaproomShared& s) {
      s.pendingRoom = "AB12CD";
      s.pub.status = "joining";
      s.pub.players = {{.id = "me", .name = "Me", .color = "#ffffff", .px = 1, .py = 2}};
      // The marks differ by origin: m1 belongs to p2, m2 to the own player and m3 to a saved
      // profile. The clear actions in ItemActions depend on this mix.
      s.pub.marks = {{.id = "m1", .playerId = "p2"}, {.id = "m2", .playerId = "me"}, {.id = "m3", .profileId = "x"}};
      s.pub.notes = {{.id = "n1"}};
      s.pub.lines = {{.id = "l1", .points = {{0, 0}, {1, 1}}}};
      s.pub.ownerDiscordId = "owner";
      s.pub.allowSavedOverlays = true;
    });
  }
  // Handling finishes before the snapshot is taken, and the snapshot is a separate value, so later
  // messages do not alter it.
  MaproomState apply(std::string_view text) {
    handle_room_message(*w.room, text);
    return room_state_snapshot(*w.room);
  }
};

struct ErrorCase {
  std::string message;
  std::string stored;
  // True when the error also takes the player out of the room.
  bool leaves;
};

TEST_F(Fixture, EveryErrorCodeStoresItsText) {
  // A missing or non-string code is stored as "ERROR", and an unknown code such as RATE_LIMITED is
  // stored as it came. Only ROOM_FULL and ROOM_NOT_FOUND end the stay in the room.
  const std::vector<ErrorCase> cases = {
      {R"({"type":"error"})", "ERROR", false},
      {R"({"type":"error","code":5})", "ERROR", false},
      {R"({"type":"error","code":"ROOM_FULL"})", "La sala está llena.", true},
      {R"({"type":"error","code":"ROOM_NOT_FOUND"})", "Sala no encontrada. Pide el código otra vez.", true},
      {R"({"type":"error","code":"NOT_OWNER"})", "Solo el creador de la sala puede cambiar ese ajuste.", false},
      {R"({"type":"error","code":"OVERLAYS_LOCKED"})", "El creador bloqueó los perfiles guardados en esta sala.",
       false},
      {R"({"type":"error","code":"PROFILE_NOT_FOUND"})", "No se encontró el perfil guardado.", false},
      {R"({"type":"error","code":"RATE_LIMITED"})", "RATE_LIMITED", false},
  };
  for (const auto& c : cases) {
    // Called again by hand because a leaving case empties the state; without it, the case after
    // ROOM_FULL would start with no room, marks or players.
    SetUp();
    auto st = apply(c.message);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(st.error, c.stored);
    // Leaving the room is not a disconnect: the connection flag stays set in both kinds of case.
    EXPECT_TRUE(st.connected);
    EXPECT_EQ(st.room.has_value(), !c.leaves);
    EXPECT_EQ(st.marks.empty(), c.leaves);
    EXPECT_EQ(st.players.empty(), c.leaves);
    EXPECT_EQ(st.playerId.has_value(), !c.leaves);
    EXPECT_EQ(st.status.has_value(), !c.leaves);
    // The owner survives even when the room is left.
    EXPECT_EQ(st.ownerDiscordId, "owner");
    bool pending = false;
    // pendingRoom is not part of the public state in the snapshot, so it has to be read from the
    // shared record.
    with_shared(*w.room, [&](MaproomShared& s) { pending = s.pendingRoom.has_value(); });
    EXPECT_EQ(pending, !c.leaves);
  }
}

TEST_F(Fixture, RoomExpiredLeavesTheRoomAndKeepsStatus) {
  auto st = apply(R"({"type":"room_expired"})");
  EXPECT_EQ(st.error, "La sala expiró.");
  EXPECT_FALSE(st.room);
  // Unlike the leaving error codes, expiry does not clear the status.
  EXPECT_EQ(st.status, "joining");
  EXPECT_TRUE(st.marks.empty());
  EXPECT_TRUE(st.connected);
}

TEST_F(Fixture, JoinedReplacesTheRoom) {
  // Three players are sent and two are kept: "playerId" serves as an id for p8, while the entry
  // whose id is the number 5 is dropped.
  auto st = apply(R"({"type":"joined","room":"ZZ99ZZ","playerId":"p7","players":[
      {"id":"p7","name":"Ana","color":"#00ff00","lat":0,"long":0,"dinosaur":"Rex","lastUpdate":12},
      {"playerId":"p8"},{"id":5,"name":"dropped"}],
      "marks":[{"id":"k","lat":1,"long":2}],"notes":[{"id":"n","lat":1,"long":2}],
      "lines":[{"id":"l","points":[{"lat":0,"long":0},{"lat":1,"long":1}]}]})");
  EXPECT_EQ(st.room, "ZZ99ZZ");
  EXPECT_EQ(st.playerId, "p7");
  EXPECT_FALSE(st.status);
  EXPECT_FALSE(st.error);
  // The message names no owner, so the seeded one is cleared rather than kept.
  EXPECT_FALSE(st.ownerDiscordId);
  EXPECT_TRUE(st.allowSavedOverlays);
  ASSERT_EQ(st.players.size(), 2u);
  EXPECT_EQ(st.players[0].name, "Ana");
  EXPECT_EQ(st.players[0].dinosaur, "Rex");
  EXPECT_EQ(st.players[1].id, "p8");
  // A player without a name shows as "?", and without coordinates it has no pixel position.
  EXPECT_EQ(st.players[1].name, "?");
  EXPECT_FALSE(st.players[1].px);
  ASSERT_EQ(st.marks.size(), 1u);
  EXPECT_EQ(st.notes.size(), 1u);
  EXPECT_EQ(st.lines.size(), 1u);
}

TEST_F(Fixture, JoinedKeepsOnePlayerPerIdTheRepeatUpdatingItInPlace) {
  auto st = apply(R"({"type":"joined","room":"ZZ99ZZ","playerId":"p7","players":[
      {"id":"p7","name":"Ana"},{"id":"p8","name":"Bo"},{"id":"p7","name":"Ana again","dinosaur":"Rex"},
      {"playerId":"p8","name":"Bo again"}]})");
  // Four entries collapse to two. Each player keeps the place of its first entry and takes the
  // values of its last, and p8 is matched although its repeat uses "playerId".
  ASSERT_EQ(st.players.size(), 2u);
  EXPECT_EQ(st.players[0].id, "p7");
  EXPECT_EQ(st.players[0].name, "Ana again");
  EXPECT_EQ(st.players[0].dinosaur, "Rex");
  EXPECT_EQ(st.players[1].id, "p8");
  EXPECT_EQ(st.players[1].name, "Bo again");
}

TEST_F(Fixture, JoinedWithoutRoomFallsBackToPendingThenKeepsTheOld) {
  with_shared(*w.room, [](MaproomShared& s) { s.pendingRoom = "ABC123"; });
  // With no room in the message, the pending code ABC123 wins over the current room AB12CD.
  EXPECT_EQ(apply(R"({"type":"joined","allowSavedOverlays":false})").room, "ABC123");
  EXPECT_FALSE(room_state_snapshot(*w.room).allowSavedOverlays);
  with_shared(*w.room, [](MaproomShared& s) { s.pendingRoom.reset(); s.pub.room = "OLD111"; });
  // "created" is handled like "joined"; with neither a room in the message nor a pending code, the
  // old room stays.
  EXPECT_EQ(apply(R"({"type":"created"})").room, "OLD111");
}

TEST_F(Fixture, JoinedWithoutPlayersAddsTheOwnPlayer) {
  auto st = apply(R"({"type":"joined","room":"R00001","playerId":"p1","players":[],"lat":0,"long":0})");
  // The empty list is filled with the own player, made from the message's top-level members: lat
  // and long give it a position, and the missing name becomes "?".
  ASSERT_EQ(st.players.size(), 1u);
  EXPECT_EQ(st.players[0].id, "p1");
  EXPECT_EQ(st.players[0].name, "?");
  EXPECT_TRUE(st.players[0].px);
}

TEST_F(Fixture, UpdateChangesOnlyWhatItNames) {
  auto st = apply(R"({"type":"update","playerId":"me","dinosaur":"Raptor","lastUpdate":99})");
  EXPECT_EQ(st.players[0].px, 1);  // neither lat nor long: position kept
  EXPECT_EQ(st.players[0].dinosaur, "Raptor");
  EXPECT_EQ(st.players[0].lastUpdate, 99);
  // Naming just one coordinate is enough to replace the position, and since null does not convert,
  // the player ends up with none.
  st = apply(R"({"type":"update","playerId":"me","lat":null})");
  EXPECT_FALSE(st.players[0].px);
  EXPECT_EQ(st.players[0].dinosaur, "Raptor");
  // A dinosaur of the wrong type counts as named, so it clears the value instead of leaving it.
  st = apply(R"({"type":"update","playerId":"me","lat":0,"long":0,"dinosaur":3})");
  EXPECT_TRUE(st.players[0].px);
  EXPECT_FALSE(st.players[0].dinosaur);
  EXPECT_EQ(st.players[0].name, "Me");
  size_t before = w.events().size();
  apply(R"({"type":"update","playerId":"nobody","lat":0,"long":0})");
  EXPECT_EQ(w.events().size(), before + 1);  // still announced
}

TEST_F(Fixture, PlayerJoinedLeftAndColour) {
  auto st = apply(R"({"type":"player_joined","playerId":"p2","name":"Bo"})");
  ASSERT_EQ(st.players.size(), 2u);
  EXPECT_EQ(st.players[1].id, "p2");
  // A second join with the same id updates the player in place instead of adding another.
  st = apply(R"({"type":"player_joined","playerId":"p2","name":"Bo2"})");
  ASSERT_EQ(st.players.size(), 2u);
  EXPECT_EQ(st.players[1].name, "Bo2");
  st = apply(R"({"type":"color_changed","playerId":"p2","color":"#123456"})");
  EXPECT_EQ(st.players[1].color, "#123456");
  // A colour change without a colour removes the stored one.
  st = apply(R"({"type":"color_changed","playerId":"p2"})");
  EXPECT_FALSE(st.players[1].color);
  st = apply(R"({"type":"player_left","playerId":"p2"})");
  EXPECT_EQ(st.players.size(), 1u);
}

TEST_F(Fixture, RoomSettingsReplacesBoth) {
  // Both settings are replaced as a pair: the absent owner is cleared, and a flag that is not a
  // boolean reads as true.
  auto st = apply(R"({"type":"room_settings","allowSavedOverlays":"yes"})");
  EXPECT_FALSE(st.ownerDiscordId);
  EXPECT_TRUE(st.allowSavedOverlays);
  st = apply(R"({"type":"room_settings","ownerDiscordId":"o2","allowSavedOverlays":false})");
  EXPECT_EQ(st.ownerDiscordId, "o2");
  EXPECT_FALSE(st.allowSavedOverlays);
}

TEST_F(Fixture, ItemActions) {
  // With a playerId, clear removes that player's marks only: m1 goes, m2 and m3 stay.
  auto st = apply(R"({"type":"mark","action":"clear","playerId":"p2"})");
  ASSERT_EQ(st.marks.size(), 2u);
  EXPECT_EQ(st.marks[0].id, "m2");
  // Without a playerId, clear takes m2 but spares m3, which came from a saved profile.
  st = apply(R"({"type":"mark","action":"clear"})");
  ASSERT_EQ(st.marks.size(), 1u);
  EXPECT_EQ(st.marks[0].id, "m3");
  st = apply(R"({"type":"note","action":"remove","id":"n1"})");
  EXPECT_TRUE(st.notes.empty());
  // The id m3 exists already, so the mark is replaced whole: the count stays at one and the old
  // profileId is gone. The owner name falls back to profileName.
  st = apply(R"({"type":"mark","action":"add","mark":{"id":"m3","profileName":"P"}})");
  ASSERT_EQ(st.marks.size(), 1u);
  EXPECT_EQ(st.marks[0].ownerName, "P");
  EXPECT_FALSE(st.marks[0].profileId);
  PixelPos origin = room_world_to_pixel(*w.room, 0, 0);
  // A mark without lat and long is placed at world position 0, 0, unlike a note, which is refused
  // below.
  EXPECT_DOUBLE_EQ(st.marks[0].px, origin.px);
  // An ownerName that is present but null blocks the fallback to profileName.
  st = apply(R"({"type":"mark","action":"add","mark":{"id":"m4","ownerName":null,"profileName":"P"}})");
  EXPECT_FALSE(st.marks[1].ownerName);
  st = apply(R"({"type":"note","action":"add","note":{"id":"nx","text":"t"}})");
  EXPECT_TRUE(st.notes.empty());  // a note needs its position
  // Points without lat do not convert, so none of the two is left for a line.
  st = apply(R"({"type":"line","action":"add","line":{"id":"lx","points":[{"long":1},{"long":2}]}})");
  EXPECT_EQ(st.lines.size(), 1u);
  // One point that converts is not a line either.
  st = apply(R"({"type":"line","action":"add","line":{"id":"l1p","points":[{"lat":1,"long":1},{"lat":"x","long":2}]}})");
  EXPECT_EQ(st.lines.size(), 1u);
  // The bad entry "x" is skipped, and the two points left are just enough for a line.
  st = apply(R"({"type":"line","action":"add","line":{"id":"ly","points":[{"lat":1,"long":1},"x",{"lat":2,"long":2}]}})");
  ASSERT_EQ(st.lines.size(), 2u);
  EXPECT_EQ(st.lines[1].points.size(), 2u);
  size_t before = w.events().size();
  apply(R"({"type":"line","action":"wave"})");
  // An unknown action on a known type changes nothing here but still emits one event.
  EXPECT_EQ(w.events().size(), before + 1);
}

TEST_F(Fixture, ProfileLoadedAndUnloaded) {
  auto st = apply(R"({"type":"profile_loaded","marks":[{"id":"pm","profileId":"x"}],
      "lines":[{"id":"pl","profileId":"x","points":[{"lat":1,"long":1},{"lat":2,"long":2}]},
               {"id":"pl2","points":[{"lat":1,"long":1},{"lat":2,"long":2}]}]})");
  // The seeded three marks and one line are kept, and the profile adds one mark and two lines.
  EXPECT_EQ(st.marks.size(), 4u);
  EXPECT_EQ(st.lines.size(), 3u);
  // Unloading goes by the listed ids alone: pl2 is removed although it has no profileId, and the
  // number 7 is ignored.
  st = apply(R"({"type":"profile_unloaded","marks":["pm"],"lines":["pl","pl2",7]})");
  EXPECT_EQ(st.marks.size(), 3u);
  ASSERT_EQ(st.lines.size(), 1u);
  EXPECT_EQ(st.lines[0].id, "l1");
}

TEST_F(Fixture, VoiceAndFriendsMessagesAreForwardedOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"voice_state","z":1,"a":[2]})", "voice://state"},
      {R"({"type":"voice_share_denied","reason":"x"})", "voice://share_denied"},
      {R"({"type":"friend_update","id":"f"})", "friends://ws"},
      {R"({"type":"chat_message","t":"hola"})", "friends://ws"},
      {R"({"type":"friends_snapshot","list":[]})", "friends://ws"},
  };
  for (const auto& [text, event] : cases) {
    size_t before = w.events().size();
    // The state is compared as JSON text before and after, so a change in any written field would
    // show.
    auto st_before = write_state_json(room_state_snapshot(*w.room));
    handle_room_message(*w.room, text);
    auto ev = w.events();
    ASSERT_EQ(ev.size(), before + 1) << text;
    EXPECT_EQ(ev.back().event, event);
    EXPECT_EQ(ev.back().payload, text);  // members kept as the server ordered them
    EXPECT_EQ(write_state_json(room_state_snapshot(*w.room)), st_before);
  }
}

TEST_F(Fixture, UnknownOrBrokenTextIsIgnored) {
  // Broken JSON, a non-object, a type that is missing or not a string, and an unknown type all
  // stop before the event is emitted.
  for (std::string_view text : {"", "not json", "[]", R"({"type":5})", R"({"kind":"mark"})", R"({"type":"dance"})"}) {
    size_t before = w.events().size();
    handle_room_message(*w.room, text);
    EXPECT_EQ(w.events().size(), before) << text;
  }
}

TEST(RoomMessages, NothingChangesWithoutTheRecordButTheStateIsAnnounced) {
  // enter_room is not called, so the room has no shared record.
  RoomWorld w;
  handle_room_message(*w.room, R"({"type":"joined","room":"AB12CD","playerId":"p"})");
  // A "joined" message must not create the record by itself.
  EXPECT_FALSE(w.room->shared);
  ASSERT_EQ(w.events().size(), 1u);
  EXPECT_EQ(w.events()[0].event, "maproom://state");
}

}  // namespace
}  // namespace vo::maproom
