// The platform client as the program connects it: the module's sign-in link, access rule,
// game-server question and command bodies over one session against the fake platform.
#include "src/kestrova/running.h"

#include <gtest/gtest.h>

#include "src/base/json.h"
#include "src/kestrova/auth_flow.h"
#include "src/kestrova/token_store.h"
#include "src/platform/fake/fake_session.h"
#include "tests/support/app_world.h"
#include "tests/support/module_call.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::kestrova {
namespace {

// The fake platform builds its answers from the code: "abc" gives the user id "u-abc" and the
// token "fixture-token-abc".
constexpr const char* kLink = "vaelmorcorvan-map://auth?code=abc";

// Members are built in the order they are declared, and later ones use earlier ones: the client
// takes the session out of w, the module takes the client, and the pointers look into the module.
// Reordering them would read objects not yet built.
struct RunningTest : ::testing::Test {
  testing::World w;
  platform::FakePlatform os_fakes;
  platform::PlatformSession os = os_fakes.session();
  // Moves the session out of w, so tests must reach it through client->session from here on.
  // w.platform remains the fake server behind it, where requests are counted and scripted.
  std::shared_ptr<PlatformClient> client = [this] {
    auto c = std::make_shared<PlatformClient>();
    c->session = std::move(w.session);
    return c;
  }();
  commands::Module m = running_module(client, os);
  // The rules and the sign-in link as the composition root finds them.
  commands::AccessRuleClient* access = m.clients.find<commands::AccessRuleClient>();
  commands::GameServerClient* game_server = m.clients.find<commands::GameServerClient>();
  app::DeepLinkSeams links = app::deep_link_seams(m.deep_links);
  test::AppWorld app{{.application = true}};

  // `args` is the JSON text of the command's arguments, an empty object by default. The reply is
  // JSON text as well, or an error as plain text.
  commands::Reply call(std::string_view name, std::string_view args = "{}") {
    return test::call_module_command(m, *app.app, name, args);
  }
  // A command that returns a string replies with its JSON form, quotes included, so expected
  // values need the same encoding.
  static std::string quoted(const std::string& text) { return json::write(json::Value(text)); }
  // Reads the token through the store instead of asking the client, so it shows what a restart
  // would find.
  std::optional<std::string> stored_token() { return load_platform_token(client->session->tokens); }
};

// Walks one sign-in from start to end. The order matters: refusals come first, then the login
// address opens the sign-in, the link uses it up, and logging out ends the access it gave.
TEST_F(RunningTest, ALinkSignsInOnlyAfterTheLoginAddressWasAskedAndThenAccessComesFromThePlatform) {
  ASSERT_NE(m.clients.find<PlatformClient>(), nullptr);
  // Checked before use: find may give a null pointer and the functions may be empty, and calling
  // either below would crash the test program instead of failing the test.
  ASSERT_TRUE(access && access->allowed && game_server && game_server->on_game_server);
  ASSERT_EQ(m.deep_links.size(), 1u);
  ASSERT_EQ(m.deep_links[0].kind, app::DeepLinkKind::SignIn);
  EXPECT_FALSE(access->allowed());  // no token: no request either
  EXPECT_EQ(w.platform.requests().size(), 0u);

  EXPECT_EQ(links.sign_in(kLink), std::unexpected(std::string(kNoSignInPending)));
  // The refusal happens before the exchange, so the code in an unexpected link never reaches the
  // platform.
  EXPECT_EQ(w.platform.count("/auth/desktop/token"), 0u);
  // The address alone begins nothing.
  EXPECT_EQ(call("kestrova_platform_base_url"), quoted(w.platform.base_url()));
  EXPECT_EQ(links.sign_in(kLink), std::unexpected(std::string(kNoSignInPending)));

  // Asking for this address is what marks a sign-in as pending; the same link refused twice above
  // is accepted after it.
  EXPECT_EQ(call("kestrova_login_url"), quoted(w.platform.base_url() + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone"));
  auto signed_in = links.sign_in(kLink);
  ASSERT_TRUE(signed_in) << signed_in.error();
  auto state = json::parse(*signed_in);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["loggedIn"], true);
  EXPECT_EQ((*state)["user"]["id"], "u-abc");
  EXPECT_EQ(stored_token(), std::optional<std::string>("fixture-token-abc"));

  // The first question after the sign-in fetches the account, and its answer is kept. The
  // game-server question below reads the same copy, so the request count stays at 1.
  EXPECT_TRUE(access->allowed());
  EXPECT_EQ(w.platform.count("/auth/desktop/me"), 1u);
  EXPECT_FALSE(game_server->on_game_server());  // the same cached answer
  EXPECT_EQ(w.platform.count("/auth/desktop/me"), 1u);
  // The sign-in ended with its exchange.
  EXPECT_EQ(links.sign_in(kLink), std::unexpected(std::string(kNoSignInPending)));

  EXPECT_EQ(call("kestrova_logout"), "null");
  // Logging out removes the token from the store, and the access rule, which allowed a moment ago,
  // refuses at once and does not go on using the cached answer.
  EXPECT_FALSE(stored_token());
  EXPECT_FALSE(access->allowed());
}

// The exchange command takes the code directly, without the login address having been asked for.
// The remaining calls use the token it stored, so it has to come first.
TEST_F(RunningTest, ThePageOwnExchangeNeedsNoPendingSignInAndTheTabsReachTheSameSession) {
  auto state = call("kestrova_exchange_code", R"({"code":"player"})");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*json::parse(*state))["user"]["id"], "u-player");
  // Forcing asks the platform anew, and the game-server rule then sees the result.
  auto forced = call("kestrova_auth_state", R"({"forceRefresh":true})");
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_EQ((*json::parse(*forced))["onKestrovaServer"], true);
  EXPECT_TRUE(game_server->on_game_server());
  // The tabs' bodies reach the platform over the same session, with its stored token.
  auto graves = call("kestrova_graveyard", R"({"history":false})");
  ASSERT_TRUE(graves) << graves.error();
  EXPECT_EQ((*json::parse(*graves))["capacity"], 5);
  EXPECT_EQ(w.platform.requests_to("/api/me/graveyard").back().header("Authorization"),
            std::optional<std::string>("Bearer fixture-token-player"));
  // The action is refused with a plain error text, not with a JSON reply.
  EXPECT_EQ(call("kestrova_storage_action", R"({"action":"..","slot":"1"})"),
            std::unexpected(std::string("unsupported storage action")));
  auto chat = call("kestrova_tolv_chat", R"({"message":"hola"})");  // signed in: the account's endpoint
  ASSERT_TRUE(chat) << chat.error();
  EXPECT_EQ(*chat, R"({"content":"Hola","threadId":"t-1","actions":[{"kind":"open"}],"error":null})");
  EXPECT_EQ(w.platform.count("/api/me/tolv/chat"), 1u);
  auto page = call("pergaminos_page", R"({"cat":"especies"})");
  ASSERT_TRUE(page) << page.error();
  // A forced vault refresh fills the cache that the cached platform state reads.
  auto storage = call("kestrova_refresh_storage", R"({"force":true})");
  // `force` becomes sync=1 in the query of the storage request.
  ASSERT_TRUE(storage) << storage.error();
  EXPECT_EQ(w.platform.requests_to("/api/me/storage").back().query, "sync=1");
  auto cached = call("kestrova_dino_state");
  ASSERT_TRUE(cached) << cached.error();
  // Both sides are parsed before comparing, so the check is about the values and not about how the
  // two replies are laid out.
  EXPECT_EQ((*json::parse(*cached))["storage"], *json::parse(*storage));
  auto live = call("kestrova_refresh_live");
  ASSERT_TRUE(live) << live.error();
  // One request in total: reading the cached state just before did not ask for the live data
  // itself.
  EXPECT_EQ(w.platform.count("/api/me/live-dino"), 1u);
  ASSERT_EQ(m.threads.size(), 1u);
  EXPECT_EQ(m.threads[0].name, "platform-refresh");
}

}  // namespace
}  // namespace vo::kestrova
