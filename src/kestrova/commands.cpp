/*
 * Binds the platform functions to named commands. A wrapper reads its arguments, takes the shared
 * PlatformClient from the context, calls into the module and turns the result into JSON text or an
 * error. Commands that change the sign-in or refresh the storage also emit an event through the
 * shell, so the news is not limited to the caller's reply. `module` packs the command table and
 * the client together.
 */
#include "src/kestrova/module.h"

#include <utility>

#include "src/app/event_names.h"
#include "src/base/json.h"
#include "src/commands/context.h"
#include "src/kestrova/account.h"
#include "src/kestrova/auth_flow.h"
#include "src/kestrova/chat.h"
#include "src/kestrova/dino_cache.h"
#include "src/kestrova/graveyard.h"
#include "src/kestrova/library.h"
#include "src/kestrova/running.h"
#include "src/kestrova/token_store.h"
#include "src/kestrova/vault.h"

namespace vo::kestrova {

namespace {

using namespace commands;

// A platform answer as the page receives it: the JSON written out, or the error text.
JsonText as_text(const std::expected<json::Value, std::string>& value) {
  // The error is passed on as it came, so callers can return the result of a request directly.
  if (!value) return std::unexpected(value.error());
  return json::write(*value);
}

Reply w_kestrova_login_url(Context& ctx, const Args&) {
  VO_CLIENT(PlatformClient, client);
  // Not a plain read: it begins or renews the pending sign-in, without which a returning link is
  // refused.
  return reply_text(kestrova_login_url(*client.session));
}

// The pages' links to the platform site take its address from here, not from the login
// address: asking for that one opens a sign-in.
Reply w_kestrova_platform_base_url(Context& ctx, const Args&) {
  VO_CLIENT(PlatformClient, client);
  return reply_text(client.session->http.base_url);
}

Reply w_kestrova_auth_state(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_auth_state";
  // The macros declare the locals used below: `force` from the argument "forceRefresh", and
  // `client` from the context. The quoted names are what the page sends, so they cannot change on
  // this side alone.
  VO_FLAG(force, "forceRefresh");
  VO_CLIENT(PlatformClient, client);
  return kestrova_auth_state(*client.session, force);
}
Reply w_kestrova_exchange_code(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_exchange_code";
  VO_TEXT(code, "code");
  VO_CLIENT(PlatformClient, client);
  // This road does not ask for a pending sign-in, unlike a deep link; the code given by the page
  // is exchanged as it is.
  auto state = exchange_auth_code(*client.session, code);
  if (!state) return reply_error(state.error());
  // Written once, so the event and the reply carry the same text. The state is the provisional one
  // of the exchange, with guild membership assumed until the next account request.
  std::string auth = write_auth_state(*state);
  (void)ctx.shell.emit(std::string(events::kAuthChanged), auth);  // a failure to emit is ignored
  return auth;
}
Reply w_kestrova_logout(Context& ctx, const Args&) {
  VO_CLIENT(PlatformClient, client);
  Done out = platform_logout(*client.session);
  // If the token could not be deleted the user is still signed in here, so no event goes out and
  // the caller gets the error.
  if (!out) return reply_error(out.error());
  // A signed-out state spelled out by hand, sent under the same event as a sign-in so that
  // listeners need just one handler. Its member names must stay in step with what they read.
  json::Ordered signed_out;
  signed_out["loggedIn"] = false;
  signed_out["guildMember"] = false;
  signed_out["onKestrovaServer"] = false;
  signed_out["user"] = nullptr;
  signed_out["error"] = nullptr;
  (void)ctx.shell.emit(std::string(events::kAuthChanged), json::write(signed_out));
  return reply_null();
}
Reply w_kestrova_dino_state(Context& ctx, const Args&) {
  VO_CLIENT(PlatformClient, client);
  // Sends no request: it shows what the cache holds now, and parts not fetched yet are null.
  return encode_platform_dino_state(platform_dino_state(client.dino_cache, unix_millis_of(client.session->clock)));
}
// The stored platform token, or the answer that ends the job without a request.
std::expected<std::string, std::string> platform_token(const PlatformClient& client) {
  // Read from the store for each command instead of being kept, so a command that starts after a
  // sign-out finds no token and stops before sending anything.
  std::optional<std::string> token = load_platform_token(client.session->tokens);
  if (!token) return std::unexpected(std::string("not logged in"));
  return std::move(*token);
}
Reply w_pergaminos_catalog(Context& ctx, const Args&) {
  VO_CLIENT(PlatformClient, client);
  // Public data, so no token is looked up and the command works signed out.
  return as_text(public_get_json(client.session->http, "/api/public/pergaminos"));
}
Reply w_pergaminos_page(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "pergaminos_page";
  VO_TEXT(cat, "cat");
  VO_OPT_TEXT(section, "section");
  VO_OPT_TEXT(entry, "entry");
  VO_OPT_TEXT(locale, "locale");
  VO_CLIENT(PlatformClient, client);
  // A missing locale becomes "es"; a missing section or entry is handed on as missing, not as an
  // empty text.
  return as_text(pergaminos_query(client.session->http, cat, section, entry, locale ? *locale : std::string("es")));
}
Reply w_kestrova_graveyard(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_graveyard";
  VO_FLAG(history, "history");
  VO_CLIENT(PlatformClient, client);
  // The token check comes after the arguments and the client are read, and ends the command with
  // "not logged in" before any request. The two action commands below keep the same order.
  auto token = platform_token(client);
  if (!token) return std::unexpected(token.error());
  return as_text(fetch_graveyard(client.session->http, *token, history));
}
Reply w_kestrova_graveyard_action(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_graveyard_action";
  VO_TEXT(action, "action");
  VO_TEXT(grave_id, "graveId");
  VO_CLIENT(PlatformClient, client);
  auto token = platform_token(client);
  if (!token) return std::unexpected(token.error());
  // Neither the action nor the grave's id is checked in this wrapper; both go to
  // `graveyard_action` as the page sent them.
  return as_text(graveyard_action(client.session->http, *token, action, grave_id));
}
Reply w_kestrova_storage_action(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_storage_action";
  VO_TEXT(action, "action");
  VO_TEXT(slot, "slot");
  VO_OPT_TEXT(mode, "mode");
  VO_CLIENT(PlatformClient, client);
  auto token = platform_token(client);
  if (!token) return std::unexpected(token.error());
  // `mode` stays optional all the way, so `storage_action` can tell a missing mode from an empty
  // one.
  return as_text(storage_action(client.session->http, *token, action, slot, mode));
}
Reply w_kestrova_refresh_storage(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_refresh_storage";
  VO_FLAG(force, "force");
  VO_CLIENT(PlatformClient, client);
  // The vault's refresh fills the client's cache; this command announces what it fetched.
  auto payload = refresh_storage(*client.session, force, client.dino_cache, {});
  // An empty result does not say why, so one text covers both a missing sign-in and a failed
  // fetch. Nothing is emitted then.
  if (!payload) return reply_error("not logged in or fetch failed");
  std::string text = write_storage_payload(*payload);
  (void)ctx.shell.emit(std::string(events::kKestrovaStorage), text);  // every fresh copy is announced
  return text;
}
Reply w_kestrova_refresh_live(Context& ctx, const Args&) {
  VO_CLIENT(PlatformClient, client);
  // The fetch function is built from the session's HTTP settings and passed in, so `poll_live`
  // decides about calling it. This wrapper emits no event itself, unlike the storage refresh.
  auto live = poll_live(client, fetch_live_dino_full(client.session->http));
  if (!live) return reply_error("not logged in or fetch failed");
  return write_live_dino_payload(*live);
}
Reply w_kestrova_tolv_chat(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_tolv_chat";
  VO_TEXT(message, "message");
  VO_OPT_TEXT(page_context, "pageContext");
  VO_CLIENT(PlatformClient, client);
  const Session& session = *client.session;
  // The optional token is passed on unchecked: being signed out is no error here, it selects the
  // public endpoint. A page that names no context is sent as "overlay".
  auto reply = tolv_chat(session.http, load_platform_token(session.tokens), message,
                         page_context ? *page_context : std::string("overlay"));
  if (!reply) return std::unexpected(reply.error());
  return encode_tolv_chat_reply(*reply);
}

// Short names that keep the table below to one line per command.
constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

// A command can be reached only through its row here. Where a wrapper has a `kName`, the row
// repeats it, so rename both together.
constexpr commands::CommandEntry kEntries[] = {
    {"kestrova_login_url", S, false, w_kestrova_login_url},
    {"kestrova_platform_base_url", S, false, w_kestrova_platform_base_url},
    {"kestrova_auth_state", S, true, w_kestrova_auth_state},
    {"kestrova_exchange_code", S, true, w_kestrova_exchange_code},
    {"kestrova_logout", S, true, w_kestrova_logout},
    {"kestrova_dino_state", S, false, w_kestrova_dino_state},
    {"pergaminos_catalog", A, false, w_pergaminos_catalog},
    {"pergaminos_page", A, false, w_pergaminos_page},
    {"kestrova_graveyard", A, false, w_kestrova_graveyard},
    {"kestrova_graveyard_action", A, false, w_kestrova_graveyard_action},
    {"kestrova_storage_action", A, false, w_kestrova_storage_action},
    {"kestrova_refresh_storage", A, false, w_kestrova_refresh_storage},
    {"kestrova_refresh_live", A, false, w_kestrova_refresh_live},
    {"kestrova_tolv_chat", A, false, w_kestrova_tolv_chat},
};

}  // namespace

// The span points at an array with static lifetime, so callers may keep it.
std::span<const commands::CommandEntry> command_entries() { return kEntries; }

commands::Module module(std::shared_ptr<PlatformClient> client) {
  commands::Module m;
  m.name = "kestrova";
  m.commands = kEntries;
  // A null client is allowed: the commands are still listed, but no client is provided for the
  // wrappers to find. Otherwise the module takes over this share of the ownership.
  if (client) m.clients.provide(std::move(client));
  return m;
}

}  // namespace vo::kestrova
