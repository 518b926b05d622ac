#pragma once
// The services that command bodies call in other subsystems, as named seams. Start-up fills
// each member once the subsystem behind it is built; a command whose seam is empty answers
// "unavailable" (and does nothing else), so no result is ever made up here.
//
// Results that are records of another subsystem (room state, account state, the companion
// service's views, the update status) cross the seam already written as JSON text, in the
// key order their subsystem gives them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/hotkey_spec.h"
#include "src/base/json.h"
#include "src/commands/args.h"
#include "src/commands/reply.h"
#include "src/telemetry/crash_records.h"

namespace vo::commands {

enum class BasemapVariant { Light, Dark };

struct CommandServices {
  // --- application services (subsystem 1) ---
  // Turns frontend error reports into crash records (quotas, scrubbing, fingerprint).
  telemetry::CrashRecorder* crash_recorder = nullptr;
  // The update check: `UpdateStatus` as JSON (failures go into its `error`). May wait for
  // the network for several seconds.
  std::function<std::string()> update_status;
  // Downloads, verifies and swaps in the new version, then ends the process; returns only
  // with an error text.
  std::function<Done()> install_update;

  // --- minimap and hotkeys (subsystem 2) ---
  std::function<void()> toggle_map_view;
  std::function<bool()> toggle_minimap_expand;  // the new expanded flag
  std::function<bool()> minimap_is_expanded;
  // Restarts the hotkey registration thread; returns once it reported ready (or gave up).
  std::function<void()> apply_hotkeys;
  // Registers the combination under a probe identifier and releases it at once: true when
  // it could be registered now.
  std::function<bool(const core::HotkeyCombo& combo)> probe_hotkey;

  // --- map data (subsystem 5) ---
  // One download run of imagery and point data; its outcome reaches pages through events.
  std::function<void(bool force)> fetch_all;
  // Downloads the vornmaps light or dark image (announced on "fetch://progress").
  std::function<Done(BasemapVariant variant)> download_basemap;

  // --- map rooms and voice (subsystem 6) ---
  std::function<void()> ensure_room_thread;
  std::function<void(const std::string& message_json)> send_room_message;
  std::function<std::string()> room_state_snapshot;  // MaproomState
  std::function<JsonText()> maproom_create;
  std::function<JsonText(const std::string& room)> maproom_join;
  std::function<Done()> maproom_leave;
  std::function<Done(const std::optional<std::string>& label)> maproom_add_mark;
  std::function<Done(double px, double py, const std::optional<std::string>& label)> maproom_add_mark_px;
  std::function<Done(double px, double py, const std::string& text)> maproom_add_note_px;
  std::function<Done(const std::vector<MapPoint>& points)> maproom_add_line_px;
  std::function<Done(const std::string& kind, const std::string& id)> maproom_remove_overlay;
  std::function<Done(const std::string& kind)> maproom_clear_overlays;
  std::function<Done(const std::string& color)> maproom_set_color;
  std::function<Done(const std::string& profile_id, bool loaded)> maproom_set_profile_loaded;
  std::function<Done(bool allow)> maproom_set_allow_profiles;
  std::function<Done(const std::string& payload)> maproom_send_json;
  std::function<Done()> maproom_friends_presence;
  std::function<Done(bool active, const std::string& range)> voice_set_presence;
  std::function<Done(const std::string& range)> voice_set_range;
  std::function<Done(const std::string& field, bool enabled)> voice_set_share;
  std::function<JsonText(const std::string& method, const std::string& path, const std::optional<json::Value>& body)>
      friends_api_request;

  // --- community platform (subsystem 7) ---
  std::function<std::string()> platform_base_url;      // scheme and host, no trailing "/"
  std::function<std::string(bool force)> auth_state;   // AuthState; may ask the platform
  std::function<JsonText(const std::string& code)> exchange_auth_code;  // AuthState
  std::function<Done()> platform_logout;
  std::function<std::string()> platform_cached_state;  // PlatformDinoState
  std::function<std::optional<std::string>()> load_platform_token;
  std::function<JsonText(const std::string& token, bool history)> fetch_graveyard;
  std::function<JsonText(const std::string& token, const std::string& action, const std::string& grave_id)>
      graveyard_action;
  std::function<JsonText(const std::string& token, const std::string& action, const std::string& slot,
                         const std::optional<std::string>& mode)>
      storage_action;
  // None when no token is stored or the fetch failed.
  std::function<std::optional<std::string>(bool sync)> refresh_storage;  // StoragePayload
  std::function<std::optional<std::string>()> refresh_live;             // LiveDinoPayload (full fetch)
  std::function<JsonText(const std::string& message, const std::string& page_context)> tolv_chat;
  std::function<JsonText(const std::string& path)> platform_get_public;
  std::function<JsonText(const std::string& cat, const std::optional<std::string>& section,
                         const std::optional<std::string>& entry, const std::string& locale)>
      pergaminos_query;

  // --- companion service (subsystem 8) ---
  std::function<std::string()> vornpilot_state;  // VornpilotStatus
  std::function<void()> vornpilot_apply;
  std::function<Done()> vornpilot_logout;
  std::function<void()> vornpilot_cancel_login;
  std::function<Done(const std::string& domain)> vornpilot_login;
  std::function<Done()> vornpilot_token_login;
  std::function<Done(const std::string& domain, const std::string& cookie)> vornpilot_set_cookie;
  std::function<Done(const std::string& token)> vornpilot_set_token;
  std::function<JsonText()> vornpilot_overlay_map;  // OverlayMapView
  // The local path of the stored asset (plain text, not JSON).
  std::function<std::expected<std::string, std::string>(const std::string& url)> vornpilot_cdn_asset;
  std::function<JsonText()> vornpilot_garage;       // GarageView
  std::function<JsonText(const std::string& path, const json::Value& body)> garage_action;
  // Emits the last character panel again (part of the state snapshot); may stay empty.
  std::function<void()> resend_last_dino_update;
};

}  // namespace vo::commands
