// The platform client as the program connects it: the module's sign-in link, access rule,
// game-server question and command bodies over one session against the fake platform.
#include "src/kestrova/running.h"

#include <gtest/gtest.h>

#include "src/base/json.h"
#include "src/kestrova/auth_flow.h"
#include "src/platform/fake/fake_session.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::kestrova {
namespace {

constexpr const char* kLink = "vaelmorcorvan-map://auth?code=abc";

struct RunningTest : ::testing::Test {
  testing::World w;
  platform::FakePlatform os_fakes;
  platform::PlatformSession os = os_fakes.session();
  std::shared_ptr<PlatformClient> client = [this] {
    auto c = std::make_shared<PlatformClient>();
    c->session = std::move(w.session);
    return c;
  }();
  commands::Module m = running_module(client, os);
  PlatformService* service = m.services.find<PlatformService>();
  // The rules and the sign-in link as the composition root finds them.
  commands::AccessRuleClient* access = m.services.find<commands::AccessRuleClient>();
  commands::GameServerClient* game_server = m.services.find<commands::GameServerClient>();
  app::DeepLinkSeams links = app::deep_link_seams(m.deep_links);
};

TEST_F(RunningTest, ALinkSignsInOnlyAfterTheLoginAddressWasAskedAndThenAccessComesFromThePlatform) {
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(access && access->allowed && game_server && game_server->on_game_server);
  ASSERT_EQ(m.deep_links.size(), 1u);
  ASSERT_EQ(m.deep_links[0].kind, app::DeepLinkKind::SignIn);
  EXPECT_FALSE(access->allowed());  // no token: no request either
  EXPECT_EQ(w.platform.requests().size(), 0u);

  EXPECT_EQ(links.sign_in(kLink), std::unexpected(std::string(kNoSignInPending)));
  EXPECT_EQ(w.platform.count("/auth/desktop/token"), 0u);
  // The address alone begins nothing.
  EXPECT_EQ(service->platform_base_url(), w.platform.base_url());
  EXPECT_EQ(links.sign_in(kLink), std::unexpected(std::string(kNoSignInPending)));

  EXPECT_EQ(service->login_url(), w.platform.base_url() + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone");
  auto signed_in = links.sign_in(kLink);
  ASSERT_TRUE(signed_in) << signed_in.error();
  auto state = json::parse(*signed_in);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["loggedIn"], true);
  EXPECT_EQ((*state)["user"]["id"], "u-abc");
  EXPECT_EQ(service->load_platform_token(), std::optional<std::string>("fixture-token-abc"));

  EXPECT_TRUE(access->allowed());
  EXPECT_EQ(w.platform.count("/auth/desktop/me"), 1u);
  EXPECT_FALSE(game_server->on_game_server());  // the same cached answer
  EXPECT_EQ(w.platform.count("/auth/desktop/me"), 1u);
  // The sign-in ended with its exchange.
  EXPECT_EQ(links.sign_in(kLink), std::unexpected(std::string(kNoSignInPending)));

  ASSERT_TRUE(service->platform_logout());
  EXPECT_FALSE(service->load_platform_token());
  EXPECT_FALSE(access->allowed());
}

TEST_F(RunningTest, ThePageOwnExchangeNeedsNoPendingSignInAndTheTabsReachTheSameSession) {
  auto state = service->exchange_auth_code("player");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*json::parse(*state))["user"]["id"], "u-player");
  auto forced = json::parse(service->auth_state(true));
  EXPECT_EQ((*forced)["onKestrovaServer"], true);
  EXPECT_TRUE(game_server->on_game_server());
  // The tabs' bodies reach the platform over the same session.
  ASSERT_TRUE(service->fetch_graveyard && service->graveyard_action && service->storage_action && service->tolv_chat &&
              service->platform_get_public && service->pergaminos_query);
  auto graves = service->fetch_graveyard("fixture-token-player", false);
  ASSERT_TRUE(graves) << graves.error();
  EXPECT_EQ((*json::parse(*graves))["capacity"], 5);
  EXPECT_EQ(service->storage_action("fixture-token-player", "..", "1", std::nullopt),
            std::unexpected(std::string("unsupported storage action")));
  auto chat = service->tolv_chat("hola", "overlay");  // signed in: the account's endpoint
  ASSERT_TRUE(chat) << chat.error();
  EXPECT_EQ(*chat, R"({"content":"Hola","threadId":"t-1","actions":[{"kind":"open"}],"error":null})");
  EXPECT_EQ(w.platform.count("/api/me/tolv/chat"), 1u);
  auto page = service->pergaminos_query("especies", std::nullopt, std::nullopt, "es");
  ASSERT_TRUE(page) << page.error();
  // A forced vault refresh fills the cache that the cached platform state reads.
  ASSERT_TRUE(service->refresh_storage && service->platform_cached_state);
  auto storage = service->refresh_storage(true);
  ASSERT_TRUE(storage);
  EXPECT_EQ(w.platform.requests_to("/api/me/storage").back().query, "sync=1");
  EXPECT_EQ((*json::parse(service->platform_cached_state()))["storage"], *json::parse(*storage));
  EXPECT_TRUE(service->refresh_live);
  ASSERT_EQ(m.threads.size(), 1u);
  EXPECT_EQ(m.threads[0].name, "platform-refresh");
}

}  // namespace
}  // namespace vo::kestrova
