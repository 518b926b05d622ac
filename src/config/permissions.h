#pragma once
// Which of the window shell's own commands a page may call, and with which scopes.
//
// Two tables travel in the permission record:
//  - the window command table: shell command key ("plugin:NAME|cmd") -> rules naming the
//    windows whose embedded pages may call it, plus the scope records that admitted calls
//    receive. The shell checks every page call under a "plugin:" key against it.
//  - the permission catalogue: every permission that the shell's plugins define, one
//    manifest per plugin. The table is exactly what a fixed list of permission references
//    expands to over the catalogue (`window_table_references`, `expand_permissions`).
//
// The program's own commands (called by plain name) are not subject to the table.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"

namespace vo::config {

// ---- glob patterns over window labels and addresses ----
// "*" matches any run of characters, "/" included; everything else matches itself,
// case-sensitively; the pattern must cover the whole text.
bool glob_match(std::string_view pattern, std::string_view text);

// ---- window command table ----

// An allow list and a deny list of scope values (JSON values; here always {"url": glob}).
struct ScopeRecord {
  std::vector<json::Value> allow;
  std::vector<json::Value> deny;
};

// Which pages a rule is for: the embedded frontend's own pages, or remote pages whose
// address matches `url_pattern`.
struct RuleContext {
  bool remote = false;
  std::string url_pattern;   // for remote rules only
};

// One grant of one command.
struct CommandRule {
  RuleContext context;
  std::vector<std::string> windows;    // glob patterns over window labels
  std::vector<std::string> webviews;   // glob patterns over webview labels
  std::optional<uint64_t> scope_id;    // an entry of `command_scopes`
};

struct WindowCommandTable {
  std::map<std::string, std::vector<CommandRule>> allowed;   // key -> non-empty rule list
  std::map<std::string, std::vector<CommandRule>> denied;    // refusals that override `allowed`
  std::map<uint64_t, ScopeRecord> command_scopes;
  std::map<std::string, ScopeRecord> plugin_scopes;          // plugin name -> record for all its commands
  bool check_own_commands = false;
};

// Host names of the five sites of command scope 1 (built-in settings).
inline constexpr const char* kPlatformHost = "kestrova.gg";
inline constexpr const char* kDiscordHost = "discord.com";
inline constexpr const char* kTrackerHost = "vaelmortracker.com";
inline constexpr const char* kFacebookHost = "www.facebook.com";

WindowCommandTable build_window_command_table();

// The calling page, as the shell sees it.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;   // empty when the shell has none apart from the window
  bool own_page = false;            // a page of the embedded frontend
  std::string_view page_url;        // the page's address, for remote rules
};

// The outcome of the check for one call.
struct Admission {
  bool admitted = false;
  // When admitted: the command scope of each applying rule that names one (each once),
  // then the plugin-wide scope of the command's plugin, if any.
  std::vector<const ScopeRecord*> scopes;
};

// Checks a call under a shell command key. A key that does not begin with "plugin:" is
// one of the program's own commands: with `check_own_commands` false the table plays no
// part and the answer is "admitted" with no scopes.
Admission admit_shell_command(const WindowCommandTable& table, std::string_view command_key, const Caller& caller);

// The check against the built-in table, by the calling window's label and whether the
// caller is the program's own embedded page (a remote page is never admitted). Only shell
// command keys are answered: any other key gives false, since the program's own commands
// are the shell's own-page check, not this table's.
bool shell_command_admitted(std::string_view command_key, std::string_view window_label, bool own_page);

// Whether `url` lies inside the scope records an admitted opener call received: refused when
// a deny value's "url" pattern matches, admitted when an allow value's does. A value that
// holds "url" alone admits only calls that name no particular program to open with.
bool url_in_scopes(std::span<const ScopeRecord* const> scopes, std::string_view url, bool names_program = false);

// The opener's check of the built-in table: may the embedded page of "main" or "minimap"
// open `url` through "plugin:opener|open_url" (every mailto, tel, http and https address)?
bool opener_url_admitted(std::string_view url, bool names_program = false);

// ---- permission catalogue ----

// Members without a colon name a permission of the same manifest; members with a colon are
// full identifiers ("core:window:default").
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;   // in the order given
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::string> description;
  std::optional<std::vector<json::Value>> allow_scope;
  std::optional<std::vector<json::Value>> deny_scope;
  std::optional<std::vector<uint8_t>> platforms;
  uint64_t version = 0;               // 0: absent
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::optional<json::Value> global_scope_schema;
  std::map<std::string, Permission> permissions;      // ordered byte by byte
  std::map<std::string, PermissionSet> permission_sets;
};

// Manifest key ("core:window", "opener", ...) -> manifest, ordered byte by byte.
using Catalogue = std::map<std::string, Manifest>;

Catalogue build_catalogue();

// "plugin:", the manifest key without a leading "core:", "|", the command.
std::string shell_command_key(std::string_view manifest_key, std::string_view command);

// What a list of permission references grants: shell command keys allowed and denied, and
// the scope values that permissions without commands give to their whole plugin.
struct Expansion {
  std::set<std::string> allowed;
  std::set<std::string> denied;
  std::map<std::string, std::vector<json::Value>> plugin_scopes;  // plugin name -> allowed values
};

// Expands references ("core:default", "core:window:allow-show", "opener:default") over the
// catalogue. An unknown manifest or permission is an error naming it.
std::expected<Expansion, std::string> expand_permissions(const Catalogue& catalogue,
                                                         std::span<const std::string> references);

// The references from which the window command table is drawn.
std::vector<std::string> window_table_references();

struct PermissionRecord {
  WindowCommandTable table;
  Catalogue catalogue;
};

}  // namespace vo::config
