/*
 * Checks how crash reports are counted, fingerprinted, scrubbed and handed to a sender. The
 * fixture gives each test its own folder, a clock that moves when told to, and a sender that keeps
 * each record in sent_ and reports success. Tests then compare the JSON files left in the folder
 * with the records sent. Tests outside the fixture cover the fingerprint, the scrubbing, and the
 * feedback and start-up calls.
 */
#include "src/telemetry/crash_records.h"

#include <gtest/gtest.h>

#include <fstream>

#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/telemetry/client_identity.h"

namespace vo::telemetry {
namespace {

constexpr int64_t kDay = 20000;  // 2024-10-04 UTC
constexpr int64_t kMsPerDay = 86'400'000;

// Both readings come from ms, and sleeping adds to it instead of waiting, so a test can cross
// midnight at once.
class FakeClock : public Clock {
 public:
  // Noon of day 20000, 1728043200000 ms: half a day from either midnight.
  int64_t ms = kDay * kMsPerDay + 12 * 3'600'000;
  double monotonic_seconds() override { return static_cast<double>(ms) / 1000.0; }
  int64_t unix_millis() override { return ms; }
  void sleep_for(std::chrono::milliseconds d) override { ms += d.count(); }
};

struct Sent {
  std::string path;
  json::Value record;
};

class CrashRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side apart; the removal below clears
    // what an earlier process with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() /
           ("vo_crash_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call starts a new process count over the same folder and clock, while the records of all
  // recorders collect in sent_. The sender captures the fixture, so a recorder must not outlive
  // it.
  CrashRecorder recorder() {
    return CrashRecorder(dir_, clock_, names_, [this](std::string_view path, const json::Value& record) {
      sent_.push_back({std::string(path), record});
      return true;
    });
  }
  // An unreadable file becomes "<missing>", so a comparison fails with a clear text.
  std::string file(const char* name) { return read_file(dir_ / name).value_or("<missing>"); }
  void write(const char* name, std::string_view text) { std::ofstream(dir_ / name) << text; }
  // The exact bytes expected on disk: two-space indent, count before day, no final line end.
  static std::string quota_text(uint32_t count, int64_t day) {
    return "{\n  \"count\": " + std::to_string(count) + ",\n  \"day\": " + std::to_string(day) + "\n}";
  }

  std::filesystem::path dir_;
  FakeClock clock_;
  ScrubNames names_;
  std::vector<Sent> sent_;
};

// The count of 3 is far below the daily limit of 10 that the next test reaches, so it is the limit
// per process that drops the fourth report.
TEST_F(CrashRecordsTest, FourSubmissionsInOneProcessCountThree) {
  auto rec = recorder();
  for (int i = 0; i < 3; ++i) submit_crash(rec, true, "Error: boom " + std::to_string(i), "at a\nat b");
  EXPECT_EQ(file("crash_quota.json"), quota_text(3, kDay));
  submit_crash(rec, true, "Error: boom 4", std::nullopt);
  EXPECT_EQ(file("crash_quota.json"), quota_text(3, kDay)) << "the dropped fourth leaves the file unchanged";

  ASSERT_EQ(sent_.size(), 3u);
  auto id = json::parse(file("client_id.json"));
  ASSERT_TRUE(id.has_value());
  for (const auto& s : sent_) {
    EXPECT_EQ(s.path, "/v1/crash");
    EXPECT_EQ(s.record["client_id"], (*id)["client_id"]);
    EXPECT_EQ(s.record["stack"], "at a\nat b");
    // The messages differ after the colon alone and share one stack, so all three records carry
    // the fingerprint of "Error: boom 0".
    EXPECT_EQ(s.record["fingerprint"], crash_fingerprint("Error: boom 0", "at a\nat b"));
  }
  // Fourteen characters reach from the brace through the quoted key and the colon to the opening
  // quote of the value.
  EXPECT_EQ(json::write(sent_[0].record).substr(0, 14), "{\"client_id\":\"") << "keys in sorted order";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pending_crash.json"));
}

// Both limits in one run. From 9, "a" fills the day to 10, and "b" and "c" are dropped. After
// midnight "d" and "e" bring the new day to 2 and the process to its limit of three, so "f" is
// dropped with the day's quota still open. Sent are "a", "d" and "e".
TEST_F(CrashRecordsTest, DailyQuotaAndMidnight) {
  write("crash_quota.json", quota_text(9, kDay));
  {
    auto rec = recorder();
    rec.record_crash("a", "");
    EXPECT_EQ(file("crash_quota.json"), quota_text(10, kDay));
    rec.record_crash("b", "");  // the eleventh of the day
    rec.record_crash("c", "");
    EXPECT_EQ(rec.process_count(), 1u) << "reports dropped by the daily quota do not count for the process";
    clock_.ms = (kDay + 1) * kMsPerDay;  // midnight UTC
    rec.record_crash("d", "");
    EXPECT_EQ(file("crash_quota.json"), quota_text(1, kDay + 1));
    rec.record_crash("e", "");
    rec.record_crash("f", "");
    EXPECT_EQ(file("crash_quota.json"), quota_text(2, kDay + 1));
  }
  EXPECT_EQ(sent_.size(), 3u);
}

// Unparsable text, a missing count, a day given as text, and a fractional, negative or too large
// count all void the file, and the report is counted as the first of today.
TEST_F(CrashRecordsTest, BadQuotaFilesStartAgainAtOne) {
  const std::vector<std::string> bad = {
      "not json", "[]", "{\"day\": 20000}", "{\"day\": \"20000\", \"count\": 1}",
      "{\"day\": 20000, \"count\": 3.0}", "{\"day\": 20000, \"count\": -1}", "{\"day\": 20000, \"count\": 4294967296}",
  };
  for (const auto& text : bad) {
    write("crash_quota.json", text);
    // A new recorder for each text, as one recorder would stop at its third report.
    auto rec = recorder();
    rec.record_crash("x", "");
    EXPECT_EQ(file("crash_quota.json"), quota_text(1, kDay)) << text;
  }
  // The largest 32-bit count is still accepted, one below the 4294967296 refused above; a negative
  // day and an unknown key do no harm.
  auto q = parse_crash_quota("{\"count\": 4294967295, \"day\": -3, \"other\": true}");
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->count, 4294967295u);
  EXPECT_EQ(q->day, -3);
}

// With the flag off not even the identity or quota file is made, and the process count stays at
// zero.
TEST_F(CrashRecordsTest, DisabledTelemetryTouchesNothing) {
  auto rec = recorder();
  submit_crash(rec, false, "Error: x", "at a");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(rec.process_count(), 0u);
}

TEST(CrashFingerprint, HeadAndStackTop) {
  struct Case {
    std::string message;
    std::string stack;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"TypeError: x is undefined", "  at f (C:\\Users\\Ana\\x.js:1:2)  \r\n\r\n at g\n", "b34dccdedc8fbf2aadbc34f114bb9e12"},
      {"  Uncaught boom  ", "", "3adbb78689b0731f351d7fae4c0ff531"},  // no ":": the whole trimmed message
      {": starts with a colon", " \n\t\n", "01ba4719c80b6fe911b091a7c05124b6"},  // empty head, blank stack
  };
  for (const auto& c : cases) EXPECT_EQ(crash_fingerprint(c.message, c.stack), c.expected) << c.message;

  // Five lines, so the "f" or "g" added below is the sixth and has no effect.
  const std::string top = "a\nb\nc\nd\ne\n";
  EXPECT_EQ(crash_fingerprint("E: 1", top + "f"), crash_fingerprint("E: 2", top + "g"))
      << "only the head and the first five lines count";
  // Scrubbing would turn both stacks into the same text, so differing fingerprints show that the
  // raw text is used.
  EXPECT_NE(crash_fingerprint("E", "at C:\\Users\\Ana\\x.js"), crash_fingerprint("E", "at C:\\Users\\Bob\\x.js"))
      << "taken before scrubbing";
  EXPECT_EQ(crash_fingerprint("E", "").size(), 32u);
}

TEST(ScrubUserPaths, ProfilePathsAndNames) {
  struct Case {
    std::string text;
    ScrubNames names;
    std::string expected;
  };
  const ScrubNames none;
  const ScrubNames ana{.username = "Ana"};
  // Profile paths are replaced even with no names given; the folder name runs up to a slash,
  // backslash, colon or bar and may hold spaces. Names are matched by case and also inside words,
  // so "Anabel" becomes "%USERNAME%bel" while "ana" stays. Three letters are enough, two are not.
  // A home folder matches without its final slash, and "/" alone is ignored. The long s literal is
  // split because its hex escape would otherwise take in the "e" that follows.
  const std::vector<Case> cases = {
      {"C:\\Users\\Ana\\AppData\\x.js", none, "%USERPROFILE%\\AppData\\x.js"},
      {"c:/users/ana/x", none, "%USERPROFILE%/x"},
      {"at D:\\USERS\\Bob Smith:12 and e:/Users/x|y", none, "at %USERPROFILE%:12 and %USERPROFILE%|y"},
      {"C:\\Users\\", none, "C:\\Users\\"},            // no name after the folder
      {"1:\\Users\\Ana", none, "1:\\Users\\Ana"},      // no drive letter
      {"C:\\U\xC5\xBF" "ers\\Ana\\x", none, "%USERPROFILE%\\x"},  // long s folds to s
      {"Ana met Anabel; ana stays", ana, "%USERNAME% met %USERNAME%bel; ana stays"},
      {"Al and Al", ScrubNames{.username = "Al"}, "Al and Al"},  // too short
      {"/home/anna/game/x.js by anna", ScrubNames{.user = "anna", .home = "/home/anna/"},
       "%USERPROFILE%/game/x.js by %USERNAME%"},
      {"/ stays /", ScrubNames{.home = "/"}, "/ stays /"},
      {"root and Ana", ScrubNames{.username = "Ana", .user = "root"}, "%USERNAME% and %USERNAME%"},
      {"bad \xff name", ScrubNames{.username = "\xff\xfe\xfd"}, "bad \xff name"},  // not valid UTF-8: unused
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_user_paths(c.text, c.names), c.expected) << c.text;
}

TEST_F(CrashRecordsTest, RecordTextsAreScrubbed) {
  // Set before recorder() hands the names to the new object.
  names_ = {.username = "Ana"};
  auto rec = recorder();
  rec.record_crash("Error: C:\\Users\\Ana\\a.js failed for Ana", "at C:\\Users\\Ana\\a.js:1");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].record["message"], "Error: %USERPROFILE%\\a.js failed for %USERNAME%");
  EXPECT_EQ(sent_[0].record["stack"], "at %USERPROFILE%\\a.js:1");
  EXPECT_EQ(sent_[0].record["fingerprint"],
            crash_fingerprint("Error: C:\\Users\\Ana\\a.js failed for Ana", "at C:\\Users\\Ana\\a.js:1"));
}

// The identity is a version 4 UUID of 36 characters: index 14 holds the version digit and index 19
// the variant, one of 8, 9, a or b.
TEST_F(CrashRecordsTest, ClientIdentityIsCreatedOnceAndKept) {
  auto first = load_or_create_client_id(dir_);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size(), 36u);
  EXPECT_EQ((*first)[14], '4');
  EXPECT_NE(std::string("89ab").find((*first)[19]), std::string::npos);
  EXPECT_EQ(file("client_id.json"), "{\n  \"client_id\": \"" + *first + "\"\n}");
  EXPECT_EQ(load_or_create_client_id(dir_), first);

  // An empty, non-text or unparsable identity is replaced by a new one, which is stored: the
  // second call returns the same value.
  for (const char* bad : {"{\"client_id\": \"\"}", "{\"client_id\": 5}", "[]", "garbage"}) {
    write("client_id.json", bad);
    auto next = load_or_create_client_id(dir_);
    ASSERT_TRUE(next.has_value()) << bad;
    EXPECT_NE(*next, *first) << bad;
    EXPECT_EQ(load_or_create_client_id(dir_), next) << bad;
  }
  EXPECT_NE(new_client_uuid(), new_client_uuid());
}

// Collects log records while it lives. The sink holds a pointer to this object, so it must stay in
// place, and the destructor unhooks it before the records go.
struct LogCapture {
  std::vector<vo::log::Record> records;
  LogCapture() {
    vo::log::set_test_sink([](const vo::log::Record& r, void* self) { static_cast<LogCapture*>(self)->records.push_back(r); },
                           this);
  }
  ~LogCapture() { vo::log::set_test_sink(nullptr, nullptr); }
};

TEST_F(CrashRecordsTest, UnstorableIdentityMovesTheRecordToPending) {
  // A folder in the way stops the write even for root, whom file permissions would not hold back.
  std::filesystem::create_directories(dir_ / "client_id.json.tmp");  // the atomic write cannot succeed
  LogCapture logs;
  auto rec = recorder();
  rec.record_crash("Error: lost", "at x");
  EXPECT_TRUE(sent_.empty());
  auto pending = json::parse(file("pending_crash.json"));
  ASSERT_TRUE(pending.has_value());
  // The pending record keeps message and fingerprint but has no client_id, as none could be
  // stored.
  EXPECT_FALSE(pending->contains("client_id"));
  EXPECT_EQ((*pending)["message"], "Error: lost");
  EXPECT_EQ((*pending)["fingerprint"], crash_fingerprint("Error: lost", "at x"));
  bool warned = false;
  for (const auto& r : logs.records)
    if (r.level == vo::log::Level::Warn && r.target == "vaelmor_overlay_lib::telemetry" &&
        r.message.starts_with("telemetry: cannot persist client_id: "))
      warned = true;
  EXPECT_TRUE(warned);
  // The report uses up quota although it was not sent.
  EXPECT_EQ(file("crash_quota.json"), quota_text(1, kDay));
}

TEST(Telemetry, FeedbackIsUnavailableAndInitOnlyLogs) {
  auto r = submit_feedback("bug", "text", std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "unavailable");
  // Made after the feedback call, so the single record expected below must come from
  // init_telemetry.
  LogCapture logs;
  init_telemetry();
  ASSERT_EQ(logs.records.size(), 1u);
  EXPECT_EQ(logs.records[0].level, vo::log::Level::Info);
  EXPECT_EQ(logs.records[0].target, "vaelmor_overlay_lib::telemetry");
  EXPECT_EQ(logs.records[0].message, "telemetry: no build key, disabled");
}

}  // namespace
}  // namespace vo::telemetry
