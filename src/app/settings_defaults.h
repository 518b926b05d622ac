#pragma once
// The one table of the settings' default values that code reads as well as writes: the
// default document (settings.cpp) is built from it, and the typed getters of the settings
// view (settings_view.h) fall back to it when a stored value is missing or of the wrong kind.
#include <cstdint>
#include <string_view>

namespace vo::app::defaults {

// poll
inline constexpr int64_t kClipboardPollMs = 400;
inline constexpr int64_t kMinClipboardPollMs = 100;  // a shorter stored value is raised to this
inline constexpr int64_t kGameRectMs = 1000;
inline constexpr int64_t kTopmostMs = 2000;
// minimap
inline constexpr bool kMinimapVisible = true;
inline constexpr bool kMinimapRequireGame = true;
inline constexpr std::string_view kMinimapCorner = "top-left";
inline constexpr double kMinimapSizePx = 260;
inline constexpr double kMinimapMarginPx = 16;
inline constexpr double kMinimapOpacity = 0.85;
inline constexpr double kMinimapRadiusM = 600;
inline constexpr bool kMinimapClickThrough = true;
inline constexpr bool kMinimapClickToExpand = true;
// trail
inline constexpr bool kTrailEnabled = true;
inline constexpr double kTrailBreakAfterMinutes = 15;
inline constexpr double kTrailBreakAfterMetres = 200;
inline constexpr double kTrailMinNodeDistanceM = 5;
// kestrova (the community platform)
inline constexpr bool kKestrovaDinoEnabled = true;
inline constexpr bool kKestrovaUseMapPosition = true;
inline constexpr bool kKestrovaShowOverlayPanel = true;
inline constexpr bool kKestrovaShowQuestsPanel = false;
inline constexpr double kKestrovaPollIntervalS = 3;
inline constexpr double kKestrovaMinPollIntervalS = 3;   // a shorter stored value is raised to this
inline constexpr double kKestrovaMaxPollIntervalS = 60;  // a longer one is cut to this
// vornpilot (the companion service)
inline constexpr bool kVornpilotEnabled = false;
inline constexpr std::string_view kVornpilotAuthMode = "legacy";
inline constexpr std::string_view kVornpilotDomain = "";
inline constexpr double kVornpilotPollIntervalS = 10;
inline constexpr double kVornpilotMinPollIntervalS = 5;  // a shorter stored value is raised to this
inline constexpr bool kVornpilotUseMapPosition = false;
inline constexpr bool kVornpilotMapPrefUserSet = false;
inline constexpr bool kVornpilotShowOverlayPanel = true;
inline constexpr bool kVornpilotShowQuestsPanel = false;
// voice
inline constexpr std::string_view kPttKey = "F8";
inline constexpr std::string_view kVoiceRange = "normal";
// the rest
inline constexpr std::string_view kNumberFormat = "auto";
inline constexpr std::string_view kLanguage = "es";
inline constexpr std::string_view kBasemap = "quarlen";
inline constexpr bool kTelemetryEnabled = false;

}  // namespace vo::app::defaults
