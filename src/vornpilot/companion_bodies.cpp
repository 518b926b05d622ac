#include "src/vornpilot/companion_bodies.h"

#include "src/app/app_state.h"
#include "src/app/event_names.h"
#include "src/vornpilot/cdn_assets.h"
#include "src/vornpilot/cookie_sign_in.h"
#include "src/vornpilot/garages.h"
#include "src/vornpilot/live_map.h"

namespace vo::vornpilot {

namespace {

const std::unexpected<std::string> kUnavailable("unavailable");

// The overlay API with the stored token for one command: "not-logged-in" without a token.
std::expected<OverlayCall, std::string> token_call(Companion& c) {
  auto token = c.store.load_vornpilot_token();
  if (!token) return std::unexpected("not-logged-in");
  auto http = companion_http_client();
  if (!http) return std::unexpected(http.error());
  OverlayApi api = c.api(*http);
  return OverlayCall([api, token = token->token](std::string_view method, const std::string& path,
                                                 const std::optional<json::Value>& body)
                         -> std::expected<json::Value, std::string> {
    auto answer = overlay_api_request(api, method, path, token, body);
    if (!answer) return std::unexpected(answer.error().text);
    return std::move(*answer);
  });
}

}  // namespace

void add_companion_bodies(CompanionService& s, const std::shared_ptr<CompanionClient>& client) {
  s.vornpilot_login = [client](const std::string& domain) -> Done {
    Companion* c = client->live.load();
    if (!c) return kUnavailable;
    return vornpilot_login(*c, domain);
  };
  s.vornpilot_set_cookie = [client](const std::string& domain, const std::string& cookie) -> Done {
    Companion* c = client->live.load();
    if (!c) return kUnavailable;
    return vornpilot_set_cookie(*c, domain, cookie);
  };

  const std::string prefix = companion_api_base_url() + "/cdn/skinviewer/";
  s.vornpilot_asset_prefix = [prefix] { return prefix; };

  // Made on first use: the shell they emit through exists only after start-up.
  auto assets = std::make_shared<std::unique_ptr<CdnAssets>>();
  auto assets_mu = std::make_shared<std::mutex>();
  s.vornpilot_cdn_asset = [client, prefix, assets, assets_mu](const std::string& url)
      -> std::expected<std::string, std::string> {
    Companion* c = client->live.load();
    if (!c) return kUnavailable;
    CdnAssets* store;
    {
      std::lock_guard lock(*assets_mu);
      if (!*assets) {
        shell::Shell* shell = &c->app.shell;
        *assets = std::make_unique<CdnAssets>(CdnAssetConfig{
            prefix, client->local_data_dir / "cache" / "skinviewer",
            [shell](const json::Value& payload) { (void)shell->emit(std::string(events::kCdnProgress), json::write(payload)); }});
      }
      store = assets->get();
    }
    return store->fetch(url);
  };

  auto live_map = std::make_shared<std::unique_ptr<LiveMap>>();
  auto live_mu = std::make_shared<std::mutex>();
  s.vornpilot_overlay_map = [client, live_map, live_mu]() -> JsonText {
    Companion* c = client->live.load();
    if (!c) return kUnavailable;
    LiveMap* map;
    {
      std::lock_guard lock(*live_mu);
      if (!*live_map) {
        *live_map = std::make_unique<LiveMap>(LiveMapSources{
            [c] { return c->store.load_vornpilot_token(); },
            [c](const std::string& token) -> ApiResult<OverlayMap> {
              auto http = companion_http_client();
              if (!http) return std::unexpected(VornpilotApiError::message(http.error()));
              return fetch_overlay_map(c->api(*http), token);
            },
            [c] { return app::current_calibration(c->app.state); }, &c->clock});
      }
      map = live_map->get();
    }
    auto view = map->overlay_map();
    if (!view) return std::unexpected(view.error());
    return write_overlay_map_view(*view);
  };

  s.vornpilot_garage = [client]() -> JsonText {
    Companion* c = client->live.load();
    if (!c) return kUnavailable;
    auto call = token_call(*c);
    if (!call) return std::unexpected(call.error());
    auto answer = (*call)("GET", "/api/overlay/garage", std::nullopt);
    if (!answer) return std::unexpected(answer.error());
    return encode_garage_view_response(garage_view_from_json(*answer));
  };
  s.garage_action = [client](const std::string& path, const json::Value& body) -> JsonText {
    Companion* c = client->live.load();
    if (!c) return kUnavailable;
    auto call = token_call(*c);
    if (!call) return std::unexpected(call.error());
    auto result = run_garage_command(*call, c->clock, path, body);
    if (!result) return std::unexpected(result.error());
    return json::write(*result);
  };
}

}  // namespace vo::vornpilot
