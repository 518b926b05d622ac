#pragma once
// Typed reading of the settings document: one getter per value that code reads, each with
// its default from settings_defaults.h. A boolean counts only as a JSON boolean, a number
// only as a JSON number, a text only as a JSON text; anything else takes the default.
//
// And the settings-change subscription: parts that follow a setting (the tray follows the
// language) subscribe to the state's `settings_changed` instead of being called by the patch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calibration.h"
#include "core/coords.h"
#include "src/base/json.h"

namespace vo::app {

class SettingsView {
 public:
  // `doc` must outlive the view (read it under the settings lock, or from a copy).
  explicit SettingsView(const json::Value& doc) : doc_(doc) {}

  // `group.key` when present (nullptr otherwise).
  const json::Value* member(std::string_view group, std::string_view key) const;
  bool flag(std::string_view group, std::string_view key, bool fallback) const;
  double number(std::string_view group, std::string_view key, double fallback) const;
  // Whole milliseconds: negative values 0, values beyond 64 bits the largest.
  uint64_t millis(std::string_view group, std::string_view key, uint64_t fallback) const;

  // `language` as text, or none when it is not a JSON text.
  std::optional<std::string> language() const;
  // `number_format` "us" or "eu" exactly, else Auto.
  core::NumberStyle number_style() const;
  // `poll.clipboard_ms` cut to whole milliseconds (negatives 0, saturating), at least 100.
  std::chrono::milliseconds clipboard_poll() const;
  uint64_t game_rect_ms() const;
  uint64_t topmost_ms() const;
  // `map.basemap` (a missing or non-text value is Quarlen).
  core::MapSource basemap() const;

 private:
  const json::Value& doc_;
};

// One accepted patch: the document before and after it.
struct SettingsChange {
  const json::Value& before;
  const json::Value& after;
};

// Whether the language text changed (two values that are not text count as equal).
bool language_changed(const SettingsChange& change);

class SettingsSubscriptions {
 public:
  using Listener = std::function<void(const SettingsChange& change)>;
  void subscribe(Listener listener);
  // Calls every listener in subscription order. Called with no lock of the state held.
  void notify(const SettingsChange& change) const;

 private:
  mutable std::mutex mu_;
  std::vector<Listener> listeners_;
};

}  // namespace vo::app
