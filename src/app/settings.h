#pragma once
// The settings document: its defaults, the deep merge, loading and saving, the hotkey
// bindings shared with the sibling overlay program, and the migration of outdated bindings.
#include <expected>
#include <filesystem>
#include <string>

#include "src/platform/env.h"
#include "src/base/json.h"

namespace vo::app {

// Where the settings live.
struct SettingsFiles {
  std::filesystem::path settings;        // settings.json in the roaming folder
  std::filesystem::path shared_hotkeys;  // hotkeys.json of the sibling program
};
SettingsFiles settings_files(const platform::Environment& env);

// The largest settings.json (and shared hotkeys.json) read or written, in bytes: a bigger one
// is refused whole, as is a patch that would make the document bigger.
inline constexpr size_t kMaxSettingsBytes = size_t{4} << 20;

// The complete default document, built afresh at every call.
json::Value default_settings();

// Objects merge member by member; anything else in the overlay replaces the base whole
// (arrays included). Keys only in the base stay. Both inputs stay unchanged.
json::Value merge_json(const json::Value& base, const json::Value& overlay);

// Replaces the outdated default bindings of `hotkeys` (when it is an object) by their
// successors; returns whether any binding changed.
bool migrate_hotkeys(json::Value& hotkeys);

// Loads the document as the program starts: settings.json laid over the defaults, the shared
// bindings over the default bindings, migrations applied; writes the shared file when it is
// missing or a migration applied, and settings.json when a migration applied. Never fails.
// A stored file that cannot be read (not a regular file, too big, no access) counts as
// missing; a settings.json that is there but does not load whole is kept beside as
// "settings.json.bad-{local date and time}" (once per damaged content) before anything can
// replace it.
json::Value load_settings(const SettingsFiles& files);

// Writes the bindings to the shared hotkeys file; a failure is logged and not returned.
void save_shared_hotkeys(const SettingsFiles& files, const json::Value& bindings);

// Writes the shared hotkeys file (when the document has `hotkeys`), then settings.json,
// whose result is returned. A document whose file would exceed kMaxSettingsBytes is refused
// and nothing is written.
std::expected<void, std::string> save_settings(const SettingsFiles& files, const json::Value& document);

}  // namespace vo::app
