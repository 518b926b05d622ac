/*
 * Serves the live map, the asset store and the garage commands, turning inner failures into the
 * error text a command returns. The map and the asset store live in the CompanionClient and are
 * created under made_mu by the first call that needs them; the work on them runs after the lock is
 * released. The garage functions keep nothing between calls: they build a token-bound call with
 * token_call, run the request through it and encode the answer.
 */
#include "src/vornpilot/companion_bodies.h"

#include "src/app/app_state.h"
#include "src/app/event_names.h"
#include "src/vornpilot/cdn_assets.h"
#include "src/vornpilot/garages.h"
#include "src/vornpilot/live_map.h"

namespace vo::vornpilot {

namespace {

// The overlay API with the stored token for one command: "not-logged-in" without a token.
std::expected<OverlayCall, std::string> token_call(Companion& c) {
  auto token = c.store.load_vornpilot_token();
  if (!token) return std::unexpected("not-logged-in");
  auto http = companion_http_client();
  if (!http) return std::unexpected(http.error());
  OverlayApi api = c.api(*http);
  // api and the token are captured by value because the returned call is used after this
  // function's locals are gone. Failures are reduced to their text, so callers handle one string
  // error type.
  return OverlayCall([api, token = token->token](std::string_view method, const std::string& path,
                                                 const std::optional<json::Value>& body)
                         -> std::expected<json::Value, std::string> {
    auto answer = overlay_api_request(api, method, path, token, body);
    if (!answer) return std::unexpected(answer.error().text);
    return std::move(*answer);
  });
}

}  // namespace

std::expected<std::string, std::string> vornpilot_cdn_asset(CompanionClient& client, Companion& c, const std::string& url) {
  CdnAssets* store;
  {
    // Made on first use: the shell it emits through exists only after start-up.
    std::lock_guard lock(client.made_mu);
    if (!client.assets) {
      // The progress callback keeps this pointer for as long as the store exists, so the
      // application must outlive client.assets.
      shell::Shell* shell = &c.app.shell;
      client.assets = std::make_unique<CdnAssets>(CdnAssetConfig{
          client.asset_prefix, client.local_data_dir / "cache" / "skinviewer",
          [shell](const json::Value& payload) { (void)shell->emit(std::string(events::kCdnProgress), json::write(payload)); }});
    }
    store = client.assets.get();
  }
  // Fetching outside the lock keeps a slow fetch from holding up other callers that wait for
  // made_mu.
  return store->fetch(url);
}

JsonText vornpilot_overlay_map(CompanionClient& client, Companion& c) {
  LiveMap* map;
  {
    std::lock_guard lock(client.made_mu);
    if (!client.live_map) {
      // The sources hold the Companion passed on the first call, which must therefore outlive the
      // map. Token and calibration are handed over as functions, so they are looked up when the
      // map asks for them, not frozen here.
      Companion* cp = &c;
      client.live_map = std::make_unique<LiveMap>(LiveMapSources{
          [cp] { return cp->store.load_vornpilot_token(); },
          [cp](const std::string& token) -> ApiResult<OverlayMap> {
            auto http = companion_http_client();
            if (!http) return std::unexpected(VornpilotApiError::message(http.error()));
            return fetch_overlay_map(cp->api(*http), token);
          },
          [cp] { return app::current_calibration(cp->app.state); }, &c.clock});
    }
    map = client.live_map.get();
  }
  auto view = map->overlay_map();
  if (!view) return std::unexpected(view.error());
  return write_overlay_map_view(*view);
}

JsonText vornpilot_garage(Companion& c) {
  auto call = token_call(c);
  if (!call) return std::unexpected(call.error());
  auto answer = (*call)("GET", "/api/overlay/garage", std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  return encode_garage_view_response(garage_view_from_json(*answer));
}

JsonText garage_action(Companion& c, const std::string& path, const json::Value& body) {
  auto call = token_call(c);
  if (!call) return std::unexpected(call.error());
  auto result = run_garage_command(*call, c.clock, path, body);
  if (!result) return std::unexpected(result.error());
  return json::write(*result);
}

}  // namespace vo::vornpilot
