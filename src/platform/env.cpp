/*
 * Finds base folders by trying candidates in a fixed order and returning the first that counts, or
 * none. The helpers differ in what they accept: var takes whatever is set, xdg_var insists on an
 * absolute path, and under_home builds the last resort from the home folder. Nothing is cached or
 * checked on disk, so a returned folder need not exist.
 */
#include "src/platform/env.h"

namespace vo::platform {

namespace fs = std::filesystem;

namespace {

// An empty value still ends the search: with APPDATA set to "", known_folder returns an empty path
// and USERPROFILE is not consulted.
std::optional<fs::path> var(const Environment& env, std::string_view name) {
  if (auto v = env.get(name)) return fs::path(*v);
  return std::nullopt;
}

// XDG base variables count only when they hold an absolute path.
std::optional<fs::path> xdg_var(const Environment& env, std::string_view name) {
  if (auto v = env.get(name); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
  return std::nullopt;
}

std::optional<fs::path> under_home(const Environment& env, const char* a, const char* b = nullptr) {
  auto home = env.home_dir();
  // An empty home would otherwise turn into a relative path such as ".config".
  if (!home || home->empty()) return std::nullopt;
  fs::path p = *home / a;
  if (b) p /= b;
  return p;
}

}  // namespace

std::optional<fs::path> xdg_data_home(const Environment& env) {
  if (auto p = xdg_var(env, "XDG_DATA_HOME")) return p;
  return under_home(env, ".local", "share");
}

std::optional<fs::path> xdg_config_home(const Environment& env) {
  if (auto p = xdg_var(env, "XDG_CONFIG_HOME")) return p;
  return under_home(env, ".config");
}

std::optional<fs::path> known_folder(const Environment& env, KnownFolder folder) {
  switch (folder) {
    case KnownFolder::RoamingData:
      if (auto p = var(env, "APPDATA")) return p;
      if (auto p = var(env, "USERPROFILE")) return p;
      return xdg_config_home(env);
    case KnownFolder::LocalData:
      if (auto p = var(env, "LOCALAPPDATA")) return p;
      if (auto p = var(env, "USERPROFILE")) return p;
      return xdg_data_home(env);
    case KnownFolder::Profile:
      if (auto p = var(env, "USERPROFILE")) return p;
      if (auto h = env.home_dir(); h && !h->empty()) return h;
      return std::nullopt;
    case KnownFolder::Temp:
      if (auto p = var(env, "TEMP")) return p;
      if (auto p = var(env, "TMP")) return p;
      // Unlike TEMP and TMP, an empty TMPDIR is passed over.
      if (auto p = env.get("TMPDIR"); p && !p->empty()) return fs::path(*p);
      return env.system_temp_dir();
  }
  return std::nullopt;
}

}  // namespace vo::platform
