// The companion client end to end: the program under the headless shell, its overlay API and
// its translation service at a fake companion started here. A token sign-in starts the
// worker, whose updates carry the character's panel with translated quests; a refused token
// raises the expired notice once and is kept; a token deep link reaches the sign-in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "src/base/json.h"
#include "tests/e2e/program.h"
#include "tests/support/fake_companion.h"
#include "tests/support/fake_companion_site.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;

std::vector<std::string> event_lines(Program& p, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& l : p.lines())
    if (l.find(R"({"event":")" + name + "\"") == 0) out.push_back(l);
  return out;
}

TEST(HeadlessCompanion, TokenSignInWorkerUpdatesExpiryAndTheDeepLink) {
  test::FakeCompanion companion;
  companion.set_me(R"({"hasData":true,"online":true,"species":"Carnotaurus","growth":0.5,
    "health":50,"maxHealth":100,"prime":{"quests":[{"name":"Visit 3 Patrol zones","done":true},{"name":"Hunt big game"}]}})");
  Sandbox box;
  auto env = headless_env(box);
  env["VAELMOR_VORNPILOT_URL"] = companion.base_url();
  env["VAELMOR_TRANSLATE_URL"] = companion.base_url();
  env["VAELMOR_CA_FILE"] = test::FakeCompanion::ca_file().string();
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  int id = 1;

  json::Value patched = invoke_from(p, id++, "patch_settings", R"({"patch":{"vornpilot":{"poll_interval_s":5}}})");
  ASSERT_EQ(patched["ok"], true) << patched;
  json::Value signed_in = invoke_from(p, id++, "vornpilot_set_token", R"({"token":"  \"tok-1\"  "})");
  ASSERT_EQ(signed_in["ok"], true) << signed_in;
  ASSERT_TRUE(p.wait_for(R"({"event":"dino://login-ok")", 10s));

  auto update = p.wait_for(R"({"event":"dino://update")", 30s);
  ASSERT_TRUE(update);
  auto u = json::parse(*update).value()["payload"];
  EXPECT_EQ(u["domain"], companion.base_url());
  EXPECT_EQ(u["player"]["dinoName"], "Carnotaurus");
  EXPECT_EQ(u["player"]["growth"], "50%");
  EXPECT_EQ(u["player"]["primeQuests"][0]["textVi"], "Ghé 3 khu Tuần tra (Patrol)");
  EXPECT_EQ(u["player"]["primeQuests"][1]["textVi"], "VI:Hunt big game");

  // The status in its key order.
  // The status in its key order (the raw answer line: a parsed value would sort its keys).
  ASSERT_EQ(invoke_from(p, id, "vornpilot_state", "{}", "minimap")["ok"], true);
  auto state = p.wait_for(fmt::format(R"({{"id":{},)", id++), 1s);
  ASSERT_TRUE(state);
  EXPECT_NE(state->find(R"({"loggedIn":true,"authMode":"token","tokenPresent":true,"lastUpdate":{"domain":)"),
            std::string::npos)
      << *state;

  // The service stops taking the token: one notice, no update, polling on at the back-off pace.
  size_t updates = event_lines(p, "dino://update").size();
  size_t asked = companion.count("/api/overlay/me");
  companion.set_refusing(true);
  ASSERT_TRUE(eventually([&] { return companion.count("/api/overlay/me") >= asked + 2; }, 40s));
  EXPECT_EQ(event_lines(p, "dino://auth-expired").size(), 1u);
  EXPECT_EQ(event_lines(p, "dino://update").size(), updates);
  EXPECT_TRUE(std::filesystem::exists(box.local() / "vornpilot_token.bin"));

  // A token link any page could open, with no token sign-in begun in this run: ignored, the
  // service never asked, and logged without the link.
  p.send(R"({"launch":["vaelmorcorvan-map://login?token=forged-token"]})");
  auto log = box.local() / "logs" / "vaelmor-overlay.log";
  ASSERT_TRUE(eventually([&] { return read_text(log).find("deep-link token login ignored: no sign-in pending") != std::string::npos; }, 20s))
      << read_text(log);
  EXPECT_TRUE(std::filesystem::exists(box.local() / "vornpilot_token.bin"));
  for (const auto& l : p.lines()) EXPECT_EQ(l.find("forged-token"), std::string::npos) << l;
  EXPECT_EQ(read_text(log).find("forged-token"), std::string::npos);
  EXPECT_EQ(read_text(log).find("tok-1"), std::string::npos);

  p.close_input();
  EXPECT_EQ(p.wait_exit(30s), 0);
}

// The child's peak resident memory in MiB (VmHWM), 0 when it cannot be read.
long peak_memory_mib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6) / 1024;
  }
  return 0;
}

TEST(HeadlessCompanion, ADeeplyUnclosedSitePageIsReadInLittleMemoryAndPollingGoesOn) {
  // Both pages end in 30,000 unclosed elements; the player page still shows the sign-out link.
  std::string unclosed;
  for (int i = 0; i < 30000; ++i) unclosed += "<div>";
  test::FakeCompanionSite site;
  site.set_player_page(R"(<html><body><a href="/api/player/logout">Sign out</a><h1>Triceratops</h1>)" + unclosed);
  site.set_map_page("<html><body><svg viewBox=\"0 0 10 10\">" + unclosed);
  Sandbox box;
  auto env = headless_env(box);
  env["VAELMOR_CA_FILE"] = test::HttpServer::ca_file().string();
  // A memory limit of 1 GiB: a sanitizer build watches its own resident size.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "detect_leaks=0") + ":hard_rss_limit_mb=1024";
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  int id = 1;
  ASSERT_EQ(invoke_from(p, id++, "patch_settings",
                        R"({"patch":{"vornpilot":{"poll_interval_s":5,"use_map_position":true}}})")["ok"], true);
  json::Value signed_in = invoke_from(p, id++, "vornpilot_set_cookie",
                                      fmt::format(R"({{"domain":"{}","cookie":"vornpilot_player=good"}})", site.domain()));
  ASSERT_EQ(signed_in["ok"], true) << signed_in;

  auto update = p.wait_for(R"({"event":"dino://update")", 60s);
  ASSERT_TRUE(update) << read_text(box.boot_log());
  auto u = json::parse(*update).value()["payload"];
  EXPECT_EQ(u["player"]["dinoName"], "Triceratops");
  EXPECT_TRUE(u["error"].is_null()) << u;
  // The next poll is made, and the program still answers.
  ASSERT_TRUE(eventually([&] { return site.requests_to("/me").size() >= 3; }, 60s));
  EXPECT_EQ(invoke_from(p, id++, "vornpilot_state")["ok"], true);
  long peak = peak_memory_mib(p.pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 1024);
  std::printf("peak resident memory with the 30,000-element pages: %ld MiB\n", peak);

  p.close_input();
  EXPECT_EQ(p.wait_exit(30s), 0);
}

}  // namespace
}  // namespace vo::e2e
