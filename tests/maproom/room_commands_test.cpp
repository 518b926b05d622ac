/*
 * Checks the room commands: what each one refuses, what it queues for the server and what it
 * changes in the local state at once. A test calls a command on the Room of a RoomWorld, then
 * reads the queued JSON through outgoing() and the visible state through room_state_snapshot. Many
 * commands need a room first, so enter_room often stands between a refused call and an accepted
 * one. The expected texts are compared as strings, which fixes the order of their keys as well.
 * The overlay tests add the conversion between image pixels and room coordinates.
 */
#include "src/maproom/room_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/maproom/room_fixture.h"

namespace vo::maproom {
namespace {

using test::RoomWorld;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RoomCode, Normalisation) {
  // After an optional maproom prefix in any case, the rest is put in capitals, stripped of
  // anything but ASCII letters and digits, and must then have exactly six characters. ß becomes
  // SS, so ß1234 gives the six of SS1234; ab-12-cd loses its hyphens and fits as well.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" /maproom ß1234 ", "SS1234"},
      {"  maproom ab-12-cd  ", "AB12CD"},
      {"/MAPROOM AB12CD", "AB12CD"},
      {"mapRoom:ab12cd", "AB12CD"},
      {"ab12cd", "AB12CD"},
      {"\u3000ab12cd\u00a0", "AB12CD"},
      {"/MAPROOM", std::nullopt},
      {"AB12CD7", std::nullopt},
      {"AB12C", std::nullopt},
      {"ÁB12CD", std::nullopt},  // non-ASCII letters are dropped, leaving five
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_room_code(in), out) << in;
}

TEST(RoomCommands, JoinStartsTheThreadEvenForABadCode) {
  RoomWorld w;
  // The refused code queues nothing, but the connection has been started by then. The valid join
  // that follows does not start it a second time.
  EXPECT_EQ(maproom_join(*w.room, "AB12CD7").error(), "invalid-room");
  EXPECT_EQ(w.thread_starts, 1);
  EXPECT_TRUE(w.outgoing().empty());
  auto st = maproom_join(*w.room, " /maproom ß1234 ");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->status, "joining");
  // Joining does not put the player in the room yet: the wanted code waits in pendingRoom and room
  // stays empty.
  EXPECT_FALSE(st->room);
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"type":"join","room":"SS1234"})"});
  EXPECT_EQ(w.thread_starts, 1);  // started once
  with_shared(*w.room, [](MaproomShared& s) { EXPECT_EQ(s.pendingRoom, "SS1234"); });
}

TEST(RoomCommands, JoinWhileInARoomClearsItAtOnce) {
  RoomWorld w;
  w.enter_room();
  // The old room is gone as soon as the join is queued, so a command that needs a room is refused
  // straight after it.
  ASSERT_TRUE(maproom_join(*w.room, "ZZ11ZZ"));
  EXPECT_EQ(maproom_set_color(*w.room, "#abcdef").error(), "Primero entra en una sala.");
}

TEST(RoomCommands, CreateAndLeave) {
  RoomWorld w;
  auto st = maproom_create(*w.room);
  EXPECT_EQ(st.status, "creating");
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"type":"create","forceNew":true})"});
  w.clear_outgoing();
  maproom_leave(*w.room);  // not connected: nothing queued
  EXPECT_TRUE(w.outgoing().empty());
  w.enter_room();
  // Fills in state that belongs to the room, to show that leaving resets it. The connection itself
  // stays up.
  with_shared(*w.room, [](MaproomShared& s) {
    s.pub.allowSavedOverlays = true;
    s.pub.marks.push_back({.id = "m"});
  });
  maproom_leave(*w.room);
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"type":"room_leave"})"});
  auto after = room_state_snapshot(*w.room);
  EXPECT_TRUE(after.connected);
  EXPECT_FALSE(after.room);
  EXPECT_FALSE(after.playerId);
  EXPECT_FALSE(after.allowSavedOverlays);
  EXPECT_TRUE(after.marks.empty());
}

TEST(RoomCommands, SendJsonRules) {
  // The text is trimmed and must start and end with a brace, but it is not parsed, so {not json}
  // passes. The limit is 16384 bytes with the braces: 16382 + 2 is accepted, 16383 + 2 is refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  {}  ", "{}"},
      {"{not json}", "{not json}"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"[1]", std::nullopt},
      {"{x", std::nullopt},
      {"{" + std::string(16382, 'a') + "}", "{" + std::string(16382, 'a') + "}"},
      {"{" + std::string(16383, 'a') + "}", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    RoomWorld w;
    auto r = maproom_send_json(*w.room, in);
    if (out) {
      EXPECT_TRUE(r);
      EXPECT_EQ(w.outgoing(), std::vector<std::string>{*out});
      EXPECT_EQ(w.thread_starts, 1);
    } else {
      EXPECT_EQ(r.error(), "INVALID_PAYLOAD");
      // Unlike a join with a bad code, a refused payload does not start the connection.
      EXPECT_EQ(w.thread_starts, 0);
      EXPECT_TRUE(w.outgoing().empty());
    }
  }
}

TEST(RoomCommands, ColourRules) {
  // A colour is # and exactly six hex digits, sent in lower case. It is not trimmed, so a leading
  // space is enough to refuse it.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"#ABCDEF", R"({"color":"#abcdef","type":"color"})"},
      {"#0a9F3c", R"({"color":"#0a9f3c","type":"color"})"},
      {" #ABCDEF", std::nullopt},
      {"#ABCDE", std::nullopt},
      {"#ABCDEG", std::nullopt},
      {"ABCDEF0", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    RoomWorld w;
    // The room is checked before the colour: outside a room, valid and invalid colours get the
    // same answer.
    EXPECT_EQ(maproom_set_color(*w.room, in).error(), "Primero entra en una sala.");
    w.enter_room();
    auto r = maproom_set_color(*w.room, in);
    if (out) EXPECT_EQ(w.outgoing(), std::vector<std::string>{*out});
    else EXPECT_EQ(r.error(), "INVALID_COLOR") << in;
  }
}

TEST(RoomCommands, ProfileIdRules) {
  std::string upper = "ABCDEF01-2345-6789-ABCD-EF0123456789";
  // The rule is 36 characters, each a hex digit or a hyphen. Where the hyphens stand is not
  // checked, so 36 hyphens pass, and the id is sent in the case it was given.
  const std::vector<std::pair<std::string, bool>> cases = {
      {upper, true},
      {"abcdef01-2345-6789-abcd-ef0123456789", true},
      {std::string(36, '-'), true},
      {upper.substr(1), false},
      {upper + "0", false},
      {"ABCDEF01-2345-6789-ABCD-EF012345678G", false},
  };
  for (const auto& [id, ok] : cases) {
    RoomWorld w;
    w.enter_room();
    auto r = maproom_set_profile_loaded(*w.room, id, true);
    if (ok) EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"profileId":")" + id + R"(","type":"load_profile"})"});
    else EXPECT_EQ(r.error(), "INVALID_PROFILE") << id;
  }
  RoomWorld w;
  w.enter_room();
  ASSERT_TRUE(maproom_set_profile_loaded(*w.room, upper, false));
  EXPECT_EQ(w.outgoing()[0], R"({"profileId":")" + upper + R"(","type":"unload_profile"})");
}

TEST(RoomCommands, AllowProfilesQueuesOnly) {
  RoomWorld w;
  EXPECT_FALSE(maproom_set_allow_profiles(*w.room, true));
  w.enter_room();
  ASSERT_TRUE(maproom_set_allow_profiles(*w.room, true));
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"allowSavedOverlays":true,"type":"room_settings"})"});
  // The local flag does not follow the request; the command only queues it.
  EXPECT_FALSE(room_state_snapshot(*w.room).allowSavedOverlays);
}

TEST(RoomCommands, FriendsPresenceNeedsAToken) {
  RoomWorld w;
  // The token is checked first, so without one the connection is not even started. With one, no
  // room is needed, and the token is not part of the queued text.
  EXPECT_EQ(maproom_friends_presence(*w.room).error(), "LOGIN_REQUIRED");
  EXPECT_EQ(w.thread_starts, 0);
  w.token = "t";
  ASSERT_TRUE(maproom_friends_presence(*w.room));
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"type":"presence_hello"})"});
}

// ---- overlays ----

TEST(RoomOverlays, PixelRoomRoundTripForBothCalibrations) {
  for (auto source : {core::MapSource::Quarlen, core::MapSource::VornmapsLight}) {
    const auto& cal = core::calibration_for_source(source);
    double w = cal.image_width_px, h = cal.image_height_px;
    RoomPoint origin = pixel_to_room(cal, 0, 0);
    EXPECT_EQ(origin.lat, cal.min_X * 1000);
    EXPECT_EQ(origin.lon, cal.min_Y * 1000);
    RoomPoint far = pixel_to_room(cal, w, h);
    EXPECT_EQ(far.lat, cal.max_X * 1000);
    EXPECT_EQ(far.lon, cal.max_Y * 1000);
    // This corner tells the axes apart: px runs along Y and gives lon, py runs along X and gives
    // lat. At (w, 0) lat is therefore still min_X * 1000 while lon has reached max_Y * 1000. The
    // other two corners would not show swapped extents so plainly.
    RoomPoint top_right = pixel_to_room(cal, w, 0);
    EXPECT_EQ(top_right.lat, cal.min_X * 1000);
    EXPECT_EQ(top_right.lon, cal.max_Y * 1000);
    // The pixel -10 lies outside the image: the conversion does not clamp, and such points come
    // back unchanged too.
    for (auto [px, py] : {std::pair{123.25, 4567.5}, std::pair{-10.0, 9000.0}, std::pair{w / 3, h / 7}}) {
      RoomPoint r = pixel_to_room(cal, px, py);
      PixelPos back = calibrated_world_to_pixel(cal, r.lat, r.lon);
      EXPECT_NEAR(back.px, px, 1e-6);
      EXPECT_NEAR(back.py, py, 1e-6);
    }
  }
}

TEST(RoomOverlays, VornmapsBoundsAreThoseOfItsCalibration) {
  const auto& cal = core::calibration_for_source(core::MapSource::VornmapsDark);
  // Room coordinates are these bounds times 1000, so max_Y = 674 puts the right edge of the image
  // at lon 674000.
  EXPECT_EQ(cal.min_X, -618);
  EXPECT_EQ(cal.max_Y, 674);
  EXPECT_EQ(cal.image_width_px, 2500u);
}

TEST(RoomOverlays, MarkLabelTrimmedAndCut) {
  RoomWorld w;
  EXPECT_EQ(maproom_add_mark_px(*w.room, 0, 0, "x").error(), "Primero entra en una sala.");
  w.enter_room();
  // Once in a room, both pixel coordinates must be finite; a NaN or an infinity in either one
  // refuses the mark.
  EXPECT_EQ(maproom_add_mark_px(*w.room, kNaN, 0, "x").error(), "invalid-point");
  EXPECT_EQ(maproom_add_mark_px(*w.room, 0, INFINITY, "x").error(), "invalid-point");
  std::string label45;
  // An é takes two bytes, so 45 of them are 90 bytes. The cut counts characters and keeps 40,
  // which is why the label expected below is 80 bytes long.
  for (int i = 0; i < 45; ++i) label45 += "é";
  ASSERT_TRUE(maproom_add_mark_px(*w.room, 0, 0, "  " + label45 + "  "));
  ASSERT_TRUE(maproom_add_mark_px(*w.room, 0, 0, std::nullopt));
  auto out = w.outgoing();
  ASSERT_EQ(out.size(), 2u);
  auto parsed_first = json::parse(out[0]);
  ASSERT_TRUE(parsed_first) << out[0] << " " << parsed_first.error();
  auto first = *parsed_first;
  EXPECT_EQ(first["label"].get<std::string>(), label45.substr(0, 80));  // 40 characters of 2 bytes
  // A missing label goes out as an empty string. Pixel (0, 0) is the corner with the lowest
  // values, so lat and long are min_X and min_Y of the fixture's calibration times 1000.
  EXPECT_EQ(out[1], R"({"action":"add","label":"","lat":-607000.0,"long":-505000.0,"type":"mark"})");
  EXPECT_TRUE(room_state_snapshot(*w.room).marks.empty());  // shown when the server echoes it
}

TEST(RoomOverlays, NoteRules) {
  RoomWorld w;
  // This call is wrong in three ways, and the answers come in a fixed order: first the room, then
  // the text, then the point.
  EXPECT_EQ(maproom_add_note_px(*w.room, kNaN, 0, "   ").error(), "Primero entra en una sala.");
  w.enter_room();
  EXPECT_EQ(maproom_add_note_px(*w.room, kNaN, 0, "   ").error(), "La nota está vacía.");
  EXPECT_EQ(maproom_add_note_px(*w.room, kNaN, 0, "hola").error(), "invalid-point");
  // The spaces are trimmed before the cut to 180 characters, so they do not use up any of the
  // limit.
  ASSERT_TRUE(maproom_add_note_px(*w.room, 0, 0, " " + std::string(200, 'n') + " "));
  auto v = json::parse(w.outgoing().at(0)).value();
  EXPECT_EQ(v["text"].get<std::string>(), std::string(180, 'n'));
  EXPECT_EQ(v["type"], "note");
}

TEST(RoomOverlays, LineSendsTheFirst180PointsAndKeepsAllLocally) {
  RoomWorld w;
  w.enter_room("AB12CD", "me");
  // The line takes its colour from the own player's entry, found by playerId, so that entry has to
  // exist.
  with_shared(*w.room, [](MaproomShared& s) { s.pub.players = {{.id = "me", .name = "Me", .color = "#ff0000"}}; });
  std::vector<MaproomPointPx> points;
  for (int i = 0; i < 200; ++i) points.push_back({double(i), double(i)});
  points[180].px = kNaN;  // past the limit: not looked at
  ASSERT_TRUE(maproom_add_line_px(*w.room, points));
  auto v = json::parse(w.outgoing().at(0)).value();
  EXPECT_EQ(v["points"].size(), 180u);
  EXPECT_EQ(w.outgoing()[0].substr(0, 30), R"({"action":"add","points":[{"la)");
  auto st = room_state_snapshot(*w.room);
  ASSERT_EQ(st.lines.size(), 1u);
  // A line is added to the local state at once and in full, while a mark is not shown until it is
  // echoed.
  EXPECT_EQ(st.lines[0].points.size(), 200u);
  EXPECT_EQ(st.lines[0].id, "local-00000000-0000-4000-8000-000000000000");
  // The local- prefix has 6 characters and the UUID 36.
  EXPECT_EQ(st.lines[0].id.size(), 42u);
  EXPECT_EQ(st.lines[0].color, "#ff0000");
  EXPECT_EQ(st.lines[0].playerId, "me");
  EXPECT_EQ(w.events().back().event, "maproom://state");
}

TEST(RoomOverlays, LineRefusals) {
  RoomWorld w;
  w.enter_room();
  EXPECT_EQ(maproom_add_line_px(*w.room, {{1, 1}}).error(), "La línea necesita al menos dos puntos.");
  // One bad point among those to be sent refuses the whole line, and nothing is queued.
  EXPECT_EQ(maproom_add_line_px(*w.room, {{1, 1}, {kNaN, 1}}).error(), "invalid-point");
  EXPECT_TRUE(w.outgoing().empty());
  ASSERT_TRUE(maproom_add_line_px(*w.room, {{1, 1}, {2, 2}}));
  EXPECT_FALSE(room_state_snapshot(*w.room).lines.at(0).color);  // no own player entry
}

TEST(RoomOverlays, RemoveAndClear) {
  RoomWorld w;
  EXPECT_EQ(maproom_remove_overlay(*w.room, "line", "").error(), "Primero entra en una sala.");
  w.enter_room("AB12CD", "me");
  // Only mark and note, spelled exactly so, can be removed by id, and the id must have 1 to 64
  // characters.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"mark", "m1", true}, {"note", std::string(64, 'x'), true}, {"line", "l1", false},
      {"mark", "", false},  {"note", std::string(65, 'x'), false}, {"Mark", "m1", false},
  };
  for (const auto& [kind, id, ok] : cases) {
    w.clear_outgoing();
    auto r = maproom_remove_overlay(*w.room, kind, id);
    if (ok) EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"action":"remove","id":")" + id + R"(","type":")" + kind + R"("})"});
    else EXPECT_EQ(r.error(), "INVALID_OVERLAY") << kind << " " << id.size();
  }
  EXPECT_EQ(maproom_clear_overlays(*w.room, "path").error(), "INVALID_OVERLAY");
  with_shared(*w.room, [](MaproomShared& s) {
    // Of these lines only the first goes when lines are cleared: the second belongs to another
    // player, and the third is the player's own but carries a profileId.
    s.pub.lines = {{.id = "mine", .playerId = "me"}, {.id = "theirs", .playerId = "p2"},
                   {.id = "saved", .playerId = "me", .profileId = "x"}};
    s.pub.marks = {{.id = "m", .playerId = "me"}};
  });
  w.clear_outgoing();
  ASSERT_TRUE(maproom_clear_overlays(*w.room, "mark"));
  // Clearing marks only queues the request and leaves the local mark alone. Own lines, which are
  // also added locally, are taken out at once.
  EXPECT_EQ(room_state_snapshot(*w.room).marks.size(), 1u);
  ASSERT_TRUE(maproom_clear_overlays(*w.room, "line"));
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{R"({"action":"clear","type":"mark"})",
                                                   R"({"action":"clear","type":"line"})"}));
  auto lines = room_state_snapshot(*w.room).lines;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].id, "theirs");
  EXPECT_EQ(lines[1].id, "saved");
}

TEST(RoomOverlays, MarkAtThePositionNeedsAFiniteSample) {
  RoomWorld w;
  EXPECT_EQ(maproom_add_mark(*w.room, std::nullopt).error(), "no-position");
  // A sample with one coordinate that is not finite is treated like no sample at all.
  w.sample = WorldSample{kNaN, 5, 0};
  EXPECT_EQ(maproom_add_mark(*w.room, std::nullopt).error(), "no-position");
  w.sample = WorldSample{1, -INFINITY, 0};
  EXPECT_EQ(maproom_add_mark(*w.room, std::nullopt).error(), "no-position");
  EXPECT_TRUE(w.outgoing().empty());
  w.sample = WorldSample{125000, -3456.5, 0};
  ASSERT_TRUE(maproom_add_mark(*w.room, std::nullopt));  // no room, no connection needed
  // Here the label is sent as given, spaces included and quotes escaped, whereas
  // maproom_add_mark_px trims it. With no label the key is left out altogether.
  ASSERT_TRUE(maproom_add_mark(*w.room, std::string("  \"hi\"  ")));
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{
                              R"({"type":"mark","action":"add","lat":125000,"long":-3456.5})",
                              R"({"type":"mark","action":"add","lat":125000,"long":-3456.5,"label":"  \"hi\"  "})"}));
  EXPECT_EQ(w.thread_starts, 0);
}

TEST(RoomOverlays, PointDecoding) {
  // Parsed this way, a repeated field still reaches the reader, which can then refuse it by name,
  // as the last check expects.
  auto parse = [](std::string_view t) { return json::parse_for_records(t).value(); };
  // A point may be an object, where unknown fields are ignored, or an array of exactly two
  // numbers. Strings are not turned into numbers.
  auto ok = read_points_px(parse(R"([{"px":1,"py":2.5,"extra":true},[3,4]])"));
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].py, 2.5);
  EXPECT_EQ((*ok)[1].px, 3);
  const std::vector<std::string> bad = {
      R"([{"px":1,"py":2,"px":3}])", R"([{"px":1}])", R"([{"px":"1","py":2}])", R"([[1,2,3]])", R"([[1]])",
      R"([["1",2]])", R"({"px":1,"py":2})",
  };
  for (const auto& t : bad) EXPECT_FALSE(read_points_px(parse(t))) << t;
  EXPECT_EQ(read_point_px(parse(R"({"px":1,"py":2,"py":3})")).error(), "duplicate field `py`");
}

TEST(RoomOverlays, PlainDecimal) {
  // The text never uses an exponent in these cases, not even for 1e21 or 0.000001, and negative
  // zero loses its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {125000, "125000"}, {-3456.5, "-3456.5"}, {0, "0"}, {-0.0, "0"}, {1e21, "1000000000000000000000"},
      {0.000001, "0.000001"}, {87.5, "87.5"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(plain_decimal(d), text);
}

TEST(RoomOverlays, Utf8Prefix) {
  // The length counts characters, not bytes: the first four characters here take seven bytes, and
  // the four-byte emoji below counts as one.
  EXPECT_EQ(utf8_prefix("añb€c", 4), "añb€");
  EXPECT_EQ(utf8_prefix("ab", 5), "ab");
  EXPECT_EQ(utf8_prefix("\xf0\x9f\x98\x80x", 1), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace vo::maproom
