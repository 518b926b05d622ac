#pragma once
// The names of the events between the host and the pages, in one place: every emitter and
// listener of the host uses these, and a test compares them with what the pages listen to.
#include <array>
#include <string_view>

namespace vo::events {

// --- the overlay core ---
inline constexpr std::string_view kPositionUpdate = "position://update";
inline constexpr std::string_view kTrailChanged = "trail://changed";
inline constexpr std::string_view kSettingsChanged = "settings://changed";
inline constexpr std::string_view kWaypointsChanged = "waypoints://changed";
inline constexpr std::string_view kHotkeyFailed = "hotkey://failed";
inline constexpr std::string_view kMinimapExpanded = "minimap://expanded";
inline constexpr std::string_view kFullmapShow = "fullmap://show";
// Raised by the minimap page once it has started.
inline constexpr std::string_view kMinimapReady = "minimap://ready";
// Raised by the shell itself for links of the program's scheme.
inline constexpr std::string_view kDeepLinkNewUrl = "deep-link://new-url";
// --- map data ---
inline constexpr std::string_view kFetchProgress = "fetch://progress";
inline constexpr std::string_view kFetchFinished = "fetch://finished";
// --- map rooms and voice ---
inline constexpr std::string_view kMaproomState = "maproom://state";
inline constexpr std::string_view kVoiceState = "voice://state";
inline constexpr std::string_view kVoiceShareDenied = "voice://share_denied";
inline constexpr std::string_view kVoicePtt = "voice://ptt";
inline constexpr std::string_view kFriendsWs = "friends://ws";
// --- the community platform ---
inline constexpr std::string_view kAuthChanged = "auth://changed";
inline constexpr std::string_view kKestrovaStorage = "kestrova://storage";
// --- the character panel and the companion service ---
inline constexpr std::string_view kDinoUpdate = "dino://update";
inline constexpr std::string_view kDinoLoginOk = "dino://login-ok";
inline constexpr std::string_view kDinoLoginFailed = "dino://login-failed";
inline constexpr std::string_view kDinoAuthExpired = "dino://auth-expired";
inline constexpr std::string_view kCdnProgress = "cdn://progress";

inline constexpr std::array kAll = {
    kPositionUpdate,  kTrailChanged,    kSettingsChanged,  kWaypointsChanged, kHotkeyFailed,
    kMinimapExpanded, kFullmapShow,     kMinimapReady,     kDeepLinkNewUrl,   kFetchProgress,
    kFetchFinished,   kMaproomState,    kVoiceState,       kVoiceShareDenied, kVoicePtt,
    kFriendsWs,       kAuthChanged,     kKestrovaStorage,  kDinoUpdate,       kDinoLoginOk,
    kDinoLoginFailed, kDinoAuthExpired, kCdnProgress,
};

}  // namespace vo::events
