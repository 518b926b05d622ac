/*
 * Plays the platform's sign-in, account and tab endpoints from a list of accounts in memory. Each
 * request enters State::answer, which tries a scripted handler first, then the fixed routes, then
 * the tab answers, and ends in 404. A token counts as signed in when it belongs to an account and
 * is not in signed_out; logout adds it there and a new code exchange takes it out. The test's
 * setters and the request handlers share this state under one mutex, so a change shows in the next
 * answer.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <map>

#include "src/base/json.h"
#include "tests/support/fake_platform_tabs.h"

namespace vo::test {

// `mu` guards accounts, signed_out and scripted. base_url is set before the server gets its
// handler and is read without the lock.
struct FakePlatform::State {
  std::mutex mu;
  std::vector<FakeAccount> accounts;
  std::vector<std::string> signed_out;  // tokens ended by a logout
  std::map<std::pair<std::string, std::string>, Handler> scripted;
  std::string base_url;
  std::shared_ptr<PlatformTabs> tabs = make_platform_tabs();

  // Takes no lock: the caller must hold `mu` and use the returned pointer only while it does.
  // Gives nullptr for an unknown token.
  FakeAccount* by_token(std::string_view token) {
    for (auto& a : accounts)
      if (a.token == token) return &a;
    return nullptr;
  }

  // The scheme is matched case-sensitively, and 7 is the length of "Bearer ". A header with
  // nothing after the space gives an empty token, not nullopt.
  static std::optional<std::string> bearer(const RecordedRequest& r) {
    auto h = r.header("Authorization");
    if (!h || !h->starts_with("Bearer ")) return std::nullopt;
    return h->substr(7);
  }

  Reply exchange(const RecordedRequest& r) {
    // Each check relies on the one before it. A malformed body gives "invalid-request", while a
    // well-formed code that no account has gives "invalid-code"; both are 400.
    auto body = json::parse(r.body);
    if (!body || !body->is_object() || !body->contains("code") || !(*body)["code"].is_string())
      return Reply::json(R"({"error":"invalid-request"})", 400);
    std::string code = (*body)["code"].get<std::string>();
    std::lock_guard lock(mu);
    for (const auto& a : accounts) {
      if (a.code != code) continue;
      // An account has one fixed token, so without this a sign-in after a logout would hand out a
      // token that still gets 401. It also removes the duplicates that repeated logouts leave.
      std::erase(signed_out, a.token);
      json::Ordered out = json::Ordered::object();
      out["token"] = a.token;
      // Parsed so that the user appears as a nested object and not as a quoted string.
      out["user"] = json::Ordered::parse(a.user_json);
      return Reply::json(json::write(out));
    }
    return Reply::json(R"({"error":"invalid-code"})", 400);
  }

  // Locks `mu` itself, so it must not be called with the mutex held. The tab answers get it as a
  // callback.
  bool signed_in(const RecordedRequest& r) {
    auto token = bearer(r);
    std::lock_guard lock(mu);
    FakeAccount* a = token ? by_token(*token) : nullptr;
    return a != nullptr && std::find(signed_out.begin(), signed_out.end(), a->token) == signed_out.end();
  }

  Reply me(const RecordedRequest& r) {
    auto token = bearer(r);
    std::lock_guard lock(mu);
    FakeAccount* a = token ? by_token(*token) : nullptr;
    if (a == nullptr || std::find(signed_out.begin(), signed_out.end(), a->token) != signed_out.end())
      return Reply::json(R"({"error":"unauthorized"})", 401);
    // Membership is checked only here, not in the exchange: "outsider" gets its token with 200 and
    // is then refused with 403.
    if (!a->guild_member) return Reply::json(R"({"code":"GUILD_MEMBERSHIP_REQUIRED"})", 403);
    json::Ordered out = json::Ordered::object();
    out["loggedIn"] = true;
    out["guildMember"] = true;
    out["onKestrovaServer"] = a->on_server;
    out["user"] = json::Ordered::parse(a->user_json);
    return Reply::json(json::write(out));
  }

  // Answers 204 even without a bearer or with an unknown token, since the token is recorded
  // without looking for its account.
  Reply logout(const RecordedRequest& r) {
    if (auto token = bearer(r)) {
      std::lock_guard lock(mu);
      signed_out.push_back(*token);
    }
    Reply reply;
    reply.status = 204;
    return reply;
  }

  Reply done_page() {
    std::lock_guard lock(mu);
    // Without accounts the link simply ends in "code=".
    std::string code = accounts.empty() ? "" : accounts.front().code;
    std::string link = "vaelmorcorvan-map://auth?code=" + code;
    return Reply::text(200, "<!doctype html><title>Signed in</title><a id=\"open\" href=\"" + link + "\">" + link + "</a>",
                       "text/html; charset=utf-8");
  }

  Reply answer(const RecordedRequest& r) {
    Handler scripted_handler;
    {
      // The handler is copied under the lock and run after it is released, so it may call script
      // or clear_script without a deadlock, and clearing it meanwhile does not destroy the copy in
      // use.
      std::lock_guard lock(mu);
      auto it = scripted.find({r.method, r.path});
      if (it != scripted.end()) scripted_handler = it->second;
    }
    if (scripted_handler) return scripted_handler(r);
    if (r.method == "POST" && r.path == "/auth/desktop/token") return exchange(r);
    if (r.method == "GET" && r.path == "/auth/desktop/me") return me(r);
    if (r.method == "POST" && r.path == "/auth/desktop/logout") return logout(r);
    if (r.method == "GET" && r.path == "/discord/login") return Reply::redirect(302, base_url + "/auth/desktop/done");
    if (r.method == "GET" && r.path == "/auth/desktop/done") return done_page();
    if (auto tab = platform_tabs_answer(*tabs, r, [this](const RecordedRequest& q) { return signed_in(q); })) return *tab;
    return Reply::json(R"({"error":"not-found"})", 404);
  }
};

// The order matters: the done page links to the first account's code, so the browser sign-in ends
// as "abc".
std::vector<FakeAccount> default_fixture_accounts() {
  return {
      {"abc", "fixture-token-abc",
       R"({"id":"u-abc","displayName":"Rexa","discordDisplayName":"rexa#1","steamId":"76561190000000001","steamName":"Rexa","steamVerified":true,"avatarUrl":null})",
       true, false},
      {"outsider", "fixture-token-outsider", R"({"id":"u-out","displayName":"Outsider"})", false, false},
      {"player", "fixture-token-player", R"({"id":"u-player","displayName":"Player","steamVerified":true})", true, true},
  };
}

// The first bad item ends the parse with an error, so no partial list is returned. An empty array
// is valid and gives no accounts.
std::expected<std::vector<FakeAccount>, std::string> parse_fixture_accounts(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_array()) return std::unexpected("fixture accounts: expected an array");
  std::vector<FakeAccount> out;
  for (const auto& item : *doc) {
    json::RecordReader r(item, "struct FakeAccount");
    FakeAccount a;
    json::Value user;
    std::optional<bool> guild, on_server;
    r.req_string("code", a.code);
    r.req_string("token", a.token);
    r.req_value("user", user);
    r.opt_bool("guildMember", guild);
    r.opt_bool("onKestrovaServer", on_server);
    if (!r.ok()) return std::unexpected("fixture accounts: " + *r.error());
    if (!user.is_object()) return std::unexpected("fixture accounts: `user` must be an object");
    // Written back to text because FakeAccount keeps the user as JSON text, which each answer
    // parses again.
    a.user_json = json::write(user);
    a.guild_member = guild.value_or(true);
    a.on_server = on_server.value_or(false);
    out.push_back(std::move(a));
  }
  return out;
}

FakePlatform::FakePlatform(std::vector<FakeAccount> accounts, HttpServer::Mode mode)
    : state_(std::make_shared<State>()), server_(mode) {
  state_->accounts = std::move(accounts);
  state_->base_url = server_.base_url();
  // Installed last, so no request can reach the state before the accounts and base URL are filled
  // in.
  server_.set_fallback([state = state_](const RecordedRequest& r) { return state->answer(r); });
}

FakePlatform::~FakePlatform() { server_.stop(); }

// An unknown token is ignored without an error; the same holds for set_guild_member.
void FakePlatform::set_on_server(std::string_view token, bool on) {
  std::lock_guard lock(state_->mu);
  if (auto* a = state_->by_token(token)) a->on_server = on;
}

void FakePlatform::set_guild_member(std::string_view token, bool member) {
  std::lock_guard lock(state_->mu);
  if (auto* a = state_->by_token(token)) a->guild_member = member;
}

// The wrapper returns a new copy at each call, so one scripted reply serves any number of
// requests.
void FakePlatform::script(std::string method, std::string path, Reply reply) {
  script(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void FakePlatform::script(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mu);
  // Scripting the same method and path again replaces the earlier handler; replies do not queue.
  // An empty handler falls through to the fixture's answer.
  state_->scripted[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakePlatform::clear_script(const std::string& method, const std::string& path) {
  std::lock_guard lock(state_->mu);
  state_->scripted.erase({method, path});
}

// Matches the path alone, so requests of different methods to it are listed, and counted by
// `count`, together.
std::vector<RecordedRequest> FakePlatform::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace vo::test
