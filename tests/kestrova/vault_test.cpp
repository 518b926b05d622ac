// The storage vault against the fake platform: the fetch and its failures, the cached copy
// and its announcement, and the refresh thread's storage step.
#include "src/kestrova/vault.h"

#include <gtest/gtest.h>

#include "src/kestrova/platform_tabs.h"
#include "src/kestrova/refresh.h"
#include "src/kestrova/token_store.h"
#include "tests/kestrova/kestrova_support.h"
#include "tests/support/log_recorder.h"

namespace vo::kestrova {
namespace {

using test::Reply;

// Log messages are looked up by this exact target, so it has to match the text the vault logs
// under.
constexpr const char* kTarget = "vaelmor_overlay_lib::auth::kestrova_platform";

// emit captures `this` and appends to `announced`, so its length is the number of announcements in
// a test.
struct VaultTest : ::testing::Test {
  testing::World w;
  DinoCache cache;
  std::vector<std::string> announced;
  StorageEmitter emit = [this](const std::string& payload) { announced.push_back(payload); };

  // Writes the token straight into the store, so the fake platform's request list holds nothing
  // but what the vault sends. It returns void because ASSERT_TRUE leaves the function with a bare
  // return.
  void sign_in() { ASSERT_TRUE(save_platform_token(w.session->tokens, "fixture-token-abc")); }
};

// Even a forced refresh stops quietly here: being signed out is a normal state, so it gives no
// warning.
TEST_F(VaultTest, WithoutATokenNothingIsAskedLoggedOrAnnounced) {
  test::LogRecorder logs;
  EXPECT_FALSE(refresh_storage(*w.session, true, cache, emit));
  EXPECT_EQ(w.platform.requests().size(), 0u);
  EXPECT_TRUE(logs.warnings().empty());
  EXPECT_TRUE(announced.empty());
  EXPECT_FALSE(cached_storage(cache));
}

// Follows one cache through a success and a failure. The forced request carries sync=1 and the
// plain one an empty query.
TEST_F(VaultTest, AFreshCopyIsCachedAndAnnouncedAndAFailureLeavesItInPlace) {
  sign_in();
  auto first = refresh_storage(*w.session, true, cache, emit);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->capacity, 6u);
  EXPECT_EQ(first->slots.size(), 3u);
  auto sent = w.platform.requests_to("/api/me/storage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "sync=1");
  EXPECT_EQ(sent[0].header("Authorization"), std::optional<std::string>("Bearer fixture-token-abc"));
  ASSERT_EQ(announced.size(), 1u);
  // The payload is the returned vault written out, so the page and the caller see the same copy.
  EXPECT_EQ(announced[0], write_storage_payload(*first));
  EXPECT_EQ(cached_storage(cache), first);

  // Created after the successful refresh, so it records just the failing one.
  test::LogRecorder logs;
  w.platform.script("GET", "/api/me/storage", Reply::json(R"({"error":"expired"})", 401));
  EXPECT_FALSE(refresh_storage(*w.session, false, cache, emit));
  // The log line is the fetch's own error with "kestrova storage: " in front, and it includes the
  // body the platform sent.
  EXPECT_EQ(logs.messages(log::Level::Warn, kTarget),
            std::vector<std::string>{R"(kestrova storage: storage HTTP 401 Unauthorized: {"error":"expired"})"});
  EXPECT_EQ(announced.size(), 1u);
  // The old copy survives a 401, so the page can go on showing the last known vault.
  EXPECT_EQ(cached_storage(cache), first);
  EXPECT_EQ(w.platform.requests_to("/api/me/storage").back().query, "");
}

// Calls the fetch directly, so the errors appear without the prefix the refresh adds. The first
// two replies have status 200 and fail in parsing; the last fails on its status before its body is
// read as a vault.
TEST_F(VaultTest, AnUnreadableVaultIsAParseFailure) {
  struct Case {
    const char* name;
    Reply reply;
    // Only the beginning is compared, because after "storage parse: " the text comes from the JSON
    // reader.
    std::string prefix;
  };
  const Case cases[] = {
      {"not json", Reply::text(200, "<html>"), "storage parse: "},
      {"a slot without its number", Reply::json(R"({"capacity":1,"extraSlots":0,"membershipSlots":0,"baseSlots":1,
         "maxExtraSlots":0,"slotCostTolv":0,"slots":[{"species":"Rex"}],"inGame":false})"),
       "storage parse: missing field `slot`"},
      {"a server error", Reply::text(503, "busy"), "storage HTTP 503 Service Unavailable: busy"},
  };
  for (const auto& c : cases) {
    w.platform.script("GET", "/api/me/storage", c.reply);
    auto got = fetch_storage(w.session->http, "fixture-token-abc", false);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().starts_with(c.prefix)) << c.name << ": " << got.error();
  }
}

TEST_F(VaultTest, TheRefreshThreadAsksForTheVaultEveryThirtyTicksAndAnnouncesIt) {
  sign_in();
  std::vector<std::pair<std::string, std::string>> events;
  RefreshEnv env;
  // Lets the ticks count; the token for the request itself comes from the session's store, which
  // sign_in() filled. The callbacks not set here keep what RefreshEnv gives them.
  env.token_present = [] { return true; };
  env.fetch_account = [] { return signed_out_state(); };
  env.refresh_storage = storage_refresh_step(
      *w.session, [&events](std::string_view name, const std::string& payload) { events.emplace_back(name, payload); },
      cache);
  RefreshCounters counters;
  // Storage is due in the thirtieth tick, so 29 ticks must send nothing and the next one sends the
  // request.
  for (int tick = 1; tick <= 29; ++tick) refresh_tick(counters, env);
  EXPECT_EQ(w.platform.count("/api/me/storage"), 0u);
  refresh_tick(counters, env);
  ASSERT_EQ(w.platform.count("/api/me/storage"), 1u);
  EXPECT_EQ(w.platform.requests_to("/api/me/storage")[0].query, "");  // never the sync variant
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "kestrova://storage");
  EXPECT_TRUE(cached_storage(cache));
  // The counter starts over after a request, so 30 more ticks give exactly one more.
  for (int tick = 1; tick <= 30; ++tick) refresh_tick(counters, env);
  EXPECT_EQ(w.platform.count("/api/me/storage"), 2u);
}

}  // namespace
}  // namespace vo::kestrova
