#include "src/kestrova/module.h"

#include <utility>

#include "src/app/event_names.h"
#include "src/base/json.h"
#include "src/commands/context.h"

namespace vo::kestrova {

namespace {

using namespace commands;

#define NEED(member) VO_NEED(PlatformService, member)

Reply kestrova_login_url(Context& ctx) {
  NEED(login_url);
  return reply_text((**login_url)());
}

// The pages' links to the platform site take its address from here, not from the login
// address: asking for that one opens a sign-in.
Reply w_kestrova_platform_base_url(Context& ctx, const Args&) {
  NEED(platform_base_url);
  return reply_text((**platform_base_url)());
}

Reply kestrova_exchange_code(Context& ctx, const std::string& code) {
  NEED(exchange_auth_code);
  JsonText auth = (**exchange_auth_code)(code);
  if (!auth) return reply_error(auth.error());
  (void)ctx.shell.emit(std::string(events::kAuthChanged), *auth);  // a failure to emit is ignored
  return *auth;
}

Reply kestrova_logout(Context& ctx) {
  NEED(platform_logout);
  Done out = (**platform_logout)();
  if (!out) return reply_error(out.error());
  json::Ordered signed_out;
  signed_out["loggedIn"] = false;
  signed_out["guildMember"] = false;
  signed_out["onKestrovaServer"] = false;
  signed_out["user"] = nullptr;
  signed_out["error"] = nullptr;
  (void)ctx.shell.emit(std::string(events::kAuthChanged), json::write(signed_out));
  return reply_null();
}

Reply w_kestrova_login_url(Context& ctx, const Args&) { return kestrova_login_url(ctx); }
Reply w_kestrova_auth_state(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_auth_state";
  VO_FLAG(force, "forceRefresh");
  NEED(auth_state);
  return (**auth_state)(force);
}
Reply w_kestrova_exchange_code(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_exchange_code";
  VO_TEXT(code, "code");
  return kestrova_exchange_code(ctx, code);
}
Reply w_kestrova_logout(Context& ctx, const Args&) { return kestrova_logout(ctx); }
Reply w_kestrova_dino_state(Context& ctx, const Args&) {
  NEED(platform_cached_state);
  return (**platform_cached_state)();
}
// The stored platform token, or the answer that ends the job without a request.
std::expected<std::string, std::string> platform_token(Context& ctx) {
  NEED(load_platform_token);
  std::optional<std::string> token = (**load_platform_token)();
  if (!token) return std::unexpected(std::string("not logged in"));
  return std::move(*token);
}
Reply w_pergaminos_catalog(Context& ctx, const Args&) {
  NEED(platform_get_public);
  return json_text((**platform_get_public)("/api/public/pergaminos"));
}
Reply w_pergaminos_page(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "pergaminos_page";
  VO_TEXT(cat, "cat");
  VO_OPT_TEXT(section, "section");
  VO_OPT_TEXT(entry, "entry");
  VO_OPT_TEXT(locale, "locale");
  NEED(pergaminos_query);
  return json_text((**pergaminos_query)(cat, section, entry, locale ? *locale : std::string("es")));
}
Reply w_kestrova_graveyard(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_graveyard";
  VO_FLAG(history, "history");
  NEED(fetch_graveyard);
  auto token = platform_token(ctx);
  if (!token) return std::unexpected(token.error());
  return json_text((**fetch_graveyard)(*token, history));
}
Reply w_kestrova_graveyard_action(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_graveyard_action";
  VO_TEXT(action, "action");
  VO_TEXT(grave_id, "graveId");
  NEED(graveyard_action);
  auto token = platform_token(ctx);
  if (!token) return std::unexpected(token.error());
  return json_text((**graveyard_action)(*token, action, grave_id));
}
Reply w_kestrova_storage_action(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_storage_action";
  VO_TEXT(action, "action");
  VO_TEXT(slot, "slot");
  VO_OPT_TEXT(mode, "mode");
  NEED(storage_action);
  auto token = platform_token(ctx);
  if (!token) return std::unexpected(token.error());
  return json_text((**storage_action)(*token, action, slot, mode));
}
Reply w_kestrova_refresh_storage(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_refresh_storage";
  VO_FLAG(force, "force");
  NEED(refresh_storage);
  std::optional<std::string> payload = (**refresh_storage)(force);
  if (!payload) return reply_error("not logged in or fetch failed");
  (void)ctx.shell.emit(std::string(events::kKestrovaStorage), *payload);  // every fresh copy is announced
  return std::move(*payload);
}
Reply w_kestrova_refresh_live(Context& ctx, const Args&) {
  NEED(refresh_live);
  std::optional<std::string> payload = (**refresh_live)();
  if (!payload) return reply_error("not logged in or fetch failed");
  return std::move(*payload);
}
Reply w_kestrova_tolv_chat(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "kestrova_tolv_chat";
  VO_TEXT(message, "message");
  VO_OPT_TEXT(page_context, "pageContext");
  NEED(tolv_chat);
  return json_text((**tolv_chat)(message, page_context ? *page_context : std::string("overlay")));
}

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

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

std::span<const commands::CommandEntry> command_entries() { return kEntries; }

commands::Module module(std::shared_ptr<PlatformService> service) {
  commands::Module m;
  m.name = "kestrova";
  m.commands = kEntries;
  if (service) m.services.provide(std::move(service));
  return m;
}

}  // namespace vo::kestrova
