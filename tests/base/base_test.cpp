/*
 * Exercises the base helpers: channels, threads, time texts, atomic JSON writes, bounded file
 * reads, copies of damaged files and random values. The tests are independent, and those that
 * touch files work in a temporary folder of their own. Two change state that belongs to the whole
 * process, the fault hook and the TZ variable, and must clear it before they end.
 */
#include <gtest/gtest.h>

#include <functional>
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
#include "tests/support/wrong_kind_files.h"

namespace vo {
namespace {

// Closing refuses new values but keeps the queued ones: 3 is still delivered after close(), and
// only then does receive() give nullopt. A timeout on an open channel gives nullopt too, so that
// result alone does not tell a receiver that the channel is closed.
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

// The send may land before or during the wait, and 7 must arrive in both cases. The five seconds
// only bound a failing run.
TEST(Channel, WakesAWaitingReceiver) {
  Channel<int> ch;
  std::thread t([&] { ch.send(7); });
  EXPECT_EQ(ch.receive_for(std::chrono::seconds(5)), 7);
  t.join();
}

TEST(Threads, EscapingExceptionGoesToTheFaultHookAndTheProcessGoesOn) {
  std::mutex mu;
  std::string seen;
  // The hook holds references to the local mutex and string, so it has to be removed before this
  // test returns.
  set_fault_hook([&](const std::string& d) {
    std::lock_guard lock(mu);
    seen = d;
  });
  // The thread has been joined when this returns, so the text can be read below without the lock.
  // The false result reports that the body threw.
  EXPECT_FALSE(run_on_thread_and_join("worker", [] { throw std::runtime_error("boom"); }, 0));
  EXPECT_NE(seen.find("boom"), std::string::npos);
  EXPECT_NE(seen.find("worker"), std::string::npos);
  EXPECT_TRUE(run_on_thread_and_join("fine", [] {}, 8 * 1024 * 1024));
  std::atomic<bool> ran{false};
  ASSERT_TRUE(spawn("detached", [&] { ran = true; }));
  // There is nothing to join for a spawned thread, so this polls for about a second at least
  // before giving up.
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ran);
  set_fault_hook(nullptr);
}

TEST(Threads, LargeStackIsGiven) {
  bool ok = run_on_thread_and_join(
      "big",
      [] {
        // Six MiB fit only if the requested eight were really given. The writes are volatile so
        // they are not dropped, and they touch both ends of the buffer. With too small a stack the
        // process would crash rather than report a failed check.
        volatile char buf[6 * 1024 * 1024];
        buf[0] = 1;
        buf[sizeof buf - 1] = 1;
      },
      8 * 1024 * 1024);
  EXPECT_TRUE(ok);
}

TEST(TimeText, UnixStamp) {
  // Milliseconds become seconds with a fraction padded to three digits, so 12005 gives 12.005 and
  // not 12.5. A negative time gives a bare "0" without a fraction.
  EXPECT_EQ(unix_stamp_text(12005), "12.005");
  EXPECT_EQ(unix_stamp_text(0), "0.000");
  EXPECT_EQ(unix_stamp_text(-5), "0");
  EXPECT_EQ(unix_stamp_text(1700000000123), "1700000000.123");
}

TEST(TimeText, LocalTimeCarriesOffset) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_time_text(0), "1970-01-01T00:00:00+00:00");
  // POSIX zone strings count hours west of UTC, so CET-1 lies one hour east and prints as +01:00.
  // The tzset() call makes the C library take up the changed variable.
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
  // Neither sub nor deeper exists yet, so the write has to create the parent folders itself.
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
  // Mode 0500 still lets files be read but blocks creating or renaming entries, so the write fails
  // while the old content stays in place. Full rights come back afterwards so that the folder can
  // be emptied.
  chmod(dir.path().c_str(), 0500);
  EXPECT_FALSE(write_json_atomic(path, json::Value(2)));
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(test::read_file(path), "1");
}

TEST(AtomicWrite, RefusesATemporaryThatIsALink) {
  test::TempDir dir;
  auto path = dir / "f.json";
  test::write_file(dir / "victim", "keep");
  // The temporary's name is the target's name plus ".tmp", so a link can already be waiting there.
  // Writing through it would overwrite the victim.
  std::filesystem::create_symlink(dir / "victim", dir / "f.json.tmp");
  EXPECT_FALSE(write_json_atomic(path, json::Value(1)));
  EXPECT_EQ(test::read_file(dir / "victim"), "keep");
}

// A settings or waypoints file the user keeps elsewhere and links to stays linked: the
// write goes to the file the link leads to, atomically beside it.
TEST(AtomicWrite, WritesThroughLinksToTheirTarget) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // makes dir/data/settings.json a link
    fs::path target;                                 // relative to dir
  };
  // A relative link is resolved from the folder that holds it: ../sync seen from data leads to the
  // sync folder beside it, whatever the working directory is. In the chain both links must be
  // followed before the real file is reached.
  const std::vector<Case> cases = {
      {"absolute", [](const fs::path& d) { fs::create_symlink(d / "sync/settings.json", d / "data/settings.json"); },
       "sync/settings.json"},
      {"relative", [](const fs::path& d) { fs::create_symlink("../sync/settings.json", d / "data/settings.json"); },
       "sync/settings.json"},
      {"chain",
       [](const fs::path& d) {
         fs::create_symlink(d / "sync/settings.json", d / "sync/middle.json");
         fs::create_symlink("../sync/middle.json", d / "data/settings.json");
       },
       "sync/settings.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "sync");
    test::write_file(dir / c.target, "{}");
    c.make(dir.path());
    ASSERT_TRUE(write_json_atomic(dir / "data/settings.json", json::Value{{"a", 1}}));
    // symlink_status looks at the link itself, where status would follow it and report the regular
    // file behind it.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "data/settings.json")));
    EXPECT_EQ(test::read_file(dir / c.target), "{\n  \"a\": 1\n}");
    EXPECT_EQ(test::read_file(dir / "data/settings.json"), "{\n  \"a\": 1\n}");
    EXPECT_FALSE(fs::exists(dir / "data/settings.json.tmp"));
    EXPECT_FALSE(fs::exists(dir / (c.target.string() + ".tmp")));
  }
  // A link to no regular file (nothing there, a FIFO) is replaced, never written through.
  for (bool fifo : {false, true}) {
    test::TempDir dir;
    if (fifo) {
      ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    }
    fs::create_symlink(dir / "pipe", dir / "settings.json");
    ASSERT_TRUE(write_json_atomic(dir / "settings.json", json::Value(1)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "settings.json"))) << fifo;
    // With a dangling link, the missing target must not be created by the write. With a FIFO, the
    // pipe must survive, and opening it for writing could block without a reader.
    EXPECT_EQ(fs::exists(dir / "pipe"), fifo);
    if (fifo) {
      EXPECT_TRUE(fs::is_fifo(fs::status(dir / "pipe")));
    }
  }
}

TEST(StoredFile, ReadsRegularFilesUpToTheLimit) {
  test::TempDir dir;
  test::write_file(dir / "f.json", "{\"a\":1}");
  EXPECT_EQ(read_stored_file(dir / "f.json").value(), "{\"a\":1}");
  // The limit is inclusive: the text is exactly 7 bytes long and passes with a limit of 7.
  EXPECT_EQ(read_stored_file(dir / "f.json", 7).value(), "{\"a\":1}");
  std::filesystem::create_symlink(dir / "f.json", dir / "link.json");
  EXPECT_EQ(read_stored_file(dir / "link.json").value(), "{\"a\":1}");
  test::write_file(dir / "empty", "");
  EXPECT_EQ(read_stored_file(dir / "empty").value(), "");
}

TEST(StoredFile, AnythingElseCannotBeReadAndNamesThePath) {
  test::TempDir dir;
  test::write_file(dir / "big.json", std::string(9, 'x'));
  std::filesystem::create_directories(dir / "folder.json");
  test::make_wrong_kind(dir / "fifo.json", test::WrongKind::Fifo);
  test::make_wrong_kind(dir / "zero.json", test::WrongKind::DevZeroLink);
  struct Case {
    std::string name;
    size_t limit;
    // True only for a path that does not exist, which lets a caller tell an absent file from one
    // that is there but unreadable.
    bool missing;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"absent.json", kMaxStoredFileBytes, true, "No such file or directory"},
      {"big.json", 8, false, "larger than 8 bytes"},
      {"folder.json", kMaxStoredFileBytes, false, "not a regular file"},
      {"fifo.json", kMaxStoredFileBytes, false, "not a regular file"},
      {"zero.json", kMaxStoredFileBytes, false, "not a regular file"},
  };
  for (const auto& c : cases) {
    // A default-constructed expected holds a value, so the checks below mean something only once
    // the read has assigned its error. The time limit is there because opening a FIFO that has no
    // writer can block.
    std::expected<std::string, StoredReadError> r;
    bool in_time = test::finishes_within([&] { r = read_stored_file(dir / c.name, c.limit); }, std::chrono::seconds(5),
                                         {dir / "fifo.json"});
    EXPECT_TRUE(in_time) << c.name << " blocked the read";
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().missing, c.missing) << c.name;
    EXPECT_EQ(r.error().message, "cannot read " + (dir / c.name).string() + ": " + c.reason);
  }
}

TEST(StoredFile, DamagedCopyIsKeptOncePerContent) {
  test::TempDir dir;
  auto file = dir / "settings.json";
  test::write_file(file, "{\"trunc");
  // The result has two layers: the outer one carries an error, and the inner one is empty when no
  // new copy was needed because the same bytes are already kept.
  auto first = keep_damaged_copy(file, "20250501_201507");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(**first, dir / "settings.json.bad-20250501_201507");
  EXPECT_EQ(test::read_file(**first), "{\"trunc");
  EXPECT_EQ(test::read_file(file), "{\"trunc") << "the file itself stays";

  auto again = keep_damaged_copy(file, "20250501_201508");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value()) << "the same bytes are kept already";

  test::write_file(file, "other damage");
  // The content is new but the stamp is already taken, so the name gets the suffix -2 and the
  // earlier copy is left untouched.
  auto other = keep_damaged_copy(file, "20250501_201507");
  ASSERT_TRUE(other.has_value() && other->has_value());
  EXPECT_EQ(**other, dir / "settings.json.bad-20250501_201507-2");
  EXPECT_EQ(test::read_file(dir / "settings.json.bad-20250501_201507"), "{\"trunc");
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
    // The 36 characters are 32 hex digits and four dashes. Position 14 holds the version digit,
    // and position 19 holds the variant, whose top bits 10 allow only 8, 9, a or b.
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
