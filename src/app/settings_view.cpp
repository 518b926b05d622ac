#include "src/app/settings_view.h"

#include <algorithm>
#include <limits>

#include "src/app/settings_defaults.h"

namespace vo::app {

const json::Value* SettingsView::member(std::string_view group, std::string_view key) const {
  if (!doc_.is_object()) return nullptr;
  auto g = doc_.find(group);
  if (g == doc_.end() || !g->is_object()) return nullptr;
  auto k = g->find(key);
  return k == g->end() ? nullptr : &*k;
}

bool SettingsView::flag(std::string_view group, std::string_view key, bool fallback) const {
  const json::Value* v = member(group, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

double SettingsView::number(std::string_view group, std::string_view key, double fallback) const {
  const json::Value* v = member(group, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

uint64_t SettingsView::millis(std::string_view group, std::string_view key, uint64_t fallback) const {
  const json::Value* v = member(group, key);
  if (!v || !v->is_number()) return fallback;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    return i < 0 ? 0 : static_cast<uint64_t>(i);
  }
  double d = v->get<double>();
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

std::optional<std::string> SettingsView::language() const {
  if (!doc_.is_object()) return std::nullopt;
  auto it = doc_.find("language");
  if (it == doc_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

core::NumberStyle SettingsView::number_style() const {
  if (!doc_.is_object()) return core::NumberStyle::Auto;
  auto format = doc_.find("number_format");
  if (format == doc_.end() || !format->is_string()) return core::NumberStyle::Auto;
  return core::number_style_from_setting(format->get_ref<const std::string&>());
}

std::chrono::milliseconds SettingsView::clipboard_poll() const {
  const std::chrono::milliseconds floor(defaults::kMinClipboardPollMs);
  const json::Value* v = member("poll", "clipboard_ms");
  if (!v || !v->is_number()) return std::chrono::milliseconds(defaults::kClipboardPollMs);
  constexpr int64_t kMax = std::numeric_limits<std::chrono::milliseconds::rep>::max();
  int64_t ms = 0;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    ms = u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
  } else if (v->is_number_integer()) {
    ms = std::max<int64_t>(0, v->get<int64_t>());
  } else {
    double d = v->get<double>();
    if (!(d > 0)) ms = 0;                                // negative (and NaN) as 0
    else if (d >= 9223372036854775807.0) ms = kMax;     // saturate
    else ms = static_cast<int64_t>(d);                   // fraction cut
  }
  return std::max(std::chrono::milliseconds(ms), floor);
}

uint64_t SettingsView::game_rect_ms() const {
  return millis("poll", "game_rect_ms", static_cast<uint64_t>(defaults::kGameRectMs));
}
uint64_t SettingsView::topmost_ms() const {
  return millis("poll", "topmost_ms", static_cast<uint64_t>(defaults::kTopmostMs));
}

core::MapSource SettingsView::basemap() const {
  const json::Value* v = member("map", "basemap");
  return v && v->is_string() ? core::parse_map_source(v->get_ref<const std::string&>()) : core::MapSource::Quarlen;
}

bool language_changed(const SettingsChange& change) {
  return SettingsView(change.before).language() != SettingsView(change.after).language();
}

void SettingsSubscriptions::subscribe(Listener listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(listener));
}

void SettingsSubscriptions::notify(const SettingsChange& change) const {
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mu_);
    copy = listeners_;
  }
  for (const Listener& l : copy) l(change);
}

}  // namespace vo::app
