/*
 * Checks the voice commands through the texts they queue for the room and the voice state they
 * leave in the shared record. Presence and range calls normalise the range, store it and queue a
 * message when one is due; the share call queues a flag by field name. For a new connection,
 * take_startup_texts builds the voice announcement from the stored state. Messages are compared as
 * exact text, so key order matters.
 */
#include "src/maproom/voice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/maproom/connection.h"
#include "tests/maproom/room_fixture.h"

namespace vo::maproom {
namespace {

using test::RoomWorld;

// Matching is exact, with no trimming or case folding; a missing or unknown value falls back to
// "normal" rather than failing.
TEST(VoiceRange, OnlyExactFarAndNearAreKept) {
  const std::vector<std::pair<std::optional<std::string_view>, std::string_view>> cases{
      {"far", "far"}, {"near", "near"}, {"normal", "normal"}, {"FAR", "normal"},  {"Near", "normal"},
      {" far", "normal"}, {"", "normal"},     {std::nullopt, "normal"}, {"lejos", "normal"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_voice_range(in), out) << in.value_or("<none>");
}

TEST(VoicePresence, StoresTheNormalisedRangeAndQueuesTheAnnouncement) {
  RoomWorld w;
  voice_set_presence(*w.room, true, "FAR");
  EXPECT_EQ(w.thread_starts, 1);
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"active":true,"range":"normal","type":"voice_presence"})"});
  with_shared(*w.room, [](MaproomShared& s) {
    EXPECT_TRUE(s.voiceActive);
    EXPECT_EQ(s.voiceRange, "normal");
  });
  w.clear_outgoing();
  voice_set_presence(*w.room, true, "far");
  voice_set_presence(*w.room, false, std::nullopt);
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{R"({"active":true,"range":"far","type":"voice_presence"})",
                                                    R"({"active":false,"range":"normal","type":"voice_presence"})"}));
  with_shared(*w.room, [](MaproomShared& s) {
    EXPECT_FALSE(s.voiceActive);
    EXPECT_EQ(s.voiceRange, "normal");  // leaving stores "normal" too
  });
  // Three presence calls still leave one thread start: the later calls start no second thread.
  EXPECT_EQ(w.thread_starts, 1);
}

// A range set while voice is off is remembered but is neither sent nor a reason to start the
// thread; once presence is on, a change is queued at once.
TEST(VoiceRangeCommand, QueuesNothingWhileVoiceIsOff) {
  RoomWorld w;
  voice_set_range(*w.room, "near");
  EXPECT_TRUE(w.outgoing().empty());
  EXPECT_EQ(w.thread_starts, 0);
  with_shared(*w.room, [](MaproomShared& s) { EXPECT_EQ(s.voiceRange, "near"); });

  voice_set_presence(*w.room, true, "near");
  w.clear_outgoing();
  voice_set_range(*w.room, "far");
  voice_set_range(*w.room, "FAR");
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{R"({"range":"far","type":"voice_range"})",
                                                    R"({"range":"normal","type":"voice_range"})"}));
}

// A field name that does not match exactly is refused and queues nothing, so the list at the end
// holds the two accepted messages alone.
TEST(VoiceShare, TwoExactFieldsAndNothingElse) {
  RoomWorld w;
  ASSERT_TRUE(voice_set_share(*w.room, "shareName", true));  // no room needed
  ASSERT_TRUE(voice_set_share(*w.room, "shareSpecies", false));
  for (std::string_view bad : {"sharename", "shareSteam", "", "shareName "}) {
    auto r = voice_set_share(*w.room, bad, true);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "INVALID_SHARE_FIELD");
  }
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{R"({"enabled":true,"field":"shareName","type":"voice_share"})",
                                                    R"({"enabled":false,"field":"shareSpecies","type":"voice_share"})"}));
  EXPECT_EQ(w.thread_starts, 0);
}

TEST(VoiceReconnect, AStoredRangeIsAnnouncedAgainOnConnect) {
  RoomWorld w;
  voice_set_presence(*w.room, true, "near");
  voice_track_ready(*w.room);
  voice_set_share(*w.room, "shareName", true).value();
  auto texts = with_shared_created(*w.room, [](MaproomShared& s) { return take_startup_texts(s); });
  ASSERT_GE(texts.size(), 3u);
  // The startup text puts type first, while the queued presence message has its keys in
  // alphabetical order, so this comparison also tells the two apart.
  EXPECT_EQ(texts[1], R"({"type":"voice_presence","active":true,"range":"near"})");
  EXPECT_EQ(texts[2], R"({"type":"voice_track_ready"})");
  // The waiting voice texts gave way to the fresh announcement.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(R"({"type":"voice_track_ready"})")), 1);
}

}  // namespace
}  // namespace vo::maproom
