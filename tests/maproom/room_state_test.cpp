/*
 * Checks the shared room record and its helpers: how a snapshot is read and written as JSON, how
 * errors and changes are emitted, and how item lists are updated, cleared and capped. Tests of the
 * record build a RoomWorld, change it through with_shared and then look at the snapshot or the
 * recorded events. The list helpers run on plain vectors. Where JSON is compared as text, key
 * order and null fields are part of what is fixed.
 */
#include "src/maproom/room_state.h"

#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "src/base/json.h"
#include "tests/maproom/room_fixture.h"
#include "tests/support/log_recorder.h"

namespace vo::maproom {
namespace {

using test::RoomWorld;

constexpr std::string_view kDefaultState =
    R"({"connected":false,"room":null,"playerId":null,"players":[],"marks":[],"notes":[],"lines":[],)"
    R"("ownerDiscordId":null,"allowSavedOverlays":false,"error":null,"status":null})";

TEST(RoomState, SnapshotBeforeAnyUseIsTheDefaultInDeclaredOrder) {
  RoomWorld w;
  EXPECT_EQ(write_state_json(room_state_snapshot(*w.room)), kDefaultState);
  EXPECT_FALSE(w.room->shared.has_value());  // readers never create the record
}

// The room has no record yet, so there is nowhere to store the message: the event goes out with
// error still null, equal to the default state.
TEST(RoomState, ErrorBeforeTheRecordExistsIsDroppedButStillEmitted) {
  RoomWorld w;
  set_room_error(*w.room, "ws-connect: refused");
  ASSERT_EQ(w.events().size(), 1u);
  EXPECT_EQ(w.events()[0].event, "maproom://state");
  EXPECT_EQ(w.events()[0].payload, kDefaultState);
}

// The membership ends but the data stays: connected, room and status are reset, while the mark,
// the player id and the queued message survive. The id "me" comes from enter_room, since the test
// sets none itself.
TEST(RoomState, ErrorLeavesTheRoomButKeepsTheContent) {
  RoomWorld w;
  w.enter_room();
  with_shared(*w.room, [](MaproomShared& s) {
    s.pendingRoom = "AB12CD";
    s.pub.status = "joining";
    s.pub.marks.push_back({.id = "m1"});
    s.outgoing.push_back("{}");
  });
  set_room_error(*w.room, "boom");
  auto st = room_state_snapshot(*w.room);
  EXPECT_FALSE(st.connected);
  EXPECT_FALSE(st.room);
  EXPECT_FALSE(st.status);
  EXPECT_EQ(st.error, "boom");
  EXPECT_EQ(st.marks.size(), 1u);
  EXPECT_EQ(st.playerId, "me");
  EXPECT_EQ(w.outgoing().size(), 1u);
}

// The conditions are added one at a time: an untouched room, a queued message, connected set to
// true, and last enter_room, the first state that passes.
TEST(RoomState, RequireRoomNeedsRecordConnectionAndRoom) {
  RoomWorld w;
  EXPECT_EQ(require_room(*w.room).error(), "Primero entra en una sala.");
  send_room_message(*w.room, "{}");
  EXPECT_FALSE(require_room(*w.room));
  with_shared(*w.room, [](MaproomShared& s) { s.pub.connected = true; });
  EXPECT_FALSE(require_room(*w.room));
  w.enter_room();
  EXPECT_TRUE(require_room(*w.room));
}

// List order stands for age, so an update must leave its old slot: a, b, c becomes b, c, a. The
// cap drops from the front and so treats the updated item as the newest.
TEST(RoomState, UpsertReplacesAndMovesToTheEnd) {
  std::vector<MaproomMark> marks{{.id = "a"}, {.id = "b"}, {.id = "c"}};
  upsert_item(marks, MaproomMark{.id = "a", .label = "new"});
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].id, "b");
  EXPECT_EQ(marks[2].id, "a");
  EXPECT_EQ(marks[2].label, "new");
}

// A profileId protects an item in both calls. Naming p1 removes just "mine"; nullopt means
// everybody, so "other" and "anon" go as well and one of four is left.
TEST(RoomState, ClearPlayerItemsKeepsProfileItemsAndOthersWhenNamed) {
  auto make = [] {
    return std::vector<MaproomNote>{{.id = "mine", .playerId = "p1"},
                                    {.id = "other", .playerId = "p2"},
                                    {.id = "anon"},
                                    {.id = "saved", .playerId = "p1", .profileId = "prof"}};
  };
  auto named = make();
  clear_player_items(named, std::optional<std::string>("p1"));
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[0].id, "other");
  EXPECT_EQ(named[1].id, "anon");
  EXPECT_EQ(named[2].id, "saved");
  auto all = make();
  clear_player_items(all, std::nullopt);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "saved");
}

// Unlike in clear_player_items, nullopt here is a value to match, not a wildcard: b goes because
// it has no playerId, a stays because it has one, and c is kept by its profileId.
TEST(RoomState, ClearOwnLinesWithoutPlayerIdMatchesOnlyLinesWithoutOne) {
  MaproomShared s;
  s.pub.lines = {{.id = "a", .playerId = "p1"}, {.id = "b"}, {.id = "c", .profileId = "x"}};
  clear_own_lines(s, std::nullopt);
  ASSERT_EQ(s.pub.lines.size(), 2u);
  EXPECT_EQ(s.pub.lines[0].id, "a");
  EXPECT_EQ(s.pub.lines[1].id, "c");
}

TEST(RoomState, NonFinitePixelsAreWrittenAsNull) {
  RoomWorld w;
  w.calibration.max_Y = w.calibration.min_Y;  // a degenerate calibration divides by zero
  MaproomState st;
  // The collapsed Y range affects px alone; py comes from the X bounds and stays finite. JSON has
  // no infinity or NaN, so px has to become null for the text to parse.
  PixelPos p = room_world_to_pixel(*w.room, 1000, 1000);
  st.marks.push_back({.id = "m", .px = p.px, .py = p.py});
  auto v = json::parse(write_state_json(st)).value();
  EXPECT_TRUE(v["marks"][0]["px"].is_null());
  EXPECT_TRUE(v["marks"][0]["py"].is_number());
}

TEST(RoomState, LatlongNeedsTwoNumbers) {
  RoomWorld w;
  EXPECT_TRUE(latlong_to_pixel(*w.room, json::parse(R"({"lat":1,"long":2.5})").value()));
  EXPECT_FALSE(latlong_to_pixel(*w.room, json::parse(R"({"lat":1})").value()));
  EXPECT_FALSE(latlong_to_pixel(*w.room, json::parse(R"({"lat":"1","long":2})").value()));
  EXPECT_FALSE(latlong_to_pixel(*w.room, json::parse(R"([1,2])").value()));
}

// The calibration bounds are in thousands of world units, hence the factor 1000. The upper bounds
// must land on the full image size and the lower ones on zero.
TEST(RoomState, WorldToPixelFollowsTheAxes) {
  core::RawCalibration cal = core::calibration_for_source(core::MapSource::Quarlen);
  // lat runs along X (height), long along Y (width).
  PixelPos corner = calibrated_world_to_pixel(cal, cal.max_X * 1000, cal.max_Y * 1000);
  EXPECT_DOUBLE_EQ(corner.px, cal.image_width_px);
  EXPECT_DOUBLE_EQ(corner.py, cal.image_height_px);
  PixelPos origin = calibrated_world_to_pixel(cal, cal.min_X * 1000, cal.min_Y * 1000);
  EXPECT_DOUBLE_EQ(origin.px, 0);
  EXPECT_DOUBLE_EQ(origin.py, 0);
}

// While the connection gathers, a burst of changes costs one whole snapshot, the latest,
// sent once its window is over; outside gathering every change is sent at once.
TEST(RoomStateGathering, ABurstIsOneSnapshotOfTheLatestStateWithinTheWindow) {
  RoomWorld w;
  w.enter_room();
  begin_room_state_gathering(*w.room);
  for (int i = 0; i < 100; ++i) {
    with_shared(*w.room, [&](MaproomShared& s) { upsert_item(s.pub.marks, MaproomMark{.id = std::to_string(i)}); });
    emit_room_state(*w.room);
  }
  EXPECT_TRUE(w.events().empty());
  // No time has passed on the manual clock, so the whole window remains. The steps below, 29 ms
  // and then 1 ms, show that it lasts 30 ms.
  EXPECT_EQ(room_state_due_in(*w.room), kStateGatherWindow);
  w.clock.advance(0.029);
  send_due_room_state(*w.room);
  EXPECT_TRUE(w.events().empty());
  EXPECT_EQ(room_state_due_in(*w.room), std::chrono::milliseconds(1));
  w.clock.advance(0.001);
  send_due_room_state(*w.room);
  ASSERT_EQ(w.events().size(), 1u);
  EXPECT_EQ(json::parse(w.events()[0].payload)->at("marks").size(), 100u);
  EXPECT_FALSE(room_state_due_in(*w.room));
  send_due_room_state(*w.room, true);  // nothing due: nothing sent
  EXPECT_EQ(w.events().size(), 1u);
  // A change after the snapshot is due again; `now` sends it without waiting.
  emit_room_state(*w.room);
  send_due_room_state(*w.room, true);
  EXPECT_EQ(w.events().size(), 2u);
  // Ending the gathering sends what is due, then changes go out one by one again.
  emit_room_state(*w.room);
  end_room_state_gathering(*w.room);
  EXPECT_EQ(w.events().size(), 3u);
  emit_room_state(*w.room);
  EXPECT_EQ(w.events().size(), 4u);
}

// Ids 0 to cap + 2 go in, so three inserts pass the cap. Each of the three drops one item from the
// front and logs one warning, which leaves "3" as the oldest. append_room_item follows the same
// cap.
TEST(RoomState, EachRoomListKeepsTheNewestItemsUpToItsCap) {
  vo::test::LogRecorder logs;
  std::vector<MaproomMark> marks;
  for (size_t i = 0; i < kRoomListCap + 3; ++i) upsert_item(marks, MaproomMark{.id = std::to_string(i)}, "marks");
  ASSERT_EQ(marks.size(), kRoomListCap);
  EXPECT_EQ(marks.front().id, "3");
  EXPECT_EQ(marks.back().id, std::to_string(kRoomListCap + 2));
  auto warns = logs.messages(log::Level::Warn, "vaelmor_overlay_lib::maproom");
  ASSERT_EQ(warns.size(), 3u);
  EXPECT_EQ(warns[0], fmt::format("room list marks is full ({} items): dropped the 1 oldest", kRoomListCap));
  std::vector<MaproomPlayer> players;
  for (size_t i = 0; i < kRoomListCap + 1; ++i) append_room_item(players, MaproomPlayer{.id = std::to_string(i)}, "players");
  EXPECT_EQ(players.size(), kRoomListCap);
  EXPECT_EQ(players.front().id, "1");
}

}  // namespace
}  // namespace vo::maproom
