/*
 * Holds a table of commands and finds a row by name; each row ties a name and a choice of thread
 * to a wrapper. A wrapper decodes its arguments, checks the seams it uses itself, calls a body or
 * a service and returns the outcome as a Reply, leaving at the first step that fails. Wrappers
 * keep no state of their own and reach everything shared through the Context. find_command
 * searches an index that is built from kTable on first use and then stays unchanged, so a new
 * command needs a wrapper, a row and a name length within the two bounds.
 */
#include "src/commands/table.h"

#include <array>
#include <vector>

#include "src/commands/map_commands.h"
#include "src/commands/other_commands.h"
#include "src/commands/waypoint_commands.h"
#include "src/net/url.h"

namespace vo::commands {

namespace {

// Decodes one parameter into `var`; the first failure answers its error text.
#define VO_ARG(var, expr)                                              \
  auto var##_decoded = (expr);                                         \
  if (!var##_decoded) return std::unexpected(var##_decoded.error());   \
  auto& var = *var##_decoded;

// These shorthands read `kName` and `a` from the scope they stand in, so a wrapper must define
// kName first and call its Args parameter `a`. Each declares `var` as a reference into a local
// `var_decoded`, valid until the wrapper returns. They expand to several statements and so cannot
// be the body of an if without braces.
#define TEXT(var, key) VO_ARG(var, arg_text(kName, key, a))
// Two levels are at work: a decoding error leaves the wrapper, while an absent value reaches it as
// an empty optional, for which the wrapper or the service chooses a meaning.
#define OPT_TEXT(var, key) VO_ARG(var, arg_opt_text(kName, key, a))
#define FLAG(var, key) VO_ARG(var, arg_flag(kName, key, a))
#define NUMBER(var, key) VO_ARG(var, arg_number(kName, key, a))
#define JSON(var, key) VO_ARG(var, arg_json(kName, key, a))
#define OPT_JSON(var, key) VO_ARG(var, arg_opt_json(kName, key, a))
#define POINTS(var, key) VO_ARG(var, arg_points(kName, key, a))

// The constant is a string_view, so an owned string is made for the Reply's error side.
Reply unavailable() { return std::unexpected(std::string(kUnavailable)); }

// A seam's JSON text answered as it stands.
Reply json_text(const JsonText& r) {
  // The text is not parsed again here, so the service answers for its being valid JSON.
  if (!r) return std::unexpected(r.error());
  return *r;
}

// Calling an empty std::function throws std::bad_function_call, so this check has to stand before
// the call. Wrappers with arguments use it after decoding: a bad argument is reported as such even
// when the service is missing. The macro expects the context to be called `ctx`.
#define NEED(seam) \
  if (!ctx.services.seam) return unavailable();

// --- shell and settings ---
Reply w_get_settings(Context& ctx, const Args&) { return get_settings(ctx); }
// kName repeats the name in the command's table row by hand. Nothing compares the two, so a rename
// has to change both.
Reply w_patch_settings(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "patch_settings";
  JSON(patch, "patch");
  return patch_settings(ctx, patch);
}
Reply w_get_fullscreen_mode(Context& ctx, const Args&) { return get_fullscreen_mode(ctx); }
// The message is required and decoded first; a report without a stack is still accepted.
Reply w_submit_crash(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "submit_crash";
  TEXT(message, "message");
  OPT_TEXT(stack, "stack");
  return submit_crash(ctx, message, stack);
}
Reply w_submit_feedback(Context&, const Args& a) {
  static constexpr std::string_view kName = "submit_feedback";
  TEXT(category, "category");
  TEXT(body, "body");
  OPT_TEXT(contact, "contact");
  return submit_feedback(category, body, contact);
}
Reply w_track_feature(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "track_feature";
  TEXT(name, "name");
  return track_feature(ctx, name);
}

// --- position and map ---
Reply w_get_current_position(Context& ctx, const Args&) { return get_current_position(ctx); }
Reply w_get_map_info(Context& ctx, const Args&) { return get_map_info(ctx); }
Reply w_get_basemap_paths(Context& ctx, const Args&) { return get_basemap_paths(ctx); }
Reply w_data_status(Context& ctx, const Args&) { return data_status(ctx); }
Reply w_fetch_data(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "fetch_data";
  FLAG(force, "force");
  return fetch_data(ctx, force);
}
Reply w_get_pois(Context& ctx, const Args&) { return get_pois(ctx); }
Reply w_get_pois_render(Context& ctx, const Args&) { return get_pois_render(ctx); }
Reply w_resolve_coordinates(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "resolve_coordinates";
  TEXT(text, "text");
  return resolve_coordinates(ctx, text);
}
// Arguments are decoded in the order written, so when both numbers are bad the page is told about
// px only.
Reply w_maproom_px_to_world(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_px_to_world";
  NUMBER(px, "px");
  NUMBER(py, "py");
  return maproom_px_to_world(ctx, px, py);
}
Reply w_toggle_map_view(Context& ctx, const Args&) { return toggle_map_view(ctx); }
Reply w_toggle_minimap_expand(Context& ctx, const Args&) { return toggle_minimap_expand(ctx); }
Reply w_minimap_is_expanded(Context& ctx, const Args&) { return minimap_is_expanded(ctx); }

// --- waypoints and trail ---
Reply w_list_waypoints(Context& ctx, const Args&) { return list_waypoints(ctx); }
Reply w_list_waypoints_px(Context& ctx, const Args&) { return list_waypoints_px(ctx); }
Reply w_add_waypoint_here(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "add_waypoint_here";
  TEXT(name, "name");
  return add_waypoint_here(ctx, name);
}
Reply w_add_waypoint_at_pixel(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "add_waypoint_at_pixel";
  NUMBER(px, "px");
  NUMBER(py, "py");
  TEXT(name, "name");
  return add_waypoint_at_pixel(ctx, px, py, name);
}
Reply w_rename_waypoint(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "rename_waypoint";
  TEXT(id, "id");
  TEXT(name, "name");
  return rename_waypoint(ctx, id, name);
}
// An absent colour is no decoding error. It goes on as an empty optional, and the body decides
// what that means for the waypoint.
Reply w_set_waypoint_color(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "set_waypoint_color";
  TEXT(id, "id");
  OPT_TEXT(color, "color");
  return set_waypoint_color(ctx, id, color);
}
Reply w_delete_waypoint(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "delete_waypoint";
  TEXT(id, "id");
  return delete_waypoint(ctx, id);
}
Reply w_nearest_waypoint(Context& ctx, const Args&) { return nearest_waypoint(ctx); }
Reply w_get_current_trail(Context& ctx, const Args&) { return get_current_trail(ctx); }
// Its row is of kind A, unlike that of the current trail, so it runs on a pool thread and can
// overlap with other commands.
Reply w_get_previous_trail(Context& ctx, const Args&) { return get_previous_trail(ctx); }
Reply w_clear_trail(Context& ctx, const Args&) { return clear_trail(ctx); }
Reply w_open_trails_folder(Context& ctx, const Args&) { return open_trails_folder(ctx); }

// --- hotkeys ---
Reply w_apply_hotkeys(Context& ctx, const Args&) { return apply_hotkeys(ctx); }
Reply w_check_hotkey_available(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "check_hotkey_available";
  TEXT(spec, "spec");
  return check_hotkey_available(ctx, spec);
}

// --- map rooms and voice ---
Reply w_maproom_state(Context& ctx, const Args&) {
  // Both seams are checked before either is called, so a context with only one of them filled does
  // not start the room thread.
  NEED(ensure_room_thread);
  NEED(room_state_snapshot);
  // Asking for the state also makes sure that the room thread runs. This comes before the
  // snapshot, so the snapshot is taken with the thread already requested.
  ctx.services.ensure_room_thread();
  // The snapshot is JSON text already and becomes the success value directly; reply_text would
  // quote it a second time.
  return ctx.services.room_state_snapshot();
}
Reply w_maproom_create(Context& ctx, const Args&) {
  NEED(maproom_create);
  // Creating and joining a room give a JSON result and go through json_text. The room commands
  // that only succeed or fail use reply_done, which answers null on success.
  return json_text(ctx.services.maproom_create());
}
Reply w_maproom_join(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_join";
  TEXT(room, "room");
  NEED(maproom_join);
  return json_text(ctx.services.maproom_join(room));
}
Reply w_maproom_leave(Context& ctx, const Args&) {
  NEED(maproom_leave);
  return reply_done(ctx.services.maproom_leave());
}
// The label may be left out; the service then gets an empty optional, not an empty string.
Reply w_maproom_add_mark(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_mark";
  OPT_TEXT(label, "label");
  NEED(maproom_add_mark);
  return reply_done(ctx.services.maproom_add_mark(label));
}
Reply w_maproom_add_mark_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_mark_px";
  NUMBER(px, "px");
  NUMBER(py, "py");
  OPT_TEXT(label, "label");
  NEED(maproom_add_mark_px);
  return reply_done(ctx.services.maproom_add_mark_px(px, py, label));
}
Reply w_maproom_add_note_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_note_px";
  NUMBER(px, "px");
  NUMBER(py, "py");
  TEXT(text, "text");
  NEED(maproom_add_note_px);
  return reply_done(ctx.services.maproom_add_note_px(px, py, text));
}
// The whole list is decoded before the service is called, so one bad point refuses the line and no
// partial line is passed on.
Reply w_maproom_add_line_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_line_px";
  POINTS(points, "points");
  NEED(maproom_add_line_px);
  return reply_done(ctx.services.maproom_add_line_px(points));
}
Reply w_maproom_remove_overlay(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_remove_overlay";
  TEXT(kind, "kind");
  TEXT(id, "id");
  NEED(maproom_remove_overlay);
  return reply_done(ctx.services.maproom_remove_overlay(kind, id));
}
Reply w_maproom_clear_overlays(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_clear_overlays";
  TEXT(kind, "kind");
  NEED(maproom_clear_overlays);
  return reply_done(ctx.services.maproom_clear_overlays(kind));
}
Reply w_maproom_set_color(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_color";
  TEXT(color, "color");
  NEED(maproom_set_color);
  return reply_done(ctx.services.maproom_set_color(color));
}
Reply w_maproom_set_profile_loaded(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_profile_loaded";
  // The key is part of the contract with the page and is written in camel case, unlike the
  // variable. The same holds for forceRefresh, graveId and pageContext; changing a key breaks the
  // callers that send it.
  TEXT(profile_id, "profileId");
  FLAG(loaded, "loaded");
  NEED(maproom_set_profile_loaded);
  return reply_done(ctx.services.maproom_set_profile_loaded(profile_id, loaded));
}
Reply w_maproom_set_allow_profiles(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_allow_profiles";
  FLAG(allow, "allow");
  NEED(maproom_set_allow_profiles);
  return reply_done(ctx.services.maproom_set_allow_profiles(allow));
}
Reply w_maproom_send_json(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_send_json";
  // Taken as text although it holds JSON: the payload is forwarded as one string and is not parsed
  // in this wrapper.
  TEXT(payload, "payload");
  NEED(maproom_send_json);
  return reply_done(ctx.services.maproom_send_json(payload));
}
Reply w_maproom_friends_presence(Context& ctx, const Args&) {
  NEED(maproom_friends_presence);
  return reply_done(ctx.services.maproom_friends_presence());
}
Reply w_voice_set_presence(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_presence";
  FLAG(active, "active");
  OPT_TEXT(range, "range");
  NEED(voice_set_presence);
  // A call without a range uses "normal", so active = true alone reaches the service as (true,
  // "normal"). voice_set_range has no such default and requires the value.
  return reply_done(ctx.services.voice_set_presence(active, range ? *range : std::string("normal")));
}
Reply w_voice_set_range(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_range";
  TEXT(range, "range");
  NEED(voice_set_range);
  return reply_done(ctx.services.voice_set_range(range));
}
Reply w_voice_set_share(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_share";
  TEXT(field, "field");
  FLAG(enabled, "enabled");
  NEED(voice_set_share);
  return reply_done(ctx.services.voice_set_share(field, enabled));
}
Reply w_voice_track_ready(Context& ctx, const Args&) {
  NEED(send_room_message);
  // The message is a fixed literal, so nothing needs encoding. The seam returns nothing, so the
  // null below says only that the message was handed over, not that it arrived.
  ctx.services.send_room_message(R"({"type":"voice_track_ready"})");
  return reply_null();
}

// --- platform ---
Reply w_kestrova_login_url(Context& ctx, const Args&) { return kestrova_login_url(ctx); }
Reply w_kestrova_auth_state(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_auth_state";
  FLAG(force, "forceRefresh");
  NEED(auth_state);
  // The seam returns a plain string, so this command has no error of its own once the seam is
  // filled; whatever went wrong has to be part of the state text. It may ask the platform, which
  // is why its row is marked for the serial lane.
  return ctx.services.auth_state(force);
}
Reply w_kestrova_exchange_code(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_exchange_code";
  TEXT(code, "code");
  return kestrova_exchange_code(ctx, code);
}
Reply w_kestrova_logout(Context& ctx, const Args&) { return kestrova_logout(ctx); }
Reply w_kestrova_dino_state(Context& ctx, const Args&) {
  NEED(platform_cached_state);
  return ctx.services.platform_cached_state();
}

// --- companion service (synchronous) ---
Reply w_vornpilot_state(Context& ctx, const Args&) {
  NEED(vornpilot_state);
  return ctx.services.vornpilot_state();
}
Reply w_vornpilot_apply(Context& ctx, const Args&) {
  NEED(vornpilot_apply);
  // The seam reports no outcome, so null means only that the call returned. Cancelling a login
  // below works the same way.
  ctx.services.vornpilot_apply();
  return reply_null();
}
Reply w_vornpilot_logout(Context& ctx, const Args&) {
  NEED(vornpilot_logout);
  return reply_done(ctx.services.vornpilot_logout());
}
Reply w_vornpilot_cancel_login(Context& ctx, const Args&) {
  NEED(vornpilot_cancel_login);
  ctx.services.vornpilot_cancel_login();
  return reply_null();
}

// --- update ---
Reply w_overlay_update_status(Context& ctx, const Args&) { return overlay_update_status(ctx); }

// ===== asynchronous =====

// The stored platform token, or the answer that ends the job without a request.
std::expected<std::string, std::string> platform_token(Context& ctx) {
  // Checked by hand because NEED returns a Reply from a wrapper, while this helper gives its
  // callers a token or the error they pass on. A missing seam and a missing token keep different
  // texts, so the page can tell "unavailable" from "not logged in".
  if (!ctx.services.load_platform_token) return std::unexpected(std::string(kUnavailable));
  std::optional<std::string> token = ctx.services.load_platform_token();
  if (!token) return std::unexpected(std::string("not logged in"));
  // The token is moved out of the local optional, which is not used again.
  return std::move(*token);
}

Reply w_friends_api(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "friends_api";
  TEXT(method, "method");
  TEXT(path, "path");
  // The body is optional, so a request without one stays distinct from a request with an empty
  // object.
  OPT_JSON(body, "body");
  NEED(friends_api_request);
  return json_text(ctx.services.friends_api_request(method, path, body));
}
Reply w_pergaminos_catalog(Context& ctx, const Args&) {
  NEED(platform_get_public);
  // Goes through the public seam with a fixed path, so it works without a stored token.
  return json_text(ctx.services.platform_get_public("/api/public/pergaminos"));
}
Reply w_pergaminos_page(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "pergaminos_page";
  TEXT(cat, "cat");
  OPT_TEXT(section, "section");
  OPT_TEXT(entry, "entry");
  OPT_TEXT(locale, "locale");
  NEED(pergaminos_query);
  // Only the locale gets a default here: a call with cat alone passes "es" and leaves section and
  // entry empty for the service to interpret.
  return json_text(ctx.services.pergaminos_query(cat, section, entry, locale ? *locale : std::string("es")));
}
Reply w_kestrova_graveyard(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_graveyard";
  FLAG(history, "history");
  // The order decides the answer: with this seam empty the page gets "unavailable" even when no
  // token is stored, and the token is not loaded at all. The two action commands below keep the
  // same order.
  NEED(fetch_graveyard);
  auto token = platform_token(ctx);
  // Ends the command before any request is made. The error is wrapped again because the helper's
  // result is a token, not an answer; returning it as it stands would send the token to the page
  // on success.
  if (!token) return std::unexpected(token.error());
  return json_text(ctx.services.fetch_graveyard(*token, history));
}
Reply w_kestrova_graveyard_action(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_graveyard_action";
  TEXT(action, "action");
  TEXT(grave_id, "graveId");
  NEED(graveyard_action);
  auto token = platform_token(ctx);
  if (!token) return std::unexpected(token.error());
  return json_text(ctx.services.graveyard_action(*token, action, grave_id));
}
Reply w_kestrova_storage_action(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_storage_action";
  TEXT(action, "action");
  TEXT(slot, "slot");
  OPT_TEXT(mode, "mode");
  NEED(storage_action);
  auto token = platform_token(ctx);
  // A missing mode does not matter at this point: it was decoded as an optional and goes to the
  // service as such, while action and slot had to be present.
  if (!token) return std::unexpected(token.error());
  return json_text(ctx.services.storage_action(*token, action, slot, mode));
}
Reply w_kestrova_refresh_storage(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_refresh_storage";
  FLAG(force, "force");
  NEED(refresh_storage);
  // The page's `force` fills the seam's `sync` parameter.
  std::optional<std::string> payload = ctx.services.refresh_storage(force);
  // The seam folds a missing token and a failed fetch into one empty result, so the text names
  // both causes.
  if (!payload) return reply_error("not logged in or fetch failed");
  return std::move(*payload);
}
Reply w_kestrova_refresh_live(Context& ctx, const Args&) {
  NEED(refresh_live);
  std::optional<std::string> payload = ctx.services.refresh_live();
  if (!payload) return reply_error("not logged in or fetch failed");
  // The payload is JSON text already, so it is moved into the answer without passing the writer.
  return std::move(*payload);
}
Reply w_kestrova_tolv_chat(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_tolv_chat";
  TEXT(message, "message");
  OPT_TEXT(page_context, "pageContext");
  NEED(tolv_chat);
  // Without a page context the service is told "overlay", so it gets a context string in either
  // case.
  return json_text(ctx.services.tolv_chat(message, page_context ? *page_context : std::string("overlay")));
}
Reply w_set_basemap_source(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "set_basemap_source";
  TEXT(source, "source");
  return set_basemap_source(ctx, source);
}
Reply w_overlay_install_update(Context& ctx, const Args&) { return overlay_install_update(ctx); }
Reply w_vornpilot_login(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_login";
  TEXT(domain, "domain");
  NEED(vornpilot_login);
  // Counted after the seam check and before the login itself, so a command that answers
  // "unavailable" adds nothing, while a login that then fails has been counted.
  telemetry::bump_feature_counter(ctx.state.features, "vornpilot_login");
  return reply_done(ctx.services.vornpilot_login(domain));
}
Reply w_vornpilot_token_login(Context& ctx, const Args&) {
  NEED(vornpilot_token_login);
  // Uses the same counter name as the login by domain, so the two ways of signing in add up to one
  // figure.
  telemetry::bump_feature_counter(ctx.state.features, "vornpilot_login");
  return reply_done(ctx.services.vornpilot_token_login());
}
// Domain and cookie are both required; if either is missing, the service is not called and nothing
// is stored through this seam.
Reply w_vornpilot_set_cookie(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_set_cookie";
  TEXT(domain, "domain");
  TEXT(cookie, "cookie");
  NEED(vornpilot_set_cookie);
  return reply_done(ctx.services.vornpilot_set_cookie(domain, cookie));
}
Reply w_vornpilot_set_token(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_set_token";
  TEXT(token, "token");
  NEED(vornpilot_set_token);
  return reply_done(ctx.services.vornpilot_set_token(token));
}
Reply w_vornpilot_overlay_map(Context& ctx, const Args&) {
  NEED(vornpilot_overlay_map);
  return json_text(ctx.services.vornpilot_overlay_map());
}
Reply w_vornpilot_cdn_asset(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_cdn_asset";
  TEXT(url, "url");
  NEED(vornpilot_cdn_asset);
  auto path = ctx.services.vornpilot_cdn_asset(url);
  if (!path) return std::unexpected(path.error());
  // This service gives a plain path, not JSON, so it has to be quoted and escaped: the path C:\a
  // is answered as "C:\\a". Going through json_text would send the page invalid JSON.
  return reply_text(*path);
}
Reply w_vornpilot_garage(Context& ctx, const Args&) {
  NEED(vornpilot_garage);
  return json_text(ctx.services.vornpilot_garage());
}
Reply w_vornpilot_garage_park(Context& ctx, const Args&) {
  NEED(garage_action);
  // Parking has a path of its own without an id, and its body names the step to carry out.
  return json_text(ctx.services.garage_action("/api/overlay/garage/park", json::Value{{"step", "start"}}));
}
// The id fills exactly one path segment: it is percent-encoded so it can neither add nor leave one.
std::string garage_path(const std::string& id, std::string_view action) {
  // For example, id "a/b" with action "sell" gives /api/overlay/garage/a%2Fb/sell; unencoded, the
  // slash would make two segments. The action is not encoded, so callers pass fixed words only.
  return "/api/overlay/garage/" + net::encode_path_segment(id) + "/" + std::string(action);
}
Reply w_vornpilot_garage_sell(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_garage_sell";
  TEXT(id, "id");
  NEED(garage_action);
  // The seam takes a body in every case, so an action without fields sends an empty object.
  return json_text(ctx.services.garage_action(garage_path(id, "sell"), json::Value::object()));
}
Reply w_vornpilot_garage_rename(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_garage_rename";
  TEXT(id, "id");
  TEXT(name, "name");
  NEED(garage_action);
  // The new name travels in the body, where the JSON writer can escape it, and only the id becomes
  // part of the path.
  return json_text(ctx.services.garage_action(garage_path(id, "rename"), json::Value{{"name", name}}));
}
Reply w_vornpilot_garage_restore(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "vornpilot_garage_restore";
  TEXT(id, "id");
  NEED(garage_action);
  return json_text(ctx.services.garage_action(garage_path(id, "restore"), json::Value::object()));
}

// Short names keep the table rows narrow enough to read as columns.
constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

// The dispatcher goes by a row's kind and flag, not by its place: get_previous_trail stands among
// the synchronous rows but is A and runs on the pool. S with false runs on the event loop, so such
// a wrapper must return quickly. S with true shares one serial lane, so a slow kestrova_auth_state
// delays an apply_hotkeys queued behind it. A rows may finish in any order.
constexpr CommandEntry kTable[] = {
    // synchronous, run inline
    {"get_settings", S, false, w_get_settings},
    {"patch_settings", S, false, w_patch_settings},
    {"get_fullscreen_mode", S, false, w_get_fullscreen_mode},
    {"submit_crash", S, false, w_submit_crash},
    {"submit_feedback", S, false, w_submit_feedback},
    {"track_feature", S, false, w_track_feature},
    {"get_current_position", S, false, w_get_current_position},
    {"get_map_info", S, false, w_get_map_info},
    {"get_basemap_paths", S, false, w_get_basemap_paths},
    {"data_status", S, false, w_data_status},
    {"fetch_data", S, false, w_fetch_data},
    {"get_pois", S, false, w_get_pois},
    {"get_pois_render", S, false, w_get_pois_render},
    {"resolve_coordinates", S, false, w_resolve_coordinates},
    {"maproom_px_to_world", S, false, w_maproom_px_to_world},
    {"toggle_map_view", S, false, w_toggle_map_view},
    {"toggle_minimap_expand", S, false, w_toggle_minimap_expand},
    {"minimap_is_expanded", S, false, w_minimap_is_expanded},
    {"list_waypoints", S, false, w_list_waypoints},
    {"list_waypoints_px", S, false, w_list_waypoints_px},
    {"add_waypoint_here", S, false, w_add_waypoint_here},
    {"add_waypoint_at_pixel", S, false, w_add_waypoint_at_pixel},
    {"rename_waypoint", S, false, w_rename_waypoint},
    {"set_waypoint_color", S, false, w_set_waypoint_color},
    {"delete_waypoint", S, false, w_delete_waypoint},
    {"nearest_waypoint", S, false, w_nearest_waypoint},
    {"get_current_trail", S, false, w_get_current_trail},
    {"get_previous_trail", A, false, w_get_previous_trail},
    {"clear_trail", S, false, w_clear_trail},
    {"open_trails_folder", S, false, w_open_trails_folder},
    {"apply_hotkeys", S, true, w_apply_hotkeys},
    {"check_hotkey_available", S, false, w_check_hotkey_available},
    {"maproom_state", S, false, w_maproom_state},
    {"maproom_create", S, false, w_maproom_create},
    {"maproom_join", S, false, w_maproom_join},
    {"maproom_leave", S, false, w_maproom_leave},
    {"maproom_add_mark", S, false, w_maproom_add_mark},
    {"maproom_add_mark_px", S, false, w_maproom_add_mark_px},
    {"maproom_add_note_px", S, false, w_maproom_add_note_px},
    {"maproom_add_line_px", S, false, w_maproom_add_line_px},
    {"maproom_remove_overlay", S, false, w_maproom_remove_overlay},
    {"maproom_clear_overlays", S, false, w_maproom_clear_overlays},
    {"maproom_set_color", S, false, w_maproom_set_color},
    {"maproom_set_profile_loaded", S, false, w_maproom_set_profile_loaded},
    {"maproom_set_allow_profiles", S, false, w_maproom_set_allow_profiles},
    {"maproom_send_json", S, false, w_maproom_send_json},
    {"maproom_friends_presence", S, false, w_maproom_friends_presence},
    {"voice_set_presence", S, false, w_voice_set_presence},
    {"voice_set_range", S, false, w_voice_set_range},
    {"voice_set_share", S, false, w_voice_set_share},
    {"voice_track_ready", S, false, w_voice_track_ready},
    {"kestrova_login_url", S, false, w_kestrova_login_url},
    {"kestrova_auth_state", S, true, w_kestrova_auth_state},
    {"kestrova_exchange_code", S, true, w_kestrova_exchange_code},
    {"kestrova_logout", S, true, w_kestrova_logout},
    {"kestrova_dino_state", S, false, w_kestrova_dino_state},
    {"vornpilot_state", S, false, w_vornpilot_state},
    {"vornpilot_apply", S, false, w_vornpilot_apply},
    {"vornpilot_logout", S, false, w_vornpilot_logout},
    {"vornpilot_cancel_login", S, false, w_vornpilot_cancel_login},
    {"overlay_update_status", S, true, w_overlay_update_status},
    // asynchronous
    {"friends_api", A, false, w_friends_api},
    {"pergaminos_catalog", A, false, w_pergaminos_catalog},
    {"pergaminos_page", A, false, w_pergaminos_page},
    {"kestrova_graveyard", A, false, w_kestrova_graveyard},
    {"kestrova_graveyard_action", A, false, w_kestrova_graveyard_action},
    {"kestrova_storage_action", A, false, w_kestrova_storage_action},
    {"kestrova_refresh_storage", A, false, w_kestrova_refresh_storage},
    {"kestrova_refresh_live", A, false, w_kestrova_refresh_live},
    {"kestrova_tolv_chat", A, false, w_kestrova_tolv_chat},
    {"set_basemap_source", A, false, w_set_basemap_source},
    {"overlay_install_update", A, false, w_overlay_install_update},
    {"vornpilot_login", A, false, w_vornpilot_login},
    {"vornpilot_token_login", A, false, w_vornpilot_token_login},
    {"vornpilot_set_cookie", A, false, w_vornpilot_set_cookie},
    {"vornpilot_set_token", A, false, w_vornpilot_set_token},
    {"vornpilot_overlay_map", A, false, w_vornpilot_overlay_map},
    {"vornpilot_cdn_asset", A, false, w_vornpilot_cdn_asset},
    {"vornpilot_garage", A, false, w_vornpilot_garage},
    {"vornpilot_garage_park", A, false, w_vornpilot_garage_park},
    {"vornpilot_garage_sell", A, false, w_vornpilot_garage_sell},
    {"vornpilot_garage_rename", A, false, w_vornpilot_garage_rename},
    {"vornpilot_garage_restore", A, false, w_vornpilot_garage_restore},
};

// Length of the shortest name in the table, get_pois. A shorter name could be added to the table
// but would not be found until this bound is lowered.
constexpr size_t kMinName = 8;
// Length of the longest names, such as maproom_set_profile_loaded. It also sizes the index array,
// so it must grow before a longer name is added.
constexpr size_t kMaxName = 26;

// Entries grouped by name length, built once.
struct ByLength {
  // Indexed directly by length, hence the extra slot: lengths 0 to 26 need 27 groups. Slots below
  // the minimum stay empty.
  std::array<std::vector<const CommandEntry*>, kMaxName + 1> groups;
  ByLength() {
    // The length is used as an index without a check, which holds only while no name exceeds
    // kMaxName. The pointers stay valid because kTable is static and constant.
    for (const CommandEntry& e : kTable) groups[e.name.size()].push_back(&e);
  }
};

const ByLength& by_length() {
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive at once. Afterwards it is only read, so lookups need no lock.
  static const ByLength index;
  return index;
}

}  // namespace

// Returns the row for an exact, case-sensitive match, or null for an unknown name, which the
// caller has to handle. The pointer refers to the static table, so it may be kept and must not be
// freed.
const CommandEntry* find_command(std::string_view name) {
  // Besides saving a search, this keeps the index below in range: a name of 27 characters would
  // read past the last group. An empty name also leaves here.
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  // Only names of equal length are compared: "get_poiz" passes the bounds, is compared with
  // get_pois alone and gives null. Groups keep the table's order, so if a name stood there twice,
  // the first row would win.
  for (const CommandEntry* e : by_length().groups[name.size()]) {
    if (e->name == name) return e;
  }
  return nullptr;
}

// Gives the rows in table order, without a copy.
std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace vo::commands
