/*
 * Checks the start-up log: which files it picks from the environment, what it puts in each, and
 * how fatal errors and thread faults reach it and the message box; the last test covers the choice
 * of a replay source. The candidate list is computed in a fixed order, and a log then writes its
 * header and each line to the places on that list. The fixture swaps in the clock, the debugger
 * output and the box, and moves the working folder into a temporary one. The test of the
 * process-wide log needs a child process, because its fault handler ends the process.
 */
#include "src/app/boot_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "src/base/thread.h"
#include "tests/app/app_test_support.h"
#include "tests/support/full_match.h"
#include "tests/support/temp_dir.h"

namespace vo::app {
namespace {
namespace fs = std::filesystem;
using test::read_file;

// A final newline adds no empty element: "a\nb\n" gives two lines. The counts in the tests below
// rely on that.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A boot log over a made-up environment inside a temporary folder, with the working folder
// switched there too (the fourth candidate is relative).
struct BootFixture {
  // tmp is declared before cwd, so on destruction the folder switch ends before the folder itself
  // goes.
  test::TempDir tmp;
  test::ScopedCwd cwd{tmp.path()};
  test::ManualClock clock;
  test::FakeEnvironment fake;
  std::vector<std::string> debug;
  std::vector<std::pair<std::string, std::string>> boxes;
  // Guards debug and boxes, because the log may call back from whichever thread wrote the line or
  // hit the fault.
  std::mutex mu;

  // The result points back into the fixture through raw pointers and callbacks that capture this,
  // so the fixture must outlive every log built from it. A second call overwrites the one shared
  // fake environment, which an earlier log may still be using.
  BootLogEnv env(std::map<std::string, std::string> vars, std::optional<fs::path> exe) {
    fake.vars = std::move(vars);
    fake.exe = std::move(exe);
    fake.cwd = tmp.path();
    BootLogEnv e;
    e.env = &fake;
    e.clock = &clock;
    e.debug_output = [this](const std::string& s) {
      std::lock_guard lock(mu);
      debug.push_back(s);
    };
    e.message_box = [this](const std::string& title, const std::string& text) {
      std::lock_guard lock(mu);
      boxes.emplace_back(title, text);
    };
    return e;
  }
  // The usual four candidates.
  BootLogEnv full_env() {
    // Nobody creates the bin folder in advance. The init test still expects lines in
    // bin/startup.log, so the log itself has to make the folder.
    return env({{"TEMP", (tmp / "temp").string()}, {"LOCALAPPDATA", (tmp / "local").string()}},
               tmp / "bin" / "overlay");
  }
};

// One environment and the candidate list it must give. The two flags default to false, so a row
// that doesn't mention them runs with no home and no system temporary folder.
struct CandidateCase {
  std::string name;
  std::map<std::string, std::string> vars;  // "{T}" stands for the temporary folder
  bool exe_known;
  std::vector<std::string> expected;  // "{T}" as above
  bool home = false;                  // the account's home is {T}/home
  bool system_temp = false;           // the system's temporary folder is {T}/sys
};

// Replaces until no mark is left, so "{T}/temp" under /tmp/a becomes /tmp/a/temp. The loop ends
// only if the folder's own path does not contain the mark.
std::string fill(std::string s, const fs::path& t) {
  for (size_t pos; (pos = s.find("{T}")) != std::string::npos;) s.replace(pos, 3, t.string());
  return s;
}

// The order is the folder of the program, the temporary folder, the local data folder, then the
// working folder. A source that is not known drops out without leaving a gap, and within the
// temporary candidate TEMP wins over TMP, as the first row shows with both set.
TEST(BootCandidates, FollowTheEnvironmentInOrder) {
  const std::vector<CandidateCase> cases = {
      {"all four", {{"TEMP", "{T}/temp"}, {"TMP", "{T}/tmp"}, {"LOCALAPPDATA", "{T}/local"}}, true,
       {"{T}/bin/startup.log", "{T}/temp/VaelmorCorvanOverlay/startup.log",
        "{T}/local/VaelmorCorvanOverlay/startup.log", "startup.log"}},
      {"TMP when TEMP is unset", {{"TMP", "{T}/tmp"}}, false,
       {"{T}/tmp/VaelmorCorvanOverlay/startup.log", "startup.log"}},
      {"TMPDIR after the Windows names", {{"TMPDIR", "{T}/tmpdir"}}, false,
       {"{T}/tmpdir/VaelmorCorvanOverlay/startup.log", "startup.log"}},
      {"XDG data folder for the local candidate", {{"TEMP", "{T}/temp"}, {"XDG_DATA_HOME", "{T}/xdg"}}, false,
       {"{T}/temp/VaelmorCorvanOverlay/startup.log", "{T}/xdg/VaelmorCorvanOverlay/startup.log", "startup.log"}},
      {"home data folder and system temporary folder last", {}, false,
       {"{T}/sys/VaelmorCorvanOverlay/startup.log", "{T}/home/.local/share/VaelmorCorvanOverlay/startup.log",
        "startup.log"},
       true, true},
      {"nothing known: only the working folder", {}, false, {"startup.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so that a directory made for an earlier one cannot satisfy the
    // check at the end.
    test::TempDir tmp;
    std::map<std::string, std::string> vars;
    for (auto& [k, v] : c.vars) vars[k] = fill(v, tmp.path());
    test::FakeEnvironment env(vars);
    if (c.exe_known) env.exe = tmp / "bin" / "overlay";
    if (c.home) env.home = tmp / "home";
    if (c.system_temp) env.system_temp = tmp / "sys";
    auto got = compute_boot_candidates(env);
    std::vector<std::string> paths;
    for (auto& g : got) paths.push_back(g.path.string());
    std::vector<std::string> expected;
    for (auto& e : c.expected) expected.push_back(fill(e, tmp.path()));
    EXPECT_EQ(paths, expected);
    // The product folders of the temporary and local candidates exist once computed.
    for (auto& g : got) {
      // Passes over two kinds of candidate: the relative startup.log, which has no parent path,
      // and the file beside the program, whose folder is not a product folder.
      if (g.path.has_parent_path() && g.path.parent_path().filename() == "VaelmorCorvanOverlay") {
        EXPECT_TRUE(fs::is_directory(g.path.parent_path())) << g.path;
      }
    }
  }
}

TEST(BootCandidates, ProgramWithoutFolderIsLeftOut) {
  test::TempDir tmp;
  test::FakeEnvironment env({{"TEMP", (tmp / "t").string()}});
  // A bare name has an empty parent path, so a file beside it would only be the working folder's
  // startup.log again. The temporary candidate and the working folder remain, which makes two.
  env.exe = fs::path("overlay");
  auto got = compute_boot_candidates(env);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].path, fs::path("startup.log"));
}

TEST(BootLog, InitWritesHeaderThenInitLinesInEveryCandidate) {
  BootFixture f;
  // 12005 milliseconds are stamped as 12.005: whole seconds, a dot and three digits.
  f.clock.set_unix_millis(12'005);
  BootLog log(f.full_env());
  log.init();
  log.line("main: start");

  auto paths = log.paths();
  ASSERT_EQ(paths.size(), 4u);
  std::vector<std::string> expected = {
      "[12.005] BOOT",
      "[12.005] init: exe=" + (f.tmp / "bin" / "overlay").string() + " cwd=" + f.tmp.path().string(),
  };
  // Every file lists all the targets, not just itself. With four candidates a file holds the
  // header, the init line, four target lines and the message, seven in all.
  for (auto& p : paths) expected.push_back("[12.005] init: log target -> " + p.string());
  expected.push_back("[12.005] main: start");
  // The relative candidate is looked up under tmp, which is the working folder during the test.
  for (auto& p : paths) EXPECT_EQ(lines_of(p.is_relative() ? f.tmp / p : p), expected) << p;
  // Each message also reaches the debugger output, without stamp.
  EXPECT_EQ(f.debug.back(), "VaelmorCorvanOverlay: main: start");
}

TEST(BootLog, UnknownExeAndCwdAreNamedAndOnlyTheWorkingFolderRemains) {
  BootFixture f;
  auto e = f.env({{"TMPDIR", (f.tmp / "t").string()}}, std::nullopt);
  // Must come after the call to env, which sets the fake working folder. The real one is still
  // tmp, so the relative file lands there even though its location is reported as unknown.
  f.fake.cwd.reset();
  BootLog log(std::move(e));
  log.init();
  auto lines = lines_of(f.tmp / "startup.log");
  // TMPDIR supplies one candidate and the working folder the other: header, init line and two
  // target lines make four. The working folder is last, so its target line is at index 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("init: exe=(unknown exe) cwd=(unknown cwd)"), std::string::npos);
  EXPECT_NE(lines[3].find("init: log target -> startup.log"), std::string::npos);
}

TEST(BootLog, LineBeforeInitStillStartsWithTheHeaderAndHeaderIsNotRepeated) {
  BootFixture f;
  BootLog log(f.full_env());
  // The first write brings the header with it, whichever call makes it, so init must notice that
  // the header is already there.
  log.line("early");
  log.init();
  auto lines = lines_of(f.tmp / "startup.log");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[1700000000.000] BOOT");
  EXPECT_EQ(lines[1], "[1700000000.000] early");
  int headers = 0;
  // Each comparison adds 0 or 1, so a second header anywhere in the file would raise the count.
  for (auto& l : lines) headers += l.ends_with("] BOOT");
  EXPECT_EQ(headers, 1);
}

TEST(BootLog, ClockBefore1970StampsZero) {
  BootFixture f;
  // A negative time is stamped as a bare 0, with neither a sign nor the usual three decimals.
  f.clock.set_unix_millis(-1500);
  BootLog log(f.full_env());
  log.line("x");
  EXPECT_EQ(lines_of(f.tmp / "startup.log"), (std::vector<std::string>{"[0] BOOT", "[0] x"}));
}

TEST(BootLog, AppendsBelowEarlierLaunches) {
  BootFixture f;
  { BootLog first(f.full_env()); first.line("one"); }
  { BootLog second(f.full_env()); second.line("two"); }
  // Each launch adds a header and one line, and the second must not cut off the first: two times
  // two is four.
  auto lines = lines_of(f.tmp / "startup.log");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].ends_with("BOOT"));
  EXPECT_TRUE(lines[2].ends_with("BOOT"));
  EXPECT_TRUE(lines[3].ends_with("two"));
}

// Different candidates can name one file. In the first row the absolute path beside the program
// and the relative startup.log meet; in the second the program sits in the local product folder,
// so its neighbour is the local candidate. Writing per candidate would double every line.
TEST(BootLog, PlacesThatAreOneFileGetEachLineOnce) {
  struct Case {
    std::string name;
    std::string program;  // below the temporary folder
    std::map<std::string, std::string> vars;  // "{T}" stands for the temporary folder
    std::string shared;   // the one file, below the temporary folder
  };
  const std::vector<Case> cases = {
      {"program started from its own folder", "overlay", {{"TEMP", "{T}/temp"}}, "startup.log"},
      {"program inside the data folder", "local/VaelmorCorvanOverlay/overlay", {{"LOCALAPPDATA", "{T}/local"}},
       "local/VaelmorCorvanOverlay/startup.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootFixture f;
    std::map<std::string, std::string> vars;
    for (auto& [k, v] : c.vars) vars[k] = fill(v, f.tmp.path());
    BootLog log(f.env(vars, f.tmp / c.program));
    log.init();
    log.line("once");
    auto lines = lines_of(f.tmp / c.shared);
    std::vector<std::string> expected = {"[1700000000.000] BOOT",
                                         "[1700000000.000] init: exe=" + (f.tmp / c.program).string() +
                                             " cwd=" + f.tmp.path().string()};
    // The target lines are taken from paths() rather than spelled out, so the check follows
    // whatever list the log reports, while the message itself may appear just once.
    for (auto& p : log.paths()) expected.push_back("[1700000000.000] init: log target -> " + p.string());
    expected.push_back("[1700000000.000] once");
    EXPECT_EQ(lines, expected);
    // Every candidate still gets the whole log.
    for (auto& p : log.paths()) EXPECT_EQ(lines_of(p.is_relative() ? f.tmp / p : p), expected) << p;
  }
}

TEST(BootLog, UnwritableCandidateDoesNotStopTheOthers) {
  BootFixture f;
  // A folder where the file beside the program should be: that candidate cannot be opened.
  fs::create_directories(f.tmp / "bin" / "startup.log");
  BootLog log(f.full_env());
  log.line("hello");
  auto paths = log.paths();
  // Index 0 is the place beside the program. It must still be a folder: the log may not clear it
  // away to make room for its file.
  EXPECT_TRUE(fs::is_directory(paths[0]));
  // Starts behind the blocked candidate. The remaining ones each hold the header and the message,
  // two lines.
  for (size_t i = 1; i < paths.size(); ++i) {
    auto p = paths[i].is_relative() ? f.tmp / paths[i] : paths[i];
    auto lines = lines_of(p);
    ASSERT_EQ(lines.size(), 2u) << p;
    EXPECT_TRUE(lines[1].ends_with("] hello"));
  }
}

TEST(BootLog, TemporaryFolderIsPrivate) {
  BootFixture f;
  // Left open to everyone by an earlier run: tightened before anything is written.
  fs::create_directories(f.tmp / "temp" / "VaelmorCorvanOverlay");
  ::chmod((f.tmp / "temp" / "VaelmorCorvanOverlay").c_str(), 0777);
  BootLog log(f.full_env());
  log.line("x");
  struct stat st{};
  ASSERT_EQ(::stat((f.tmp / "temp" / "VaelmorCorvanOverlay").c_str(), &st), 0);
  // The mask keeps only the permission bits of the mode, so 0777 from before must now read 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The existing folder is tightened and then used, not passed over: the header and the line are
  // both there.
  EXPECT_EQ(lines_of(f.tmp / "temp" / "VaelmorCorvanOverlay" / "startup.log").size(), 2u);
}

TEST(BootLog, TemporaryFolderNeverFollowsLinks) {
  struct LinkCase {
    std::string name;
    bool link_folder;  // true: the product folder is a link; false: the file is a link
  };
  for (const auto& c : std::vector<LinkCase>{{"linked file", false}, {"linked folder", true}}) {
    SCOPED_TRACE(c.name);
    BootFixture f;
    fs::create_directories(f.tmp / "victim");
    // Both cases lead to this same file, through a linked folder or a linked file, so one
    // comparison of its text covers them.
    test::write_file(f.tmp / "victim" / "startup.log", "untouched\n");
    fs::create_directories(f.tmp / "temp");
    if (c.link_folder) {
      fs::create_directory_symlink(f.tmp / "victim", f.tmp / "temp" / "VaelmorCorvanOverlay");
    } else {
      // The folder gets the right permissions here, which leaves the linked file as the only
      // reason to refuse this candidate.
      fs::create_directories(f.tmp / "temp" / "VaelmorCorvanOverlay");
      ::chmod((f.tmp / "temp" / "VaelmorCorvanOverlay").c_str(), 0700);
      fs::create_symlink(f.tmp / "victim" / "startup.log", f.tmp / "temp" / "VaelmorCorvanOverlay" / "startup.log");
    }
    BootLog log(f.full_env());
    log.line("secret-free line");
    EXPECT_EQ(read_file(f.tmp / "victim" / "startup.log"), "untouched\n");
    // The other candidates still receive the line.
    EXPECT_EQ(lines_of(f.tmp / "startup.log").size(), 2u);
  }
}

TEST(BootLog, FatalErrorLogsAndShowsTheBox) {
  BootFixture f;
  BootLog log(f.full_env());
  log.show_fatal_error("No se pudo iniciar la app:\nboom");
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_EQ(f.boxes[0].first, "Vaelmor Corvan Overlay - Error");
  std::string expected = "Vaelmor Corvan Overlay\n\nNo se pudo iniciar la app:\nboom\n\nLogs:\n";
  auto paths = log.paths();
  // The paths are joined with line breaks between them and none after the last, just as the box
  // text must end.
  for (size_t i = 0; i < paths.size(); ++i) expected += (i ? "\n" : "") + paths[i].string();
  EXPECT_EQ(f.boxes[0].second, expected);
  // A message of several lines is written as it is: the stamp stands before the first line only.
  EXPECT_NE(read_file(f.tmp / "startup.log").find("] No se pudo iniciar la app:\nboom\n"), std::string::npos);
}

TEST(BootLog, WorkerFaultLogsPanicShowsBoxAndProgramGoesOn) {
  BootFixture f;
  BootLog log(f.full_env());
  std::promise<void> shown;
  // Replaces the recorder of the fixture so that the test can wait for the box. The text is stored
  // before the promise is fulfilled, and a promise can be fulfilled only once, so a second box
  // would throw here.
  log.set_message_box([&](const std::string&, const std::string& text) {
    std::lock_guard lock(f.mu);
    f.boxes.emplace_back("", text);
    shown.set_value();
  });
  // The hook is process-wide and holds a reference to this local log, so it has to be removed
  // again before the log goes out of scope.
  set_fault_hook([&](const std::string& d) { log.panic(d); });
  // The exception must be caught at the edge of the thread and passed to the hook; leaving the
  // thread would terminate the whole test program.
  ASSERT_TRUE(spawn("worker", [] { throw std::runtime_error("worker broke"); }));
  ASSERT_EQ(shown.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  set_fault_hook(nullptr);
  // The file is read once the box has been shown, so the panic line has to be written before the
  // box opens.
  std::string text = read_file(f.tmp / "startup.log");
  EXPECT_NE(text.find("] panic: "), std::string::npos);
  EXPECT_NE(text.find("worker broke"), std::string::npos);
  EXPECT_NE(f.boxes[0].second.find("La app falló al iniciar:\n"), std::string::npos);
  // A fault in a worker is reported but not fatal: the same log has to accept further lines.
  log.line("still running");
  EXPECT_NE(read_file(f.tmp / "startup.log").find("] still running"), std::string::npos);
}

TEST(BootLog, LinesFromManyThreadsStayWhole) {
  BootFixture f;
  BootLog log(f.full_env());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // No thread writes beforehand, so all four also compete for the first line and with it for
      // the header.
      for (int i = 0; i < 50; ++i) log.line("t" + std::to_string(t) + " n" + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  auto lines = lines_of(f.tmp / "startup.log");
  // Four threads with 50 lines each plus a single header make 201. A torn or merged line would
  // also fail the pattern below.
  ASSERT_EQ(lines.size(), 201u);
  for (auto& l : lines) EXPECT_TRUE(test::full_match(l, R"(\[\d+\.\d{3}\] (BOOT|t\d n\d+))")) << l;
}

// The process-wide hook, in a child process: an uncaught exception on the main thread is
// logged, shown and ends the process with exit code 101.
TEST(ProcessBootLog, MainThreadFaultExitsWith101) {
  // In this style the child runs the test binary afresh and reaches this test by itself, so it
  // makes a temporary folder of its own instead of sharing the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir tmp;
  EXPECT_EXIT(
      {
        ::setenv("TEMP", (tmp / "temp").c_str(), 1);
        ::setenv("LOCALAPPDATA", (tmp / "local").c_str(), 1);
        std::filesystem::current_path(tmp.path());
        // The child ends with _Exit, past every destructor: the box, the last thing it does,
        // removes the child's own folder.
        process_boot_log().set_message_box([&tmp](const std::string& title, const std::string& text) {
          // Standard error is the text that the exit check compares with its pattern, so the box
          // contents are sent there.
          std::fprintf(stderr, "BOX[%s|%s]", title.c_str(), text.c_str());
          std::error_code ec;
          // The overload with an error code is used because an exception thrown here, while the
          // process is already terminating, could not be handled.
          std::filesystem::remove_all(tmp.path(), ec);
        });
        install_panic_hook();
        // What an exception that leaves main amounts to: terminate with it in flight.
        try {
          throw std::runtime_error("main broke");
        } catch (...) {
          // Called inside the catch block, where the exception is still the current one and a
          // terminate handler can read its message.
          std::terminate();
        }
      },
      ::testing::ExitedWithCode(101), "BOX\\[Vaelmor Corvan Overlay - Error\\|Vaelmor Corvan Overlay\n\nLa app falló al iniciar:\n.*main broke");
}

// An absent value and an empty one are different here, both for the environment and for the
// result, hence the optionals.
struct ReplayCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> env;
  std::optional<std::string> expected;
};

// The arguments are read from left to right, starting from the environment value. Each flag takes
// the next word, or clears the result if there is none: "--replay a.txt --replay" first gives
// a.txt and then nothing. A word taken as a value is not looked at again as a flag, so "--replay
// --replay" yields the text --replay.
TEST(ReplaySource, FollowsEnvironmentAndArguments) {
  const std::vector<ReplayCase> cases = {
      {"nothing", {}, std::nullopt, std::nullopt},
      {"environment only", {"--other"}, "env.txt", "env.txt"},
      {"empty environment value is kept", {}, "", ""},
      {"argument overrides environment", {"--replay", "a.txt"}, "env.txt", "a.txt"},
      {"later flag wins", {"--replay", "a.txt", "x", "--replay", "b.txt"}, std::nullopt, "b.txt"},
      {"flag last drops the environment value", {"--replay"}, "env.txt", std::nullopt},
      {"flag last after a path drops it", {"--replay", "a.txt", "--replay"}, std::nullopt, std::nullopt},
      {"next word taken whatever it is", {"--replay", "--replay"}, std::nullopt, "--replay"},
      {"equals form not recognised", {"--replay=a.txt"}, "env.txt", "env.txt"},
      {"case-sensitive", {"--REPLAY", "a.txt"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(replay_source(c.args, c.env), c.expected) << c.name;
}

}  // namespace
}  // namespace vo::app
