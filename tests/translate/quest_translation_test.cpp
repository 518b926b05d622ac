/*
 * Checks a translator that fills in the Vietnamese text of quest lines from built-in texts and
 * patterns, a cache kept in a file, and an online lookup. Each test builds its own Rig with a
 * temporary directory, a manual clock and a fake service, so waits of minutes or hours are mere
 * clock steps and lookups are counted as requests to /get. Unless a reply is scripted for a text,
 * the fake answers with "VI:" and the text itself.
 */
#include "src/translate/quest_translation.h"

#include <gtest/gtest.h>

#include <thread>

#include "src/base/json.h"
#include "tests/support/fake_companion.h"
#include "tests/support/http_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace vo::translate {
namespace {

struct Quest {
  std::string text;
  std::optional<std::string> text_vi;
};

struct Rig {
  test::TempDir dir;
  test::ManualClock clock;
  test::FakeCompanion service{{}, test::HttpServer::Mode::Plain};
  // The translator is built from the directory, clock and service, so it has to be declared after
  // them; it is then also destroyed before them.
  QuestTranslator translator{dir.path(), service.base_url(), clock};
  HttpSend send = [](net::Request r) { return net::perform(r); };

  void run(std::vector<Quest>& quests) {
    std::vector<QuestLine> lines;
    // The tests read the outcome from the quests after the call, so a line has to write through to
    // the text_vi it was built from.
    for (auto& q : quests) lines.push_back({q.text, q.text_vi});
    translator.translate_quests(lines, send);
  }
  size_t lookups() { return service.count("/get"); }
};

TEST(QuestTranslation, BuiltInTextsAndPatterns) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  // Surrounding blanks are ignored and the number is carried over, as 12 is in the second case.
  // Otherwise the whole text must match with its case: a small "v" or an added "!" gives no
  // translation.
  for (const auto& c : {Case{" Get nested in ", "Được sinh ra từ tổ (nest)"},
                        Case{"Visit 12 Migration zones", "Ghé 12 khu Di cư (Migration)"},
                        Case{"Visit 3 Patrol zones", "Ghé 3 khu Tuần tra (Patrol)"},
                        Case{"Visit 1 Sanctuary", "Ghé 1 Khu bảo tồn (Sanctuary)"},
                        Case{"Raise 2 child to Subadult", "Nuôi 2 con đến Subadult"},
                        Case{"visit 3 patrol zones", std::nullopt}, Case{"Visit 3 Patrol zones!", std::nullopt}}) {
    Rig rig;
    EXPECT_EQ(rig.translator.builtin_quest_translation(c.text), c.want) << c.text;
  }
}

TEST(QuestTranslation, EntitiesAreReplacedOnceInOrder) {
  // "&amp;" is replaced before "&lt;", so "&amp;lt;b" becomes "&lt;b" and then "<b". "&amp;ocirc;"
  // stops at "&ocirc;", as no later replacement takes that one up.
  EXPECT_EQ(unescape_html_entities("&amp;lt;b"), "<b");
  EXPECT_EQ(unescape_html_entities("&amp;ocirc; &quot;x&#39;"), "&ocirc; \"x'");
}

TEST(QuestTranslation, TwoLookupsPerCallThenTheCacheAnswers) {
  Rig rig;
  // "Hunt a" and "Hunt b" use up the two lookups, so "Hunt c" stays without a text in this call.
  // The repeated "Hunt a" and the built-in last text need no lookup.
  std::vector<Quest> quests = {{"Hunt a"}, {"Hunt b"}, {"Hunt c"}, {"Hunt a"}, {"Get nested in"}};
  rig.run(quests);
  EXPECT_EQ(rig.lookups(), 2u);
  EXPECT_EQ(quests[0].text_vi, "VI:Hunt a");
  EXPECT_EQ(quests[1].text_vi, "VI:Hunt b");
  EXPECT_FALSE(quests[2].text_vi);
  EXPECT_EQ(quests[3].text_vi, "VI:Hunt a");  // from the cache, no third request
  EXPECT_EQ(quests[4].text_vi, "Được sinh ra từ tổ (nest)");
  auto sent = rig.service.requests_to("/get");
  // In the query the blank is sent as "+" and the "|" between the two languages as "%7C".
  EXPECT_EQ(sent[0].query, "q=Hunt+a&langpair=en%7Cvi");

  // The cache file: the texts in byte order, read back by a translator of a later run.
  auto file = json::parse(test::read_file(rig.translator.cache_path()));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (json::Value{{"Hunt a", "VI:Hunt a"}, {"Hunt b", "VI:Hunt b"}}));
  // This translator is given another address than the fake service, so its answer has to come from
  // the file the first one wrote.
  QuestTranslator later(rig.dir.path(), "http://127.0.0.1:1", rig.clock);
  EXPECT_EQ(later.builtin_quest_translation("Hunt b"), "VI:Hunt b");
}

// Two companion workers (the token and the cookie one) translate at the same time: each stores
// what it looked up and reads what the other stored, through the one cache.
TEST(QuestTranslation, TwoWorkersShareTheCacheAtOnce) {
  Rig rig;
  auto worker = [&rig](const std::string& prefix) {
    for (int i = 0; i < 4; ++i) {
      // At most two texts are new in a call, the worker's own and the shared one, so the limit of
      // two lookups cannot leave either without a translation.
      std::vector<Quest> quests = {{prefix + std::to_string(i)}, {"Hunt shared"}};
      rig.run(quests);
      EXPECT_EQ(quests[0].text_vi, "VI:" + prefix + std::to_string(i));
      EXPECT_EQ(quests[1].text_vi, "VI:Hunt shared");
    }
  };
  std::thread a(worker, "Hunt a");
  std::thread b(worker, "Hunt b");
  a.join();
  b.join();
  // The first and last text of both workers must still be there: a store that wrote back a stale
  // copy of the cache would have dropped some.
  for (const char* text : {"Hunt a0", "Hunt a3", "Hunt b0", "Hunt b3", "Hunt shared"})
    EXPECT_EQ(rig.translator.builtin_quest_translation(text), std::string("VI:") + text);
}

TEST(QuestTranslation, AnswersThatAreNoTranslationFailAndWaitTheRetryInterval) {
  struct Case {
    test::Reply reply;
    std::optional<std::string> want;
  };
  // The status may be the number 200 or the string "200", but 200.0 or no status is a failure, and
  // so is a translation of blanks alone. Entities in an accepted answer are unescaped.
  std::vector<Case> cases = {
      {test::Reply::json(R"({"responseData":{"translatedText":"x"},"responseStatus":200.0})"), std::nullopt},
      {test::Reply::json(R"({"responseData":{"translatedText":"x"},"responseStatus":"200"})"), "x"},
      {test::Reply::json(R"({"responseData":{"translatedText":"  "},"responseStatus":200})"), std::nullopt},
      {test::Reply::json(R"({"responseData":{"translatedText":"&amp;lt;b"},"responseStatus":200})"), "<b"},
      {test::Reply::text(200, "not json"), std::nullopt},
      {test::Reply::json(R"({"responseData":{"translatedText":"x"}})"), std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.service.script_translation("Swim", c.reply);
    std::vector<Quest> quests = {{"Swim"}};
    rig.run(quests);
    EXPECT_EQ(quests[0].text_vi, c.want) << c.reply.body;
    if (c.want) continue;
    // The failure is remembered: at 899 s the count of lookups stays 1, and one second later, at
    // 900 s, the same text is asked for again.
    rig.clock.advance(899);
    rig.run(quests);
    EXPECT_EQ(rig.lookups(), 1u) << "retried before 900 s";
    rig.clock.advance(1);
    rig.run(quests);
    EXPECT_EQ(rig.lookups(), 2u);
  }
}

// A translation answer is an account-sized record: one past that cap is a failed lookup,
// gzip or plain, however good its start.
TEST(QuestTranslation, AnAnswerPastItsCapIsAFailedLookup) {
  const uint64_t cap = net::answer_cap(net::AnswerKind::Api);
  // One byte past the cap once inflated, though far smaller on the wire, so the limit has to count
  // inflated bytes.
  test::Reply bomb = test::Reply::json(test::gzip_of_zeros(cap + 1));
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  const std::string good = R"({"responseData":{"translatedText":"x"},"responseStatus":200})";
  // The second body is valid JSON followed by as many blanks as the cap allows, so its size alone
  // can make it fail.
  for (const test::Reply& reply : {bomb, test::Reply::json(good + std::string(cap, ' '))}) {
    Rig rig;
    test::LogRecorder logs;
    rig.service.script_translation("Swim", reply);
    std::vector<Quest> quests = {{"Swim"}};
    rig.run(quests);
    EXPECT_FALSE(quests[0].text_vi);
    EXPECT_TRUE(logs.any_contains("mymemory translate failed for Swim: answer larger than 4194304 bytes"));
  }
}

TEST(QuestTranslation, AQuotaAnswerPausesOnlineLookupsForSixHours) {
  // A quota shows in three ways: status 429, status 403, or a 200 answer whose translated text is
  // a warning.
  for (test::Reply quota : {test::Reply::text(429, "slow down"), test::Reply::text(403, "no"),
                            test::Reply::json(R"({"responseData":{"translatedText":"MyMemory warning: you used"},"responseStatus":200})")}) {
    Rig rig;
    rig.service.script_translation("Swim", quota);
    std::vector<Quest> quests = {{"Swim"}, {"Run"}};
    rig.run(quests);
    // Two lookups would be allowed, but the first answer starts the pause within the same call, so
    // "Run" is not sent.
    EXPECT_EQ(rig.lookups(), 1u);
    EXPECT_FALSE(quests[0].text_vi);
    EXPECT_FALSE(quests[1].text_vi);
    // Built-in texts still work during the pause; nothing goes out.
    std::vector<Quest> more = {{"Run"}, {"Never be Infertile"}};
    // Six hours are 21600 s: at 21599 the pause still holds, and one second later "Run" goes out.
    rig.clock.advance(21599);
    rig.run(more);
    EXPECT_EQ(rig.lookups(), 1u);
    EXPECT_EQ(more[1].text_vi, "Không bao giờ bị Vô sinh (Infertile)");
    rig.clock.advance(1);
    rig.run(more);
    EXPECT_EQ(more[0].text_vi, "VI:Run");
  }
}

TEST(QuestTranslation, ADamagedCacheFileIsAnEmptyCache) {
  Rig rig;
  // The value is a number where a text is expected, so the entry is not used, and the next
  // successful lookup writes a good file in its place.
  test::write_file(rig.translator.cache_path(), R"({"Hunt a":1})");
  EXPECT_FALSE(rig.translator.builtin_quest_translation("Hunt a"));
  std::vector<Quest> quests = {{"Hunt a"}};
  rig.run(quests);
  EXPECT_EQ(quests[0].text_vi, "VI:Hunt a");
  EXPECT_EQ(*json::parse(test::read_file(rig.translator.cache_path())), (json::Value{{"Hunt a", "VI:Hunt a"}}));
}

}  // namespace
}  // namespace vo::translate
