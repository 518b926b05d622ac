#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "src/base/channel.h"
#include "src/base/fs.h"
#include "src/base/random.h"
#include "src/base/thread.h"
#include "src/base/time_text.h"
#include "tests/support/temp_dir.h"

namespace vo {
namespace {

TEST(Channel, DeliversInOrderTimesOutAndCloses) {
  Channel<int> ch;
  EXPECT_TRUE(ch.send(1));
  EXPECT_TRUE(ch.send(2));
  EXPECT_EQ(ch.receive_for(std::chrono::milliseconds(10)), 1);
  EXPECT_EQ(ch.receive(), 2);
  EXPECT_EQ(ch.receive_for(std::chrono::milliseconds(5)), std::nullopt);
  ch.send(3);
  ch.close();
  EXPECT_FALSE(ch.send(4));
  EXPECT_EQ(ch.receive(), 3);
  EXPECT_EQ(ch.receive(), std::nullopt);
}

TEST(Channel, WakesAWaitingReceiver) {
  Channel<int> ch;
  std::thread t([&] { ch.send(7); });
  EXPECT_EQ(ch.receive_for(std::chrono::seconds(5)), 7);
  t.join();
}

TEST(Threads, EscapingExceptionGoesToTheFaultHookAndTheProcessGoesOn) {
  std::mutex mu;
  std::string seen;
  set_fault_hook([&](const std::string& d) {
    std::lock_guard lock(mu);
    seen = d;
  });
  EXPECT_FALSE(run_on_thread_and_join("worker", [] { throw std::runtime_error("boom"); }, 0));
  EXPECT_NE(seen.find("boom"), std::string::npos);
  EXPECT_NE(seen.find("worker"), std::string::npos);
  EXPECT_TRUE(run_on_thread_and_join("fine", [] {}, 8 * 1024 * 1024));
  std::atomic<bool> ran{false};
  ASSERT_TRUE(spawn("detached", [&] { ran = true; }));
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ran);
  set_fault_hook(nullptr);
}

TEST(Threads, LargeStackIsGiven) {
  bool ok = run_on_thread_and_join(
      "big",
      [] {
        volatile char buf[6 * 1024 * 1024];
        buf[0] = 1;
        buf[sizeof buf - 1] = 1;
      },
      8 * 1024 * 1024);
  EXPECT_TRUE(ok);
}

TEST(TimeText, UnixStamp) {
  EXPECT_EQ(unix_stamp_text(12005), "12.005");
  EXPECT_EQ(unix_stamp_text(0), "0.000");
  EXPECT_EQ(unix_stamp_text(-5), "0");
  EXPECT_EQ(unix_stamp_text(1700000000123), "1700000000.123");
}

TEST(TimeText, LocalTimeCarriesOffset) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_time_text(0), "1970-01-01T00:00:00+00:00");
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_EQ(local_time_text(0), "1970-01-01T01:00:00+01:00");
  EXPECT_EQ(local_time_format(0, "%Y%m%d_%H%M%S"), "19700101_010000");
  unsetenv("TZ");
  tzset();
}

TEST(AtomicWrite, WritesPrettyJsonAndLeavesNoTemporary) {
  test::TempDir dir;
  auto path = dir / "sub/deeper/file.json";
  ASSERT_TRUE(write_json_atomic(path, json::Value{{"b", 1}, {"a", 2.5}}));
  EXPECT_EQ(test::read_file(path), "{\n  \"a\": 2.5,\n  \"b\": 1\n}");
  EXPECT_FALSE(std::filesystem::exists(dir / "sub/deeper/file.json.tmp"));
  ASSERT_TRUE(write_json_atomic(path, json::Value::array()));
  EXPECT_EQ(test::read_file(path), "[]");
}

TEST(AtomicWrite, FailureKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  test::TempDir dir;
  auto path = dir / "f.json";
  ASSERT_TRUE(write_json_atomic(path, json::Value(1)));
  chmod(dir.path().c_str(), 0500);
  EXPECT_FALSE(write_json_atomic(path, json::Value(2)));
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(test::read_file(path), "1");
}

TEST(AtomicWrite, RefusesATemporaryThatIsALink) {
  test::TempDir dir;
  auto path = dir / "f.json";
  test::write_file(dir / "victim", "keep");
  std::filesystem::create_symlink(dir / "victim", dir / "f.json.tmp");
  EXPECT_FALSE(write_json_atomic(path, json::Value(1)));
  EXPECT_EQ(test::read_file(dir / "victim"), "keep");
}

}  // namespace
}  // namespace vo

namespace vo {
namespace {

TEST(Random, UuidsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = new_uuid_v4();
    ASSERT_EQ(u.size(), 36u) << u;
    for (size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[k], '-') << u;
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef-"), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
  unsigned char zero[64] = {};
  unsigned char bytes[64] = {};
  random_bytes(bytes, sizeof bytes);
  EXPECT_NE(std::memcmp(bytes, zero, sizeof bytes), 0);  // 2^-512 chance of a false failure
}

}  // namespace
}  // namespace vo
