// Sign-in to the platform end to end: the program under the headless shell, its platform
// address at a fake platform started here. A sign-in link is taken only after the page
// asked for the login address in this run, and once signed in a position copied to the
// clipboard (a private X server) is applied.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

#include "src/base/json.h"
#include "tests/e2e/program.h"
#include "tests/support/fake_platform.h"
#include "tests/support/x_server.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::on_path;
using test::PrivateXServer;

constexpr const char* kLink = R"({"launch":["vaelmorcorvan-map://auth?code=abc"]})";
constexpr const char* kToken = "fixture-token-abc";

json::Value call(Program& p, int id, const std::string& command, const std::string& args_json = "{}") {
  p.send(fmt::format(R"({{"id":{},"invoke":{},"window":"main","args":{}}})", id, json::write(json::Value(command)),
                     args_json));
  auto line = p.wait_for(fmt::format(R"({{"id":{},)", id), 20s);
  if (!line) return nullptr;
  return json::parse(*line).value_or(nullptr);
}

std::map<std::string, std::string> platform_env(const Sandbox& box, const test::FakePlatform& platform) {
  auto env = headless_env(box);
  env["VAELMOR_KESTROVA_URL"] = platform.base_url();
  env["VAELMOR_CA_FILE"] = test::FakePlatform::ca_file().string();
  return env;
}

fs::path token_file(const Sandbox& box) { return box.local() / "vaelmorcorvan_auth_token.bin"; }

// The payloads of the "auth://changed" lines seen so far.
std::vector<json::Value> auth_events(Program& p) {
  std::vector<json::Value> out;
  for (const auto& l : p.lines()) {
    if (l.find(R"({"event":"auth://changed")") != 0) continue;
    if (auto v = json::parse(l)) out.push_back((*v)["payload"]);
  }
  return out;
}

// Signs in the way the page and the browser do: the login address, then the link.
void sign_in(Program& p, int& id, const test::FakePlatform& platform) {
  json::Value url = call(p, id++, "kestrova_login_url");
  ASSERT_EQ(url["ok"], true) << url;
  EXPECT_EQ(url["value"], platform.base_url() + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone");
  p.send(kLink);
  ASSERT_TRUE(p.wait_for(R"({"event":"auth://changed")", 20s)) << "the link did not sign in";
}

void expect_no_secret(Program& p) {
  for (const auto& l : p.lines()) EXPECT_EQ(l.find(kToken), std::string::npos) << l;
}

TEST(HeadlessPlatform, ASignInLinkSignsInOnlyWhileASignInOfThisRunIsPending) {
  test::FakePlatform platform;
  Sandbox box;
  Program p({"--shell", "headless"}, platform_env(box, platform), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  int id = 1;

  // A link that nobody asked for (any web page can open one) changes nothing.
  p.send(kLink);
  ASSERT_TRUE(p.wait_for("deep-link auth ignored: no sign-in pending", 20s));
  EXPECT_EQ(platform.count("/auth/desktop/token"), 0u);
  EXPECT_FALSE(fs::exists(token_file(box)));
  EXPECT_TRUE(auth_events(p).empty());
  EXPECT_EQ(call(p, id++, "kestrova_auth_state", R"({"forceRefresh":true})")["value"]["loggedIn"], false);

  sign_in(p, id, platform);
  auto events = auth_events(p);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["loggedIn"], true);
  EXPECT_EQ(events[0]["guildMember"], true);
  EXPECT_EQ(events[0]["user"]["id"], "u-abc");
  EXPECT_EQ(platform.count("/auth/desktop/token"), 1u);
  // The token is stored protected, not as its JSON.
  ASSERT_TRUE(fs::exists(token_file(box)));
  const std::string stored = read_text(token_file(box));
  EXPECT_EQ(stored.find(kToken), std::string::npos);
  EXPECT_EQ((fs::status(token_file(box)).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

  // The account state now comes from the platform, with the stored token.
  json::Value state = call(p, id++, "kestrova_auth_state", R"({"forceRefresh":true})");
  EXPECT_EQ(state["value"]["loggedIn"], true) << state;
  auto me = platform.requests_to("/auth/desktop/me");
  ASSERT_FALSE(me.empty());
  EXPECT_EQ(me.back().header("Authorization"), std::string("Bearer ") + kToken);

  // The sign-in ended with its exchange: the same link again is ignored.
  p.send(kLink);
  ASSERT_TRUE(eventually([&] { return p.count("deep-link auth ignored: no sign-in pending") == 2; }, 20s));
  EXPECT_EQ(platform.count("/auth/desktop/token"), 1u);
  EXPECT_EQ(read_text(token_file(box)), stored);

  // Signing out tells the platform and removes the file.
  json::Value out = call(p, id++, "kestrova_logout");
  EXPECT_EQ(out["ok"], true) << out;
  EXPECT_FALSE(fs::exists(token_file(box)));
  EXPECT_EQ(platform.count("/auth/desktop/logout"), 1u);

  p.send(R"({"tray":"quit"})");
  EXPECT_EQ(p.wait_exit(20s), 0);
  expect_no_secret(p);
}

// Copies `text` on `display` and waits until xclip (which stays in the background as the
// selection's owner) answers with it.
bool copy(const std::string& display, const std::string& text) {
  std::string env = "DISPLAY=" + display + " ";
  if (std::system((env + "printf '%s' '" + text + "' | " + env + "xclip -selection clipboard -i 2>/dev/null").c_str()) != 0)
    return false;
  return test::wait_until_clipboard_holds(text, display);
}

TEST(HeadlessPlatform, AClipboardPositionIsAppliedOnlyOnceSignedIn) {
  if (!on_path("Xvfb") || !on_path("xclip")) GTEST_SKIP() << "Xvfb and xclip are needed";
  PrivateXServer x;
  if (x.display().empty()) GTEST_SKIP() << "no private X server";
  test::FakePlatform platform;
  Sandbox box;
  auto env = platform_env(box, platform);
  env["DISPLAY"] = x.display();
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  int id = 1;
  // The clipboard source takes its baseline when it opens; a copy after that is new.
  p.send(R"({"wait_ms":1000})");
  ASSERT_EQ(call(p, id++, "get_settings")["ok"], true);
  EXPECT_EQ(p.count("clipboard unavailable"), 0u);

  ASSERT_TRUE(copy(x.display(), "Lat: 150000 Long: 250000 Alt: 3000"));
  p.send(R"({"wait_ms":2500})");  // several turns of the clipboard source
  ASSERT_EQ(call(p, id++, "get_settings")["ok"], true);
  EXPECT_EQ(p.count(R"("event":"position://update")"), 0u) << "applied before sign-in";

  sign_in(p, id, platform);
  ASSERT_TRUE(copy(x.display(), "Lat: 160000 Long: 260000 Alt: 3000"));
  auto update = p.wait_for(R"({"event":"position://update")", 20s);
  ASSERT_TRUE(update) << "not applied after sign-in";
  EXPECT_EQ(p.count(R"("event":"position://update")"), 1u);
  EXPECT_GE(platform.count("/auth/desktop/me"), 1u);  // the access rule asked the platform

  p.send(R"({"tray":"quit"})");
  EXPECT_EQ(p.wait_exit(20s), 0);
  expect_no_secret(p);
}

// The live character on the page's request: the answer, the panel on "dino://update", the
// platform position on "position://update", the cached state, and the panel again when a
// window is shown. (The refresh thread polls only in the game or on the server: its schedule
// is tested through its tick.)
TEST(HeadlessPlatform, ARefreshOfTheLiveCharacterFeedsThePanelThePositionAndTheCachedState) {
  test::FakePlatform platform;
  Sandbox box;
  Program p({"--shell", "headless"}, platform_env(box, platform), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  int id = 1;
  json::Value before = call(p, id++, "kestrova_refresh_live");
  EXPECT_EQ(before["ok"], false);
  EXPECT_EQ(before["error"], "not logged in or fetch failed");
  EXPECT_EQ(call(p, id++, "kestrova_dino_state")["value"]["live"], nullptr);

  sign_in(p, id, platform);
  json::Value live = call(p, id++, "kestrova_refresh_live");
  ASSERT_EQ(live["ok"], true) << live;
  EXPECT_EQ(live["value"]["inGame"], true);
  EXPECT_EQ(live["value"]["dinosaur"]["maxHealth"], 9000.0);
  EXPECT_EQ(live["value"]["dinosaur"]["species"], "Tyrannosaurus");
  auto update = p.wait_for(R"({"event":"dino://update")", 20s);
  ASSERT_TRUE(update);
  json::Value panel = (*json::parse(*update))["payload"]["player"];
  EXPECT_EQ(panel["dinoName"], "Tyrannosaurus");
  EXPECT_EQ(panel["growth"], "57%");
  EXPECT_EQ(panel["female"], true);
  EXPECT_EQ(panel["health"]["raw"], "7200 / 9000");
  EXPECT_EQ(panel["primeQuests"].size(), 10u);
  ASSERT_TRUE(p.wait_for(R"({"event":"position://update")", 20s)) << "the platform position was not fed";

  json::Value state = call(p, id++, "kestrova_dino_state");
  EXPECT_EQ(state["value"]["live"], live["value"]) << state;
  EXPECT_EQ(state["value"]["storage"], nullptr);

  size_t sent = p.count(R"({"event":"dino://update")");
  p.send(R"({"tray":"show"})");
  ASSERT_TRUE(eventually([&] { return p.count(R"({"event":"dino://update")") == sent + 1; }, 20s))
      << "a window shown did not get the panel again";

  p.send(R"({"tray":"quit"})");
  EXPECT_EQ(p.wait_exit(20s), 0);
  expect_no_secret(p);
}

}  // namespace
}  // namespace vo::e2e
