/*
 * Exposes the companion's functions as named commands: each handler reads its arguments, finds the
 * shared CompanionClient and passes the work to a function of the companion. The companion itself
 * exists only once start-up has stored it in `live`, so handlers either answer "unavailable"
 * through started() or have a harmless answer for that time. The table at the end ties names to
 * handlers, and module() hands it out together with the client.
 */
#include "src/vornpilot/module.h"

#include <utility>

#include "src/net/url.h"
#include "src/telemetry/feature_counters.h"
#include "src/commands/context.h"
#include "src/vornpilot/companion_bodies.h"
#include "src/vornpilot/cookie_sign_in.h"
#include "src/vornpilot/login_window.h"
#include "src/vornpilot/running.h"
#include "src/vornpilot/session.h"
#include "src/vornpilot/token_sign_in.h"

namespace vo::vornpilot {

namespace {

using namespace commands;

// The companion start-up made, or "unavailable" before it.
std::expected<Companion*, std::string> started(CompanionClient& client) {
  // Loaded once into a local, so the test and the returned pointer are the same value even if
  // `live` changes in between.
  Companion* c = client.live.load();
  if (!c) return std::unexpected(std::string(kUnavailable));
  return c;
}

Reply w_vornpilot_state(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  Companion* c = client.live.load();
  // Before start-up the caller gets a complete signed-out state instead of an error, so it can
  // read the same members at any time.
  return c ? vornpilot_state(*c) : std::string(R"({"loggedIn":false,"authMode":"legacy","tokenPresent":false,"lastUpdate":null})");
}
Reply w_vornpilot_apply(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  // Without a companion there is nothing to apply, and the command still answers null, not an
  // error.
  if (Companion* c = client.live.load()) vornpilot_apply(*c);
  return reply_null();
}
Reply w_vornpilot_logout(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  return reply_done(vornpilot_logout(*c));
}
// Cancelling before start-up succeeds quietly, since no sign-in can be running without a
// companion.
Reply w_vornpilot_cancel_login(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  if (Companion* c = client.live.load()) vornpilot_cancel_login(*c);
  return reply_null();
}
Reply w_vornpilot_login(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_login";
  VO_TEXT(domain, "domain");
  VO_CLIENT(CompanionClient, client);
  // Counted before the companion is looked up, so an attempt that ends in "unavailable" counts
  // too.
  telemetry::bump_feature_counter(ctx.state.features, "vornpilot_login");
  VO_ARG(c, started(client));
  return reply_done(vornpilot_login(*c, domain));
}
Reply w_vornpilot_token_login(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  // Uses the same counter name as the domain sign-in, so the two ways are added up together. The
  // cookie and token setters below count nothing here.
  telemetry::bump_feature_counter(ctx.state.features, "vornpilot_login");
  VO_ARG(c, started(client));
  return reply_done(vornpilot_token_login(*c));
}
// Both texts are read before the companion is looked up, so the argument handling does not depend
// on start-up.
Reply w_vornpilot_set_cookie(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_set_cookie";
  VO_TEXT(domain, "domain");
  VO_TEXT(cookie, "cookie");
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  return reply_done(vornpilot_set_cookie(*c, domain, cookie));
}
Reply w_vornpilot_set_token(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_set_token";
  VO_TEXT(token, "token");
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  return reply_done(vornpilot_set_token(*c, token));
}
Reply w_vornpilot_overlay_map(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  // Takes the client as well as the companion, as the asset command below does; the other
  // companion calls here need only the companion.
  return json_text(vornpilot_overlay_map(client, *c));
}
Reply w_vornpilot_cdn_asset(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_cdn_asset";
  VO_TEXT(url, "url");
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  auto path = vornpilot_cdn_asset(client, *c, url);
  // The error text goes to the caller unchanged.
  if (!path) return std::unexpected(path.error());
  return reply_text(*path);
}
// The skin viewer builds its asset URLs on this prefix, so they always name the store the
// host downloads from.
Reply w_vornpilot_asset_prefix(Context& ctx, const Args&) {
  // Read from the client and not from the companion, so the prefix can be had before start-up has
  // finished.
  VO_CLIENT(CompanionClient, client);
  return reply_text(client.asset_prefix);
}
Reply w_vornpilot_garage(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  return json_text(vornpilot_garage(*c));
}
Reply w_vornpilot_garage_park(Context& ctx, const Args&) {
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  // Parking names no vehicle: path and body are fixed, so garage_path() is not involved.
  return json_text(garage_action(*c, "/api/overlay/garage/park", json::Value{{"step", "start"}}));
}
// The id fills exactly one path segment: it is percent-encoded so it can neither add nor leave one.
// An empty id, "." and ".." stay dot segments after encoding, which URL resolution drops or
// climbs out of (a sell of ".." would post to /api/overlay/sell), so they are refused before
// anything is sent.
std::expected<std::string, std::string> garage_path(const std::string& id, std::string_view action) {
  if (id.empty() || id == "." || id == "..")
    return std::unexpected(std::string("invalid-garage-id: a garage id cannot be empty, \".\" or \"..\""));
  // With the id "a/b" the path becomes "/api/overlay/garage/a%2Fb/sell": the slash is encoded and
  // the id remains one segment. `action` is inserted as it stands and has to be a plain literal,
  // as it is in the callers here.
  return "/api/overlay/garage/" + net::encode_path_segment(id) + "/" + std::string(action);
}
// The common route of sell, rename and restore, which differ only in action and body. The id is
// checked first, so a bad one is reported as such even before start-up.
Reply garage_command(Context& ctx, const std::string& id, std::string_view action, const json::Value& body) {
  auto path = garage_path(id, action);
  if (!path) return std::unexpected(path.error());
  VO_CLIENT(CompanionClient, client);
  VO_ARG(c, started(client));
  return json_text(garage_action(*c, *path, body));
}
Reply w_vornpilot_garage_sell(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_garage_sell";
  VO_TEXT(id, "id");
  // The action needs no data beyond the id in the path, so the body is an empty JSON object.
  return garage_command(ctx, id, "sell", json::Value::object());
}
Reply w_vornpilot_garage_rename(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_garage_rename";
  VO_TEXT(id, "id");
  VO_TEXT(name, "name");
  // The new name travels in the JSON body, where it needs no percent-encoding; only the id becomes
  // part of the path.
  return garage_command(ctx, id, "rename", json::Value{{"name", name}});
}
Reply w_vornpilot_garage_restore(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_garage_restore";
  VO_TEXT(id, "id");
  return garage_command(ctx, id, "restore", json::Value::object());
}

// Short names that keep the table below to one line per command.
constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

// Every handler above needs its row here to be reachable through the module. The names are
// repeated as kName in the handlers that read arguments, so a renamed command has to change in
// both places.
constexpr commands::CommandEntry kEntries[] = {
    {"vornpilot_state", S, false, w_vornpilot_state},
    {"vornpilot_apply", S, false, w_vornpilot_apply},
    {"vornpilot_logout", S, false, w_vornpilot_logout},
    {"vornpilot_cancel_login", S, false, w_vornpilot_cancel_login},
    {"vornpilot_login", A, false, w_vornpilot_login},
    {"vornpilot_token_login", A, false, w_vornpilot_token_login},
    {"vornpilot_set_cookie", A, false, w_vornpilot_set_cookie},
    {"vornpilot_set_token", A, false, w_vornpilot_set_token},
    {"vornpilot_overlay_map", A, false, w_vornpilot_overlay_map},
    {"vornpilot_cdn_asset", A, false, w_vornpilot_cdn_asset},
    {"vornpilot_asset_prefix", S, false, w_vornpilot_asset_prefix},
    {"vornpilot_garage", A, false, w_vornpilot_garage},
    {"vornpilot_garage_park", A, false, w_vornpilot_garage_park},
    {"vornpilot_garage_sell", A, false, w_vornpilot_garage_sell},
    {"vornpilot_garage_rename", A, false, w_vornpilot_garage_rename},
    {"vornpilot_garage_restore", A, false, w_vornpilot_garage_restore},
};

}  // namespace

// The span points at a table with static lifetime, so callers may keep it.
std::span<const commands::CommandEntry> command_entries() { return kEntries; }

// A null client still gives a module with the full command list, only without a client provided to
// it. The pointer is shared, so whoever created the client can keep a reference and fill in `live`
// later.
commands::Module module(std::shared_ptr<CompanionClient> client) {
  commands::Module m;
  m.name = "vornpilot";
  m.commands = kEntries;
  if (client) m.clients.provide(std::move(client));
  return m;
}

}  // namespace vo::vornpilot
