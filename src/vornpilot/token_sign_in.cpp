#include "src/vornpilot/token_sign_in.h"

#include <chrono>

#include <fmt/format.h>

#include "core/text.h"
#include "src/app/deep_links.h"
#include "src/app/event_names.h"
#include "src/app/settings_patch.h"
#include "src/app/settings_view.h"
#include "src/base/log.h"
#include "src/net/url.h"
#include "src/vornpilot/login_window.h"
#include "src/vornpilot/session.h"

namespace vo::vornpilot {
namespace {

using Kind = VornpilotApiError::Kind;

struct QueryValues {
  std::optional<std::string> steam_id;
  std::optional<std::string> token;
};

// Later pairs win; keys compare byte for byte.
QueryValues read_query(std::string_view query) {
  QueryValues out;
  for (auto& [key, value] : net::form_decode_pairs(query)) {
    if (key == "sid") out.steam_id = value;
    else if (key == "token") out.token = value;
  }
  return out;
}

void switch_to_token_mode(Companion& c) {
  (void)app::patch_settings(c.app.state, c.app.shell, json::Value{{"vornpilot", {{"enabled", true}, {"auth_mode", "token"}}}});
}

// The success steps both ways share after the token was stored.
void signed_in(Companion& c) {
  switch_to_token_mode(c);
  emit_login_event(c, events::kDinoLoginOk, c.config.api_base_url);
  vornpilot_apply(c);
}

// The stored token when `next` would replace it with another account's.
std::optional<OverlayToken> replaced_account(Companion& c, const SteamRedirect& next) {
  auto stored = c.store.load_vornpilot_token();
  if (!stored || stored->token == next.token) return std::nullopt;
  return stored;
}

// A new token that replaces another account's is worth a line: any page can open a token link.
void note_account_switch(Companion& c, const SteamRedirect& next) {
  auto stored = replaced_account(c, next);
  if (!stored) return;
  VO_WARN(kTarget, "vornpilot sign-in replaces the signed-in account (steam id \"{}\" -> \"{}\")", stored->steam_id,
          next.steam_id);
}

// Asks the user before a link puts another account in place of the signed-in one; the
// question names the Steam ids only.
bool replacement_agreed(Companion& c, const SteamRedirect& next) {
  auto stored = replaced_account(c, next);
  if (!stored) return true;
  bool en = app::read_settings(c.app.state, &app::SettingsView::english);
  auto id = [en](const std::string& steam_id) { return steam_id.empty() ? std::string(en ? "unknown" : "desconocido") : steam_id; };
  std::string text =
      en ? fmt::format("A link wants to replace the signed-in VornPilot account (Steam {}) with another one (Steam {}). "
                       "Replace it?",
                       id(stored->steam_id), id(next.steam_id))
         : fmt::format("Un enlace quiere sustituir la cuenta de VornPilot conectada (Steam {}) por otra (Steam {}). "
                       "¿Sustituirla?",
                       id(stored->steam_id), id(next.steam_id));
  return c.app.shell.ask_yes_no("VornPilot", text);
}

// Steps 1 to 4 of a token given as text: cleaned, read and checked with the service; the
// Steam id is taken from the answer when the text gave none.
std::expected<SteamRedirect, std::string> checked_token(Companion& c, std::string_view text) {
  auto pair = token_from_text(text);
  if (!pair) return std::unexpected(pair.error());
  auto http = companion_http_client();
  if (!http) return std::unexpected(http.error());
  auto me = fetch_overlay_me(c.api(*http), pair->token);
  if (me) {
    if (pair->steam_id.empty()) pair->steam_id = me->steam_id.value_or("");
  } else if (me.error().kind == Kind::Unauthorized) {
    return std::unexpected("invalid-token");
  } else if (me.error().kind == Kind::Message) {
    return std::unexpected(me.error().text);
  }
  return pair;
}

bool token_sign_in_waiting(const Companion& c) { return c.login_pending.load() && c.token_sign_in.load(); }

}  // namespace

std::expected<void, std::string> vornpilot_token_login(Companion& c) {
  shell::Shell& shell = c.app.shell;
  std::string label(kLoginLabel);
  if (shell.has_window(label)) {
    (void)shell.focus(label);
    return {};
  }
  std::string url = c.config.api_base_url + std::string(kSteamSignInPath);
  if (auto parsed = net::parse_url(url); !parsed) return std::unexpected(fmt::format("URL: {}", parsed.error()));
  c.set_slot(std::nullopt);
  if (auto made = shell.create_window(login_window_spec(url, "VornPilot — Steam")); !made)
    return std::unexpected(made.error());
  Companion* cp = &c;
  shell.set_navigation_hook(label, [cp](const std::string& to) { return on_login_navigation(*cp, to); });
  c.token_sign_in.store(true);
  c.login_pending.store(true);
  // The window's close and destruction reach on_login_window_event through the module.
  if (!c.start_thread("vornpilot-steam-login", [cp] { steam_login_watch(*cp); }))
    VO_WARN(kTarget, "unable to create the steam sign-in watcher thread");
  return {};
}

shell::Navigation on_login_navigation(Companion& c, const std::string& url) {
  auto parsed = net::parse_url(url);
  if (!parsed || parsed->scheme != "vorn-overlay") return shell::Navigation::Allow;
  QueryValues values = read_query(parsed->query);
  if (values.steam_id && values.token && core::header_safe(*values.token))
    c.set_slot(SteamRedirect{*values.steam_id, *values.token});
  return shell::Navigation::Deny;
}

void steam_login_watch(Companion& c) {
  auto http = companion_http_client();
  if (!http) return;
  OverlayApi api = c.api(*http);
  for (int look = 0; look < kWatcherLooks; ++look) {
    c.clock.sleep_for(std::chrono::milliseconds(500));
    if (!login_still_waiting(c)) return;
    std::optional<SteamRedirect> pair = c.take_slot();
    if (!pair) continue;
    auto me = fetch_overlay_me(api, pair->token);
    if (!me && me.error().kind == Kind::Message) {
      VO_WARN(kTarget, "overlay token validation failed: {}", me.error().text);
      c.set_slot(std::move(pair));
      continue;
    }
    if (!me && me.error().kind == Kind::Unauthorized) {
      conclude_login(c);
      emit_login_event(c, events::kDinoLoginFailed, "invalid-token");
      return;
    }
    // Accepted (a character, or none yet). A token that cannot be kept ends the sign-in: the
    // program would otherwise claim a sign-in that the next start no longer knows.
    note_account_switch(c, *pair);
    auto saved = c.store.save_vornpilot_token({pair->token, pair->steam_id});
    conclude_login(c);
    if (!saved) {
      VO_WARN(kTarget, "saving overlay token failed: {}", saved.error());
      emit_login_event(c, events::kDinoLoginFailed, "store-failed");
      return;
    }
    signed_in(c);
    return;
  }
  give_up_login(c);
}

std::expected<SteamRedirect, std::string> token_from_text(std::string_view text) {
  std::string_view cleaned = core::trim_white_space(text);
  while (!cleaned.empty() && cleaned.front() == '"') cleaned.remove_prefix(1);
  while (!cleaned.empty() && cleaned.back() == '"') cleaned.remove_suffix(1);
  cleaned = core::trim_white_space(cleaned);
  if (cleaned.empty()) return std::unexpected("invalid-token");
  if (cleaned.find("token=") == std::string_view::npos) {
    if (!core::header_safe(cleaned)) return std::unexpected("invalid-token");
    return SteamRedirect{"", std::string(cleaned)};
  }
  auto url = net::parse_url(cleaned);
  if (!url) return std::unexpected("invalid-token");
  QueryValues values = read_query(url->query);
  if (!values.token || !core::header_safe(*values.token)) return std::unexpected("invalid-token");
  return SteamRedirect{values.steam_id.value_or(""), *values.token};
}

std::expected<void, std::string> vornpilot_set_token(Companion& c, const std::string& text) {
  auto pair = checked_token(c, text);
  if (!pair) return std::unexpected(pair.error());
  note_account_switch(c, *pair);
  if (auto saved = c.store.save_vornpilot_token({pair->token, pair->steam_id}); !saved)
    return std::unexpected(saved.error());
  signed_in(c);
  return {};
}

std::expected<void, std::string> vornpilot_token_link(Companion& c, const std::string& link) {
  const std::string not_pending(app::kSignInNotPending);
  if (!token_sign_in_waiting(c)) return std::unexpected(not_pending);
  auto pair = checked_token(c, link);
  if (!pair) return std::unexpected(pair.error());
  if (!replacement_agreed(c, *pair)) return std::unexpected("replace-declined");
  // Taken only now: of two links racing for one sign-in, one concludes it; a sign-in that
  // ended while the question was open takes none.
  if (!token_sign_in_waiting(c) || !c.login_pending.exchange(false)) return std::unexpected(not_pending);
  conclude_login(c);
  note_account_switch(c, *pair);
  if (auto saved = c.store.save_vornpilot_token({pair->token, pair->steam_id}); !saved) {
    emit_login_event(c, events::kDinoLoginFailed, "store-failed");
    return std::unexpected(saved.error());
  }
  signed_in(c);
  return {};
}

}  // namespace vo::vornpilot
