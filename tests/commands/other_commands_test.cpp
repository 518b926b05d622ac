/*
 * Runs the settings, telemetry, account and update commands end to end and compares answers,
 * events and stored state. Every request goes through the world's `call`, which waits for the
 * answer, so state can be read straight afterwards. Services that the world does not build are
 * connected by the test, and some commands are called before that to see the "unavailable" answer.
 * The account test uses a real client against a fake platform, and its steps depend on each
 * other's sign-in state.
 */
#include "src/commands/other_commands.h"

#include <gtest/gtest.h>

#include "src/telemetry/crash_records.h"

#include <future>

#include "src/kestrova/auth_flow.h"
#include "src/position/pipeline.h"
#include "tests/commands/commands_support.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

TEST(SettingsCommandsTest, GetAndPatch) {
  CommandWorld w;
  json::Value doc = parsed(w.call("get_settings"));
  // The answer is compared with the live document and not with a fixed text, so new settings do
  // not break the test.
  EXPECT_EQ(doc, w.state->settings.copy());
  json::Value after = parsed(w.call("patch_settings", R"({"patch":{"language":"en"}})"));
  EXPECT_EQ(after["language"], "en");
  EXPECT_EQ(w.state->settings.copy()["language"], "en");
  // One event in total: the patch announces itself, and the earlier get_settings emits nothing.
  EXPECT_EQ(w.shell.emitted_names(), (std::vector<std::string>{"settings://changed"}));
  // A null patch reaches the body (which keeps the document); a missing one is refused.
  EXPECT_EQ(parsed(w.call("patch_settings", R"({"patch":null})")), w.state->settings.copy());
  EXPECT_FALSE(w.call("patch_settings").ok);
}

TEST(SettingsCommandsTest, FullscreenModeFromTheGameSettingsFile) {
  CommandWorld w;
  EXPECT_EQ(w.call("get_fullscreen_mode").text, "null");
  // The spaces around key and value and the CRLF line ends are deliberate; the reader has to get 1
  // out of ` FullscreenMode = 1 `. Before the file exists the answer is null and not an error.
  write_file(app::game_user_settings_path(w.env), "[/Script/Engine.GameUserSettings]\r\n FullscreenMode = 1 \r\n");
  EXPECT_EQ(w.call("get_fullscreen_mode").text, "1");
}

// The page gets null whether or not anything was counted: with telemetry off, with it on, and for
// a name that has no counter. Only the counter tells them apart, and it ends at 1 after two calls
// with the same valid name.
TEST(TelemetryCommandsTest, TrackFeatureOnlyWhileEnabled) {
  CommandWorld w;
  EXPECT_EQ(w.call("track_feature", R"({"name":"guide_open"})").text, "null");
  EXPECT_EQ(w.state->features.value("guide_open").value(), 0u);
  w.state->settings.with([](json::Value& s) { s["telemetry"]["enabled"] = true; });
  EXPECT_EQ(w.call("track_feature", R"({"name":"guide_open"})").text, "null");
  EXPECT_EQ(w.call("track_feature", R"({"name":"no_such_counter"})").text, "null");
  EXPECT_EQ(w.state->features.value("guide_open").value(), 1u);
}

TEST(TelemetryCommandsTest, CrashReportsAndFeedback) {
  CommandWorld w;
  EXPECT_EQ(w.call("submit_crash", R"({"message":"x"})").text, "unavailable");
  telemetry::CrashRecorder recorder(w.local(), w.clock, {}, [](std::string_view, const json::Value&) { return true; });
  // Handed over without ownership, so the recorder must live until the last submit_crash has been
  // answered.
  w.provide(recorder);
  EXPECT_EQ(w.call("submit_crash", R"({"message":"[main] boom","stack":null})").text, "null");
  EXPECT_EQ(recorder.process_count(), 0u);  // telemetry off by default
  w.state->settings.with([](json::Value& s) { s["telemetry"]["enabled"] = true; });
  EXPECT_EQ(w.call("submit_crash", R"({"message":"[main] boom","stack":"at x"})").text, "null");
  // The report sent while telemetry was off is not made up for later: two accepted calls, one
  // recorded crash.
  EXPECT_EQ(recorder.process_count(), 1u);

  Answer a = w.call("submit_feedback", R"({"category":"bug","body":"b","contact":null})");
  EXPECT_FALSE(a.ok);
  // Valid arguments with no feedback service behind them. The next call leaves out `category` and
  // gets the decoding error instead, because arguments are checked first.
  EXPECT_EQ(a.text, "unavailable");
  EXPECT_EQ(w.call("submit_feedback", R"({"body":"b"})").text,
            "invalid args `category` for command `submit_feedback`: command submit_feedback missing required key "
            "category");
}

// The account commands over a real platform client against the fake platform.
TEST(PlatformAccountCommandsTest, LoginUrlExchangeAndLogout) {
  kestrova::testing::World platform;
  auto client = std::make_shared<kestrova::PlatformClient>();
  client->session = std::move(platform.session);
  // The world receives a copy of the shared pointer, and the local one stays alive too, so this
  // reference is valid to the end of the test.
  kestrova::Session& session = *client->session;
  const std::string base = platform.platform.base_url();
  CommandWorld w(TestClients{.platform = client});
  // The address alone opens no sign-in.
  EXPECT_EQ(w.call("kestrova_platform_base_url").text, json::write(json::Value(base)));
  EXPECT_EQ(kestrova::sign_in_from_link(session, "vaelmorcorvan-map://auth?code=abc").error(), kestrova::kNoSignInPending);
  EXPECT_EQ(w.call("kestrova_login_url").text,
            json::write(json::Value(base + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone")));
  // Asking for the login address is what opens the sign-in, unlike asking for the base address
  // above. It is measured on the platform's own clock, the one the session works with.
  EXPECT_TRUE(session.sign_in.pending(platform.clock.monotonic_seconds()));

  // A refused code emits no event, and the sign-in stays usable: the next exchange, with a good
  // code, succeeds without a new login address.
  Answer refused = w.call("kestrova_exchange_code", R"({"code":"bad"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, R"({"error":"invalid-code"})");  // the platform's refusal, passed on
  EXPECT_TRUE(w.shell.emitted().empty());
  Answer ok = w.call("kestrova_exchange_code", R"({"code":"abc"})");
  ASSERT_TRUE(ok.ok) << ok.text;
  auto events = w.shell.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "auth://changed");
  // The event carries the same JSON as the answer, so a listener sees the account state that the
  // caller got.
  EXPECT_EQ(events[0].payload_json, ok.text);
  std::vector<std::string> codes;
  // Collects the codes the platform received, in order. Each exchange must have reached it exactly
  // once, the refused one included.
  for (const auto& r : platform.platform.requests_to("/auth/desktop/token")) codes.push_back((*json::parse(r.body))["code"].get<std::string>());
  EXPECT_EQ(codes, (std::vector<std::string>{"bad", "abc"}));

  // Cleared so that the count of one below covers the sign-out alone and not the earlier sign-in.
  w.shell.clear_emitted();
  EXPECT_EQ(w.call("kestrova_logout").text, "null");
  events = w.shell.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json,
            R"({"loggedIn":false,"guildMember":false,"onKestrovaServer":false,"user":null,"error":null})");
  // A token file that cannot be deleted fails the sign-out: its text, and no announcement.
  ASSERT_TRUE(w.call("kestrova_exchange_code", R"({"code":"abc"})").ok);
  w.shell.clear_emitted();
  std::filesystem::remove(platform.token_file());
  // A folder with something in it now stands where the token file was, and a plain, non-recursive
  // delete fails on that.
  std::filesystem::create_directories(platform.token_file() / "inside");
  Answer failed = w.call("kestrova_logout");
  EXPECT_FALSE(failed.ok);
  // The expected text comes from signing out directly, which fails in the same way because the
  // folder is still there. This avoids fixing an error text that depends on the system.
  EXPECT_EQ(failed.text, kestrova::platform_logout(session).error());
  EXPECT_TRUE(w.shell.emitted().empty());
}

TEST(UpdateCommandsTest, StatusAndInstall) {
  CommandWorld w;
  EXPECT_EQ(w.call("overlay_update_status").text, "unavailable");
  // The functions are filled in before the client is provided, since calling an empty
  // std::function throws. The status is already JSON and must come back as it is, not quoted again
  // as a string.
  w.clients().update.update_status = [] { return std::string(R"({"currentVersion":"0.2.40","error":"fetch-failed: x"})"); };
  w.clients().update.install_update = [] { return Done(std::unexpected(std::string("already-current"))); };
  w.provide<commands::UpdateClient>(&TestClients::update);
  EXPECT_EQ(w.call("overlay_update_status").text, R"({"currentVersion":"0.2.40","error":"fetch-failed: x"})");
  Answer a = w.call("overlay_install_update");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "already-current");
}

}  // namespace
}  // namespace vo::test
