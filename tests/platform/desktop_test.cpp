/*
 * Runs the Linux desktop functions against recorder scripts that take the place of the opener, the
 * dialog program or the registered program and write down the arguments and standard input they
 * get. Such a test makes its call, waits for the record, since the script runs as a process of its
 * own, and compares it through parse_record. Other tests check the text built for desktop entries
 * and default handler lists, and that refused input starts or writes nothing.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "src/platform/fake/fake_env.h"
#include "src/platform/linux/desktop_linux.h"
#include "src/platform/linux/spawn.h"
#include "tests/platform/test_helpers.h"
#include "tests/support/temp_dir.h"

namespace vo::platform {
namespace {

namespace fs = std::filesystem;

// The recorded arguments (without the count line) and the recorded standard input.
struct Record {
  std::vector<std::string> args;
  std::string input;
};

// Reads the count, then that many argument lines, a marker line and the input up to the last END
// line. For example 1, foo, STDIN, hi, END gives one argument foo and the input hi. An argument
// with a line break in it would be split.
Record parse_record(const std::string& text) {
  Record r;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const int n = std::stoi(line);
  for (int i = 0; i < n; ++i) {
    std::getline(in, line);
    r.args.push_back(line);
  }
  std::getline(in, line);  // STDIN
  // The extra parentheses keep this from being read as a function declaration.
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  r.input = rest.substr(0, rest.rfind("\nEND\n"));
  return r;
}

TEST(Opener, HandsTheAddressOverAsOneArgumentWithoutAShell) {
  vo::test::TempDir dir;
  const fs::path script = dir / "opener.sh", out = dir / "args.txt";
  vo::test::write_recorder(script, out);
  FakeEnvironment env;
  LinuxDesktopOptions o;
  o.opener = script.string();
  LinuxDesktop desktop(env, o);

  // Had a shell read this, the touch or the redirect would leave a file behind; the two exists
  // checks below look for those.
  const std::string url = "https://kestrova.gg/a b?x=$(touch " + (dir / "pwned").string() +
                          ")&y=`id`;z='q'|\"w\">" + (dir / "redir").string();
  ASSERT_TRUE(desktop.open_url(url));
  auto rec = vo::test::wait_for_record(out);
  ASSERT_TRUE(rec);
  EXPECT_EQ(parse_record(*rec).args, std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "redir"));
}

TEST(Opener, RefusesAddressesThatReadAsOptions) {
  vo::test::TempDir dir;
  const fs::path script = dir / "opener.sh", out = dir / "args.txt";
  vo::test::write_recorder(script, out);
  FakeEnvironment env;
  LinuxDesktop desktop(env, LinuxDesktopOptions{.opener = script.string()});
  EXPECT_FALSE(desktop.open_url("--help"));
  EXPECT_FALSE(desktop.open_url(""));
  EXPECT_FALSE(vo::test::wait_for_record(out, 200));  // refused before any start
}

TEST(Opener, OpensPathsAsAbsolutePathsAndReportsAMissingHandler) {
  vo::test::TempDir dir;
  const fs::path script = dir / "opener.sh", out = dir / "args.txt";
  vo::test::write_recorder(script, out);
  FakeEnvironment env;
  // With the file manager bus off, reveal_file goes through the opener too and can be recorded; it
  // then hands over the folder of the file.
  LinuxDesktop desktop(env, LinuxDesktopOptions{.opener = script.string(), .use_file_manager_bus = false});
  // A relative path is joined to the current folder, so what reaches the opener starts with a
  // slash and not with the dash.
  ASSERT_TRUE(desktop.open_path("-trails"));
  auto rec = vo::test::wait_for_record(out);
  ASSERT_TRUE(rec);
  EXPECT_EQ(parse_record(*rec).args, std::vector<std::string>{(fs::current_path() / "-trails").string()});

  // Without this the next wait could return the record of the first call.
  fs::remove(out);
  ASSERT_TRUE(desktop.reveal_file(dir / "trails" / "trail_1.jsonl"));
  rec = vo::test::wait_for_record(out);
  ASSERT_TRUE(rec);
  EXPECT_EQ(parse_record(*rec).args, std::vector<std::string>{(dir / "trails").string()});

  LinuxDesktop missing(env, LinuxDesktopOptions{.opener = (dir / "no-such-opener").string()});
  auto r = missing.open_url("https://example.com/");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot start"), std::string::npos) << r.error();
}

// An opener that ends with a failure while watched fails the call (so the sign-in screen can
// offer the address by hand); one that succeeds, or still runs when the watch ends, opened it.
TEST(Opener, AnEarlyFailingExitFailsTheCallWithItsCode) {
  struct Case {
    const char* name;
    const char* body;
    bool opened;
    const char* error;
  };
  // The watch lasts 500 ms. The stays script sleeps 2 seconds, so it still runs when the watch
  // ends and its later exit 4 no longer counts. The killed script ends itself by a signal and so
  // has no exit code to report.
  const Case cases[] = {
      {"refuses", "exit 4", false, " ended with exit code 4"},
      {"opens", "exit 0", true, ""},
      {"stays", "sleep 2; exit 4", true, ""},
      {"killed", "kill -9 $$", false, " did not end normally"},
  };
  vo::test::TempDir dir;
  FakeEnvironment env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path script = dir / c.name;
    {
      // The block closes the file before it is run: the text has to be flushed, and Linux can
      // refuse to execute a file still open for writing.
      std::ofstream f(script);
      f << "#!/bin/sh\n" << c.body << "\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    LinuxDesktop desktop(env, LinuxDesktopOptions{.opener = script.string(), .opener_wait = std::chrono::milliseconds(500)});
    const std::string url = "https://platform.test/discord/login?code=secret-code";
    auto r = desktop.open_url(url);
    EXPECT_EQ(r.has_value(), c.opened);
    if (!r) {
      EXPECT_EQ(r.error(), script.string() + c.error);
      // An address can carry a sign-in code in its query, so the message names the program and not
      // the address.
      EXPECT_EQ(r.error().find("secret-code"), std::string::npos);
    }
  }
}

TEST(MessageBox, TextGoesThroughStandardInputTitleAsOneArgument) {
  vo::test::TempDir dir;
  const fs::path script = dir / "xmessage", out = dir / "box.txt";
  vo::test::write_recorder(script, out);
  FakeEnvironment env;
  env.set("DISPLAY", ":99");
  LinuxDesktop desktop(env, LinuxDesktopOptions{.dialog_programs = {(dir / "zenity-missing").string(), script.string()}});
  // The first line looks like an option of an X program and would be taken as one if the text went
  // on the command line.
  const std::string text = "-geometry 1x1\nVaelmor Corvan Overlay\n\nLa app falló al iniciar:\nboom";
  desktop.show_error_box("Vaelmor Corvan Overlay - Error", text);
  auto rec = vo::test::wait_for_record(out);
  ASSERT_TRUE(rec);
  Record r = parse_record(*rec);
  ASSERT_GE(r.args.size(), 4u);
  EXPECT_EQ(r.args[1], "-title");
  EXPECT_EQ(r.args[2], "Vaelmor Corvan Overlay - Error");
  EXPECT_EQ(r.args.back(), "-");
  EXPECT_EQ(r.input, text);
}

TEST(MessageBox, WithoutADisplayTheTextGoesToStandardError) {
  FakeEnvironment env;
  LinuxDesktop desktop(env);
  ::testing::internal::CaptureStderr();
  desktop.show_error_box("Title", "the message");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Title\n\nthe message\n");
  EXPECT_FALSE(desktop.ask_yes_no("Q", "?"));
}

// Two layers of escaping add up. Inside the double quotes a quote, dollar sign, backtick or
// backslash gets a backslash, and then the entry's string rules double each backslash. So a quote
// ends up behind two backslashes and a single backslash becomes four. A percent sign is doubled
// because a single one starts a field code such as %u.
TEST(DesktopEntry, ExecLineQuoting) {
  EXPECT_EQ(desktop_exec_line("/opt/vo/vaelmor-overlay"), "\"/opt/vo/vaelmor-overlay\" %u");
  EXPECT_EQ(desktop_exec_line("/a b/x"), "\"/a b/x\" %u");
  EXPECT_EQ(desktop_exec_line("/a\"b"), "\"/a\\\\\"b\" %u");
  EXPECT_EQ(desktop_exec_line("/a$b`c"), "\"/a\\\\$b\\\\`c\" %u");
  EXPECT_EQ(desktop_exec_line("/a\\b"), "\"/a\\\\\\\\b\" %u");
  EXPECT_EQ(desktop_exec_line("/100%"), "\"/100%%\" %u");
  // The desktop entry of the shell quoted the same way; the link arrives as one argument (%u).
  EXPECT_EQ(desktop_exec_line("/opt/my dir/100%/vo\"x"), "\"/opt/my dir/100%%/vo\\\\\"x\" %u");
}

// An old value is replaced on its own line. A new line goes at the end of the section, before the
// blank line that leads to the next one, and a missing section is added after the existing text.
TEST(DesktopEntry, DefaultHandlerListKeepsOtherLines) {
  const std::string mime = "x-scheme-handler/vaelmorcorvan-map";
  EXPECT_EQ(set_default_handler("", mime, "h.desktop"), "[Default Applications]\n" + mime + "=h.desktop;\n");
  EXPECT_EQ(set_default_handler("[Added Associations]\ntext/plain=a.desktop;\n", mime, "h.desktop"),
            "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + mime + "=h.desktop;\n");
  EXPECT_EQ(set_default_handler("[Default Applications]\ntext/html=b.desktop;\n" + mime + "=old.desktop;\n\n[X]\nk=v\n",
                                mime, "h.desktop"),
            "[Default Applications]\ntext/html=b.desktop;\n" + mime + "=h.desktop;\n\n[X]\nk=v\n");
  EXPECT_EQ(set_default_handler("[Default Applications]\ntext/html=b.desktop;\n\n[X]\nk=v\n", mime, "h.desktop"),
            "[Default Applications]\ntext/html=b.desktop;\n" + mime + "=h.desktop;\n\n[X]\nk=v\n");
}

// The registered entry, read by the desktop's own launcher, starts the program with the
// link as its one argument, even from an awkward folder name.
TEST(UrlScheme, RegisteredHandlerReceivesTheLink) {
  vo::test::TempDir dir;
  // Apart from the percent sign, this name holds every character that desktop_exec_line escapes,
  // plus blanks and single quotes.
  const fs::path bin = dir / "we ird $HOME \"q\" `x` \\ 'y'";
  fs::create_directories(bin);
  const fs::path program = bin / "vaelmor-overlay", out = dir / "link.txt";
  vo::test::write_recorder(program, out);
  FakeEnvironment env;
  env.set("XDG_DATA_HOME", (dir / "data").string()).set("XDG_CONFIG_HOME", (dir / "config").string());
  vo::test::write_file(dir / "config" / "mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop;\n");
  LinuxDesktop desktop(env);
  ASSERT_TRUE(desktop.register_url_scheme("vaelmorcorvan-map", program));
  const std::string list = vo::test::read_file(dir / "config" / "mimeapps.list");
  EXPECT_NE(list.find("text/html=firefox.desktop;"), std::string::npos);
  EXPECT_NE(list.find("x-scheme-handler/vaelmorcorvan-map=vaelmorcorvan-map-handler.desktop;"), std::string::npos);
  const std::string entry = vo::test::read_file(dir / "data" / "applications" / "vaelmorcorvan-map-handler.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/vaelmorcorvan-map;\n"), std::string::npos);

  if (!proc::program_exists("gio")) GTEST_SKIP() << "gio is not installed";
  const std::string link = "vaelmorcorvan-map://auth?code=abc&state=x y";
  // env -i empties the environment, and the system folders point to one that does not exist, so
  // gio sees just the entry registered above. The awkward folder name is kept out of this command,
  // which a real shell reads.
  const std::string cmd = "env -i PATH=/usr/bin:/bin HOME='" + dir.path().string() + "' XDG_DATA_HOME='" +
                          (dir / "data").string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                          "' XDG_DATA_DIRS='" + (dir / "none").string() + "' XDG_CONFIG_DIRS='" +
                          (dir / "none").string() + "' gio open 'vaelmorcorvan-map://auth?code=abc&state=x y' " +
                          "> /dev/null 2>&1";
  ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
  auto rec = vo::test::wait_for_record(out);
  ASSERT_TRUE(rec);
  auto args = parse_record(*rec).args;
  ASSERT_EQ(args.size(), 1u);
  // The first 30 characters end with "code=", well before the blank in the link.
  EXPECT_EQ(args[0].substr(0, 30), link.substr(0, 30));  // the launcher may percent-encode the blank
}

TEST(UrlScheme, RefusesBadSchemesAndPaths) {
  vo::test::TempDir dir;
  FakeEnvironment env;
  env.set("XDG_DATA_HOME", (dir / "data").string()).set("XDG_CONFIG_HOME", (dir / "config").string());
  LinuxDesktop desktop(env);
  EXPECT_FALSE(desktop.register_url_scheme("Bad Scheme", "/bin/true"));
  EXPECT_FALSE(desktop.register_url_scheme("x;rm", "/bin/true"));
  EXPECT_FALSE(desktop.register_url_scheme("", "/bin/true"));
  // A line break in the path would start a second Exec line in the entry.
  EXPECT_FALSE(desktop.register_url_scheme("vaelmorcorvan-map", "/tmp/a\nExec=evil"));
  EXPECT_FALSE(desktop.register_url_scheme("vaelmorcorvan-map", "/opt/100%/vaelmor-overlay"));
  EXPECT_FALSE(fs::exists(dir / "data"));
  FakeEnvironment homeless;
  EXPECT_FALSE(LinuxDesktop(homeless).register_url_scheme("vaelmorcorvan-map", "/bin/true"));
}

}  // namespace
}  // namespace vo::platform
