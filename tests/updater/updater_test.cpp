/*
 * Runs the update check and the install against a local TLS server that serves the manifest and
 * the downloads, while a recorder stands in for the launch, the settings flush, the instance
 * release and the exit. An install reads the manifest, downloads to a ".new" file beside the
 * program, checks it, keeps the running program as ".old", puts the new one in its place and
 * starts it. A test may replace routes between installs, but the recorder's events add up over the
 * whole test, so an empty list proves that none of its installs got as far as the relaunch.
 */
#include "src/updater/updater.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/http_server.h"

namespace vo::updater {
namespace {

namespace fs = std::filesystem;
using test::HttpServer;
using test::Reply;

// A file that cannot be opened reads as an empty string, so comparing contents also fails when the
// file is missing.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A body that passes the Windows format check: "MZ" and then filler. The fill letter tells one
// payload from another after a swap. Below two bytes there is no room for the "MZ" and it is left
// out.
std::string exe_bytes(size_t size, char fill = 'x') {
  std::string s(size, fill);
  if (size >= 2) s[0] = 'M', s[1] = 'Z';
  return s;
}

std::string sha256_hex(const std::string& data) {
  unsigned char d[32];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  std::string out;
  // Two digits per byte, with a leading zero where needed: the byte 10 becomes "0a", so the result
  // has 64 characters.
  for (unsigned char b : d) out += fmt::format("{:02x}", b);
  return out;
}

// Records what the install asks of the rest of the program, in order.
struct Recorder : Launcher {
  std::vector<std::string> events;
  // When set, the launch is still recorded but then reports this text as its error, which drives
  // the roll-back path.
  std::optional<std::string> fail_with;
  std::string content_at_launch;
  std::expected<void, std::string> start_detached(const fs::path& program) override {
    events.push_back("launch " + program.filename().string());
    // Read at the moment of the launch, because a failed start puts the old program back and a
    // later read would show that one instead.
    content_at_launch = read_all(program);
    if (fail_with) return std::unexpected(*fail_with);
    return {};
  }
  // The callbacks hold a pointer to this recorder, so it has to outlive the install. The exit
  // callback merely notes the code, so the test process goes on and can look at the result.
  InstallSeams seams() {
    return {this, [this] { events.push_back("flush-settings"); },
            [this] { events.push_back("release-single-instance"); },
            [this](int code) { events.push_back("exit " + std::to_string(code)); }};
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files; what an earlier run with the same name left behind is cleared first.
    dir_ = fs::temp_directory_path() / ("vo_updater_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_ = dir_ / "vaelmor-overlay.exe";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the test body starts.
    std::ofstream(program_, std::ios::binary) << "OLD-PROGRAM";
    settings_.manifest_url = server_.url("/downloads/overlay/version.json");
    // The closing "/" ends the port number; without it, an address whose port merely begins with
    // the same digits would match too.
    settings_.download_prefixes = {server_.base_url() + "/"};
    settings_.ca_file = HttpServer::ca_file();
    settings_.status_timeout = std::chrono::seconds(5);
    // Most cases swap a Windows program (kept as logic, tested here against fakes); the
    // native format has its own tests below.
    settings_.exe_format = ExeFormat::WindowsPe;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void manifest(const std::string& body, int status = 200) {
    server_.route("GET", "/downloads/overlay/version.json", Reply::json(body, status));
  }
  // A manifest offering `latest` at `url`, with extra members.
  void offer(const std::string& latest, const std::string& url, const std::string& extra = "") {
    manifest(R"({"latest":")" + latest + R"(","minVersion":"0.1.0","downloadExe":")" + url + "\"" + extra + "}");
  }
  std::expected<void, std::string> install() { return overlay_install_update(settings_, program_, recorder_.seams()); }
  // Counts requests for program files. The manifest's own path starts with "/downloads/", not
  // "/dl/", so checks are left out of the count.
  size_t downloads() const {
    size_t n = 0;
    for (const auto& r : server_.requests())
      if (r.path.starts_with("/dl/")) ++n;
    return n;
  }

  HttpServer server_{HttpServer::Mode::Tls};
  fs::path dir_;
  fs::path program_;
  UpdaterSettings settings_;
  Recorder recorder_;
};

TEST_F(UpdaterTest, StatusAnswersFromTheManifest) {
  struct Case {
    std::string manifest;
    std::string expected;
  };
  // The running version is 0.2.40. The first case prefers the exe address to the zip one and
  // ignores the unknown member. The third compares "v0.2.40" as equal yet reports it with its "v",
  // and falls back to the zip as the exe is null. In the last, a minimum of 0.3 lies above the
  // running version, so the update is both required and available although latest is no newer.
  const std::vector<Case> cases = {
      {R"({"latest":"0.2.41","minVersion":"0.2.0","downloadExe":"https://x/a.exe","downloadZip":"https://x/a.zip","notes":"fixes","extra":1})",
       R"({"currentVersion":"0.2.40","latestVersion":"0.2.41","minVersion":"0.2.0","updateRequired":false,"updateAvailable":true,"downloadUrl":"https://x/a.exe","notes":"fixes","error":null})"},
      {R"({"latest":"0.2.39","minVersion":"0.1"})",
       R"({"currentVersion":"0.2.40","latestVersion":"0.2.39","minVersion":"0.1","updateRequired":false,"updateAvailable":false,"downloadUrl":null,"notes":null,"error":null})"},
      {R"({"latest":"v0.2.40","minVersion":"0.2.39","downloadZip":"https://x/a.zip","downloadExe":null})",
       R"({"currentVersion":"0.2.40","latestVersion":"v0.2.40","minVersion":"0.2.39","updateRequired":false,"updateAvailable":false,"downloadUrl":"https://x/a.zip","notes":null,"error":null})"},
      {R"({"latest":"0.2.40","minVersion":"0.3"})",
       R"({"currentVersion":"0.2.40","latestVersion":"0.2.40","minVersion":"0.3","updateRequired":true,"updateAvailable":true,"downloadUrl":null,"notes":null,"error":null})"},
  };
  for (const auto& c : cases) {
    manifest(c.manifest);
    // The whole text is compared, so the order of the members and the explicit nulls are part of
    // what is checked.
    EXPECT_EQ(encode_update_status_response(overlay_update_status(settings_, program_)), c.expected) << c.manifest;
  }
  auto recs = server_.requests();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0].request_line, "GET /downloads/overlay/version.json HTTP/1.1");
  EXPECT_FALSE(recs[0].header("Authorization"));
}

TEST_F(UpdaterTest, FailedChecksReportAnErrorAndNoUpdate) {
  // The part of the answer between currentVersion and error. It is the same for each failure
  // below: no versions, no address, both flags false.
  const std::string null_rest =
      R"(,"latestVersion":null,"minVersion":null,"updateRequired":false,"updateAvailable":false,"downloadUrl":null,"notes":null,)";
  struct Case {
    std::string body;
    int status;
    std::string error_prefix;
  };
  // The status is judged before the body: "{}" with 503 reports the status, not a missing field. A
  // code without a known reason phrase, such as 599, gets a fixed text in its place.
  const std::vector<Case> cases = {
      {"no such file", 404, "http-404 Not Found"},
      {"{}", 503, "http-503 Service Unavailable"},
      {"{}", 599, "http-599 <unknown status code>"},
      {"{not json", 200, "json: "},
      {R"({"minVersion":"0.1"})", 200, "json: missing field `latest`"},
      {R"({"latest":1,"minVersion":"0.1"})", 200, "json: invalid type: integer `1`, expected a string"},
      {R"({"latest":"1","latest":"2","minVersion":"0.1"})", 200, "json: duplicate field `latest`"},
      {R"(["0.2.41"])", 200, "json: invalid type: "},
  };
  for (const auto& c : cases) {
    manifest(c.body, c.status);
    auto s = overlay_update_status(settings_, program_);
    ASSERT_TRUE(s.error.has_value()) << c.body;
    EXPECT_TRUE(s.error->starts_with(c.error_prefix)) << *s.error;
    if (c.status == 404) {
      EXPECT_EQ(*s.error, "http-404 Not Found");
    }
    std::string json = encode_update_status_response(s);
    EXPECT_NE(json.find(null_rest), std::string::npos) << json;
  }
  // An unreachable service: a port that refuses at once. Another program's listener that
  // never accepts tries to take it, as one may when test programs run side by side; were it to
  // get the port, the check would wait out its time-out instead of being refused.
  test::RefusingPort refusing;
  UpdaterSettings unreachable = settings_;
  unreachable.manifest_url = refusing.url("/v.json");
  int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(squatter, 0);
  int one = 1;
  setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(refusing.port());
  // The result of the bind is not asserted: had it won the port, the refused-connection text
  // expected below would not appear.
  if (::bind(squatter, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ::listen(squatter, 0);
  auto s = overlay_update_status(unreachable, program_);
  ::close(squatter);
  ASSERT_TRUE(s.error.has_value());
  EXPECT_TRUE(s.error->starts_with("fetch-failed: ")) << *s.error;
  EXPECT_NE(s.error->find("Couldn't connect to server"), std::string::npos) << *s.error;
  EXPECT_FALSE(s.update_available);

  UpdaterSettings off = settings_;
  // An empty address turns the check off, which is reported as an error text of its own rather
  // than as "no update".
  off.manifest_url.clear();
  EXPECT_EQ(overlay_update_status(off, program_).error, "update-check-disabled");

  // A manifest that inflates past its 1 MiB is a failed fetch, not a read of gigabytes.
  Reply bomb = Reply::json(test::gzip_of_zeros((1u << 20) + 1));
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  server_.route("GET", "/downloads/overlay/version.json", bomb);
  EXPECT_EQ(overlay_update_status(settings_, program_).error, "fetch-failed: answer larger than 1048576 bytes");
}

TEST_F(UpdaterTest, StatusRemovesAStaleOldProgram) {
  // What an earlier install leaves behind. An install keeps the old program under this name, and
  // the next status check deletes it.
  std::ofstream(dir_ / "vaelmor-overlay.exe.old") << "previous";
  manifest(R"({"latest":"0.2.40","minVersion":"0.1"})");
  overlay_update_status(settings_, program_);
  EXPECT_FALSE(fs::exists(dir_ / "vaelmor-overlay.exe.old"));
  EXPECT_TRUE(fs::exists(program_));
  // A program path that could not be found only skips the removal.
  auto s = overlay_update_status(settings_, std::unexpected(std::string("no /proc")));
  EXPECT_FALSE(s.error.has_value());
}

TEST_F(UpdaterTest, GoodInstallSwapsKeepsTheOldAndRelaunches) {
  // Exactly the smallest accepted size; 999999 bytes are refused in the test after this one.
  const std::string payload = exe_bytes(1'000'000, 'n');
  server_.route("GET", "/dl/overlay.exe", Reply::text(200, payload, "application/octet-stream"));
  offer("0.2.41", server_.url("/dl/overlay.exe"), R"(,"sha256":")" + sha256_hex(payload) + "\"");
  // Gives the old program the owner's execute right. The last check of the test wants that right
  // on the swapped-in file too, as it could not be started without it.
  fs::permissions(program_, fs::perms::owner_all);

  auto r = install();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_all(program_), payload);
  EXPECT_EQ(read_all(dir_ / "vaelmor-overlay.exe.old"), "OLD-PROGRAM");
  EXPECT_FALSE(fs::exists(dir_ / "vaelmor-overlay.exe.new"));
  EXPECT_EQ(recorder_.content_at_launch, payload);
  // The order matters: the settings are written and the single-instance hold is given up before
  // the new program starts, and the exit comes last, once the start has succeeded.
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"flush-settings", "release-single-instance",
                                                        "launch vaelmor-overlay.exe", "exit 0"}));
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(UpdaterTest, DownloadedFileChecks) {
  struct Case {
    std::string body;
    std::string sha256;  // "" for none
    std::string error;
  };
  // The first case is one byte short of the minimum, the second is large enough but starts with
  // the wrong two bytes. A single "M" fails while those two bytes are being read and not as too
  // small, so that read comes before the size check. The last one passes both and fails on its
  // digest alone.
  const std::vector<Case> cases = {
      {exe_bytes(999'999), "", "download-too-small:999999"},
      {"PK" + std::string(1'200'000, 'z'), "", "download-not-exe"},
      {"M", "", "read-download: failed to fill whole buffer"},
      {exe_bytes(1'000'000), std::string(64, '0'), "download-hash-mismatch"},
  };
  for (const auto& c : cases) {
    server_.route("GET", "/dl/overlay.exe", Reply::text(200, c.body));
    // Without a digest in the case the member is left out of the manifest altogether.
    offer("0.2.41", server_.url("/dl/overlay.exe"), c.sha256.empty() ? "" : R"(,"sha256":")" + c.sha256 + "\"");
    auto r = install();
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(read_all(program_), "OLD-PROGRAM");
    // Each case downloads to the same path, so this also shows that a rejected file from the case
    // before is replaced and not appended to.
    EXPECT_EQ(read_all(dir_ / "vaelmor-overlay.exe.new"), c.body) << "the rejected download stays for inspection";
  }
  EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(UpdaterTest, OnlyHttpsUnderTheAllowedPrefixes) {
  HttpServer other(HttpServer::Mode::Tls);
  other.route("GET", "/dl/overlay.exe", Reply::text(200, exe_bytes(1'000'000)));
  HttpServer plain;
  plain.route("GET", "/dl/overlay.exe", Reply::text(200, exe_bytes(1'000'000)));
  // The last address matches the allowed prefix up to the port and then goes on with a digit: with
  // port 4433 the prefix ends in ":4433/" and the address has ":44330/x". Nothing needs to listen
  // there, as it is refused before any connection.
  const std::vector<std::string> refused = {
      other.url("/dl/overlay.exe"),                                    // another host:port
      plain.url("/dl/overlay.exe"),                                    // plain http
      "https://127.0.0.1:" + std::to_string(server_.port()) + "0/x",   // prefix without its "/"
  };
  for (const auto& url : refused) {
    offer("0.2.41", url);
    auto r = install();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "no-download-url") << url;
  }
  // Even a prefix that names the plain server does not help, since the address must be https as
  // well.
  UpdaterSettings http_prefix = settings_;
  http_prefix.download_prefixes = {plain.base_url() + "/"};
  offer("0.2.41", plain.url("/dl/overlay.exe"));
  EXPECT_EQ(overlay_install_update(http_prefix, program_, recorder_.seams()).error(), "no-download-url");
  // Neither server saw a request, so the addresses were turned down before a connection was made.
  EXPECT_EQ(other.request_count() + plain.request_count(), 0u);

  // No redirect may leave the prefixes either.
  server_.route("GET", "/dl/overlay.exe", Reply::redirect(302, other.url("/dl/overlay.exe")));
  offer("0.2.41", server_.url("/dl/overlay.exe"));
  auto r = install();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("download: redirect to https://127.0.0.1 refused")) << r.error();
  EXPECT_EQ(other.request_count(), 0u);

  // A redirect that stays under them is followed.
  server_.route("GET", "/dl/overlay.exe", Reply::redirect(302, "/dl/v2/overlay.exe"));
  server_.route("GET", "/dl/v2/overlay.exe", Reply::text(200, exe_bytes(1'000'001)));
  // The manifest from the refused redirect is still being served; just the routes under "/dl/"
  // have changed. The odd size of 1000001 bytes shows that the redirected file is the one
  // installed.
  auto ok = install();
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(fs::file_size(program_), 1'000'001u);
  // Four events are those of one full install, so the refused attempts before it added none.
  EXPECT_TRUE(recorder_.events.size() == 4 && recorder_.events.back() == "exit 0");
}

TEST_F(UpdaterTest, InstallRefusals) {
  // The steps follow the course of an install, each getting further than the one before: no newer
  // version, no address, no program path, a failed download. Each replaces the manifest or the
  // route left by the last.
  offer("0.2.40", server_.url("/dl/overlay.exe"));
  EXPECT_EQ(install().error(), "already-current");

  manifest(R"({"latest":"0.2.41","minVersion":"0.1"})");
  EXPECT_EQ(install().error(), "no-download-url");

  manifest("{}", 500);
  EXPECT_EQ(install().error(), "no-download-url") << "a failed check has no download address";

  offer("0.2.41", server_.url("/dl/overlay.exe"));
  EXPECT_EQ(overlay_install_update(settings_, std::unexpected(std::string("gone")), recorder_.seams()).error(),
            "current-exe: gone");

  server_.route("GET", "/dl/overlay.exe", Reply::text(404, "missing"));
  EXPECT_EQ(install().error(), "download-http-404 Not Found");
  EXPECT_FALSE(fs::exists(dir_ / "vaelmor-overlay.exe.new"));

  UpdaterSettings small = settings_;
  // The body below is one byte larger than this limit.
  small.max_download_bytes = 1'500'000;
  server_.route("GET", "/dl/overlay.exe", Reply::text(200, exe_bytes(1'500'001)));
  EXPECT_EQ(overlay_install_update(small, program_, recorder_.seams()).error(),
            "download: answer larger than 1500000 bytes");

  // The 404 and the oversized body are the two requests for a file; the refusals before them ended
  // without asking for one.
  EXPECT_EQ(downloads(), 2u);
  EXPECT_EQ(read_all(program_), "OLD-PROGRAM");
  EXPECT_TRUE(recorder_.events.empty());
}

TEST_F(UpdaterTest, FailedRelaunchRollsTheSwapBack) {
  // The letter "q" marks the new program, to tell it from OLD-PROGRAM once the files have been
  // moved back.
  server_.route("GET", "/dl/overlay.exe", Reply::text(200, exe_bytes(1'000'000, 'q')));
  offer("0.2.41", server_.url("/dl/overlay.exe"));
  // The files are already swapped when the start fails, so the install has to undo both renames:
  // the new program goes back to ".new" and the old one from ".old" to its own name.
  recorder_.fail_with = "Exec format error";
  auto r = install();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "relaunch: Exec format error");
  EXPECT_EQ(recorder_.content_at_launch, exe_bytes(1'000'000, 'q')) << "the start was tried on the new program";
  EXPECT_EQ(read_all(program_), "OLD-PROGRAM") << "the old program starts next time";
  EXPECT_EQ(read_all(dir_ / "vaelmor-overlay.exe.new"), exe_bytes(1'000'000, 'q'));
  EXPECT_FALSE(fs::exists(dir_ / "vaelmor-overlay.exe.old"));
  EXPECT_EQ(recorder_.events.back(), "launch vaelmor-overlay.exe") << "no exit after a failed start";
}

// The first bytes of the running program: an ELF header of this very machine.
std::string own_elf_header() {
  std::string self = read_all("/proc/self/exe");
  // 64 bytes are the size of a 64-bit ELF header, which covers the two places changed below: the
  // word size at offset 4 and the machine at offset 18.
  return self.substr(0, 64);
}

TEST_F(UpdaterTest, OnLinuxOnlyAnElfProgramOfThisMachineIsSwappedIn) {
  ASSERT_EQ(native_exe_format(), ExeFormat::Elf);
  // Takes the place of the Windows format set in SetUp; with that one, the "MZ" case below would
  // be accepted.
  settings_.exe_format = native_exe_format();
  std::string foreign_machine = own_elf_header();
  // XOR with 0x7f flips seven bits, so the result differs from this machine's value whatever that
  // is: 0x3e for x86-64 becomes 0x41.
  foreign_machine[18] = static_cast<char>(foreign_machine[18] ^ 0x7f);  // another e_machine
  std::string other_word_size = own_elf_header();
  // This byte is 1 for 32-bit and 2 for 64-bit programs, so it is switched to the other valid
  // value.
  other_word_size[4] = other_word_size[4] == 2 ? 1 : 2;
  struct Case {
    std::string name;
    std::string head;
  };
  const std::vector<Case> refused = {
      {"a Windows program", "MZ"},
      {"an ELF program of another machine", foreign_machine},
      {"an ELF program of another word size", other_word_size},
      {"a bare ELF magic", "\x7f" "ELF"},
  };
  for (const auto& c : refused) {
    // The filler lifts the body over the minimum size, so the refusal can come from its first
    // bytes alone.
    std::string body = c.head + std::string(1'000'000, 'w');
    server_.route("GET", "/dl/overlay.exe", Reply::text(200, body, "application/octet-stream"));
    offer("0.2.41", server_.url("/dl/overlay.exe"));
    auto r = install();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), "download-not-exe") << c.name;
    EXPECT_EQ(read_all(program_), "OLD-PROGRAM") << c.name << ": nothing renamed";
    EXPECT_FALSE(fs::exists(dir_ / "vaelmor-overlay.exe.old")) << c.name;
  }
  EXPECT_TRUE(recorder_.events.empty());

  // A true header followed by filler is enough, as the check looks at the header and the recorder
  // never runs the file. The offer made in the loop still stands.
  const std::string own = own_elf_header() + std::string(1'000'000, 'n');
  server_.route("GET", "/dl/overlay.exe", Reply::text(200, own, "application/octet-stream"));
  auto ok = install();
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(read_all(program_), own);
  EXPECT_EQ(recorder_.events.back(), "exit 0");
}

TEST(PosixLauncher, StartsTheProgramWithoutAShell) {
  auto dir = fs::temp_directory_path() / ("vo_launch_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto script = dir / "new program";  // a space: no shell splits the path
  // The script creates an empty file named after its own path plus ".ran". That name comes out
  // right only if the path, with its space, arrived in one piece.
  std::ofstream(script) << "#!/bin/sh\n: > \"$0.ran\"\n";
  fs::permissions(script, fs::perms::owner_all);
  PosixLauncher launcher;
  ASSERT_TRUE(launcher.start_detached(script).has_value());
  auto marker = dir / "new program.ran";
  // The launch does not wait for the program, so the marker may appear later: up to 200 looks, 10
  // ms apart, give it about two seconds.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));
  // A program that cannot be started has to come back as an error and not as a started process,
  // because the install relies on that error to roll the swap back.
  auto missing = launcher.start_detached(dir / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  fs::remove_all(dir);
}

TEST(DefaultSettings, BuiltInAddressesAndTheOffSwitch) {
  ::unsetenv("VAELMOR_UPDATE_URL");
  // With the variable unset, the built-in addresses apply. The test unsets it again at its end, so
  // tests that run later in this process do not inherit a value.
  auto s = default_updater_settings();
  EXPECT_EQ(s.manifest_url, "https://vaelmorcorvan.com/downloads/overlay/version.json");
  ASSERT_EQ(s.download_prefixes.size(), 2u);
  for (const auto& p : s.download_prefixes) {
    EXPECT_TRUE(p.starts_with("https://") && p.ends_with("/")) << p;
    EXPECT_EQ(p.find('/', 8), p.size() - 1) << p;
  }
  ::setenv("VAELMOR_UPDATE_URL", "https://127.0.0.1:9443", 1);
  // An address in the variable replaces both the manifest's host and the whole list of prefixes,
  // so downloads from the built-in hosts are no longer accepted.
  s = default_updater_settings();
  EXPECT_EQ(s.manifest_url, "https://127.0.0.1:9443/downloads/overlay/version.json");
  EXPECT_EQ(s.download_prefixes, std::vector<std::string>{"https://127.0.0.1:9443/"});
  ::setenv("VAELMOR_UPDATE_URL", "off", 1);
  s = default_updater_settings();
  // The empty address is what the status check reports as "update-check-disabled".
  EXPECT_TRUE(s.manifest_url.empty());
  EXPECT_TRUE(s.download_prefixes.empty());
  ::unsetenv("VAELMOR_UPDATE_URL");
}

}  // namespace
}  // namespace vo::updater
