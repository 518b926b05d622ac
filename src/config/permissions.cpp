/*
 * Decides whether a page in a given window may call a shell command and with which scope records,
 * and builds the data behind that decision. Callers enter through shell_command_admitted or
 * opener_url_admitted; both ask admit_shell_command about the configured table, and the opener
 * path then passes the returned scopes to url_in_scopes. Window labels, webview labels and
 * addresses are all compared with glob_match. Separately, build_catalogue lays out permissions by
 * manifest, and expand_permissions turns references into the same "plugin:" keys the table uses.
 * An Admission holds pointers into the table it was computed from, so that table must outlive it
 * and stay unchanged meanwhile.
 */
#include "src/config/permissions.h"

#include <algorithm>
#include <initializer_list>

#include "src/config/app_config.h"

namespace vo::config {

// Keeping only the last star is enough: the parts before it have already matched at their earliest
// position, so moving an earlier star further right could not help. For "*ab" on "aab", the first
// "a" matches, "b" fails against the second "a", the star then swallows one character and "ab"
// matches the rest.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last "*" seen.
  size_t p = 0, t = 0;
  // npos means that no star has been seen yet, so a mismatch is final. star_text is where the text
  // after the star's current run begins.
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    // The star test comes before the literal test, so that a "*" in the pattern stays a wildcard
    // even when the text has a "*" at the same place.
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing: p moves on while t stays, and the run grows only when a
      // later mismatch asks for it.
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lengthens the star's run by one character and retries the pattern just after it. This
      // branch also handles a pattern that ran out while text remains, which keeps the match
      // anchored at the end.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so an empty text matches "" and "*" but not "a".
  return p == pattern.size();
}

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Builds an object with "url" as its single member, the shape url_pattern_of reads. The single
// member matters: url_in_scopes skips such a value when the call names a program.
json::Value url_value(std::string pattern) { return json::Value{{"url", std::move(pattern)}}; }

// The context keeps its default, not remote, so these rules apply to embedded pages only. Without
// a scope_id the rule admits a call but contributes no command scope.
CommandRule local_rule(std::optional<uint64_t> scope_id = std::nullopt) {
  CommandRule r;
  r.windows = {"main", "minimap"};
  r.scope_id = scope_id;
  return r;
}

// The plugin part of a shell command key ("plugin:opener|open_url" -> "opener").
std::string_view plugin_of(std::string_view key) {
  // The caller must have checked the prefix, because remove_prefix on a shorter key is undefined.
  // A key without "|" yields everything after the prefix.
  key.remove_prefix(kPluginPrefix.size());
  return key.substr(0, key.find('|'));
}

// The page's origin is settled first, then the label. A remote rule refuses embedded pages and a
// local rule refuses remote ones, so one rule cannot cover both kinds. After that one match in
// either list is enough, and a rule with both lists empty applies to nobody.
bool rule_applies(const CommandRule& rule, const Caller& caller) {
  if (rule.context.remote) {
    if (caller.own_page || !glob_match(rule.context.url_pattern, caller.page_url)) return false;
  } else if (!caller.own_page) {
    return false;
  }
  // An empty webview label means there is none apart from the window, so it is kept from matching
  // a "*" pattern; the window list can still admit the call.
  for (const auto& w : rule.webviews)
    if (!caller.webview_label.empty() && glob_match(w, caller.webview_label)) return true;
  for (const auto& w : rule.windows)
    if (glob_match(w, caller.window_label)) return true;
  return false;
}

}  // namespace

// The command list is written out here and not computed from window_table_references, so a change
// to one has to be matched in the other. The table gets no denied entries, and check_own_commands
// stays false.
WindowCommandTable build_window_command_table() {
  struct PluginCommands {
    const char* plugin;
    std::initializer_list<const char*> commands;
  };
  // The shell commands the embedded pages of "main" and "minimap" may call.
  static const PluginCommands kAllowed[] = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
        "supports_multiple_windows", "version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"log", {"log"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show", "theme",
        "title"}},
  };

  // Each listed command starts with a single unscoped rule for both windows.
  WindowCommandTable table;
  for (const auto& pc : kAllowed)
    for (const char* cmd : pc.commands)
      table.allowed[std::string(kPluginPrefix) + pc.plugin + "|" + cmd] = {local_rule()};
  // A second rule for the same windows brings in command scope 1. Both rules apply to an embedded
  // page in "main", so admit_shell_command admits the call and collects id 1 from this one.
  table.allowed["plugin:opener|open_url"].push_back(local_rule(1));

  // Each pattern has a "/" right after the host, so a longer host name that merely begins with a
  // listed one does not match, and neither does an address that ends at the host.
  ScopeRecord sites;
  for (std::string host : {std::string(kPlatformHost), std::string("www.") + kPlatformHost, std::string(kDiscordHost),
                           std::string(kTrackerHost), std::string(kFacebookHost)})
    sites.allow.push_back(url_value("https://" + host + "/*"));
  // The id must equal the one given to local_rule above; admit_shell_command passes over an id
  // with no record here.
  table.command_scopes.emplace(1, std::move(sites));

  // url_in_scopes accepts a match from any record, so these patterns add to the site list and are
  // not narrowed by it: an https address on an unlisted host is admitted through this record.
  ScopeRecord opener;
  for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"}) opener.allow.push_back(url_value(p));
  // The key has to be the bare plugin name that plugin_of extracts, since that is how the record
  // is found.
  table.plugin_scopes.emplace("opener", std::move(opener));
  return table;
}

// Refusals are looked at first, then grants, and scopes are gathered last. Each early return after
// the own-command case leaves admitted false and scopes empty, so an unlisted key is refused by
// default.
Admission admit_shell_command(const WindowCommandTable& table, std::string_view command_key, const Caller& caller) {
  Admission out;
  // With check_own_commands set, a plain command name goes through the same lookups as a shell key
  // and needs an entry in allowed.
  if (!command_key.starts_with(kPluginPrefix) && !table.check_own_commands) {
    out.admitted = true;  // one of the program's own commands: not the table's business
    return out;
  }
  const std::string key(command_key);
  // One applying refusal ends the check, whatever the allowed rules say. A refusal for another
  // window or page kind has no effect on this caller.
  if (auto d = table.denied.find(key); d != table.denied.end())
    for (const auto& rule : d->second)
      if (rule_applies(rule, caller)) return out;

  auto a = table.allowed.find(key);
  if (a == table.allowed.end()) return out;
  // Ids are kept in rule order without repeats, so two rules sharing a scope hand its record over
  // once.
  std::vector<uint64_t> scope_ids;
  bool any = false;
  for (const auto& rule : a->second) {
    // Rules for other windows or pages must not lend their scopes to this caller, so they are
    // skipped before any id is collected.
    if (!rule_applies(rule, caller)) continue;
    any = true;
    if (rule.scope_id && std::find(scope_ids.begin(), scope_ids.end(), *rule.scope_id) == scope_ids.end())
      scope_ids.push_back(*rule.scope_id);
  }
  if (!any) return out;
  out.admitted = true;
  // The address of the map's own record is stored, not a copy. Map nodes do not move when other
  // entries are added, but erasing the entry or destroying the table leaves the pointer dangling.
  for (uint64_t id : scope_ids)
    if (auto s = table.command_scopes.find(id); s != table.command_scopes.end()) out.scopes.push_back(&s->second);
  // The prefix is tested again because a plain command can get here when check_own_commands is
  // set, and plugin_of requires the prefix.
  if (command_key.starts_with(kPluginPrefix))
    if (auto s = table.plugin_scopes.find(std::string(plugin_of(command_key))); s != table.plugin_scopes.end())
      out.scopes.push_back(&s->second);
  return out;
}

bool shell_command_admitted(std::string_view command_key, std::string_view window_label, bool own_page) {
  // Only shell command keys are answered here; the program's own commands are checked by
  // the shell's own-page rule, never by this table.
  if (!command_key.starts_with(kPluginPrefix)) return false;
  // Webview label and page address stay empty, so webview patterns are not tried. With the table
  // built above, "plugin:log|log" from "minimap" is admitted for an embedded page and refused for
  // a remote one.
  Caller caller{.window_label = window_label, .own_page = own_page};
  return admit_shell_command(app_config().permissions.table, command_key, caller).admitted;
}

namespace {

// The "url" pattern of a scope value, when it is an object holding a text under "url".
const json::Value* url_pattern_of(const json::Value& v) {
  // Values of another shape give null, which both loops in url_in_scopes treat as no pattern at
  // all. The result points into v and lives only as long as v does.
  if (!v.is_object()) return nullptr;
  auto it = v.find("url");
  if (it == v.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

// All deny values of all records are tried before the first allow value, so a denial in a later
// record beats an allowance in an earlier one. With no records, or no match, the answer is false.
bool url_in_scopes(std::span<const ScopeRecord* const> scopes, std::string_view url, bool names_program) {
  for (const ScopeRecord* s : scopes)
    for (const auto& v : s->deny)
      if (auto p = url_pattern_of(v); p && glob_match(p->get_ref<const std::string&>(), url)) return false;
  for (const ScopeRecord* s : scopes)
    for (const auto& v : s->allow) {
      auto p = url_pattern_of(v);
      if (!p) continue;
      // url_pattern_of has already shown that v is an object with "url", so a size of 1 means
      // nothing else is in it. The values made by url_value are all of this kind, so with those
      // alone a call that names a program is refused.
      if (names_program && v.size() == 1) continue;  // "url" alone: only for the default handler
      if (glob_match(p->get_ref<const std::string&>(), url)) return true;
    }
  return false;
}

bool opener_url_admitted(std::string_view url, bool names_program) {
  // "main" stands for both windows, because local_rule gives "main" and "minimap" the same rules.
  Caller caller{.window_label = "main", .own_page = true};
  Admission a = admit_shell_command(app_config().permissions.table, "plugin:opener|open_url", caller);
  // Both tests are needed: admission covers the command, and only the scopes look at the address.
  return a.admitted && url_in_scopes(a.scopes, url, names_program);
}

// ---- catalogue ----

std::string shell_command_key(std::string_view manifest_key, std::string_view command) {
  std::string_view plugin = manifest_key;
  // "core:window" with "show" gives "plugin:window|show", while "opener" is used as it stands. The
  // bare key "core" has no colon and is not shortened.
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  std::string key(kPluginPrefix);
  key.append(plugin).append("|").append(command);
  return key;
}

namespace {

// Command names use underscores and permission names hyphens: "set_temp_dir_path" becomes
// "set-temp-dir-path".
std::string hyphenated(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// Scopes, description and platforms stay absent; a caller that needs a scope adds it afterwards.
Permission make_permission(std::string id, std::vector<std::string> allow, std::vector<std::string> deny) {
  Permission p;
  p.identifier = std::move(id);
  p.allow_commands = std::move(allow);
  p.deny_commands = std::move(deny);
  return p;
}

// Commands are in underscore form, while default_members are permission names in hyphen form or
// full references with a colon. A misspelt member is not noticed while building; it surfaces as an
// error when expand_one resolves it.
struct ManifestSource {
  const char* key;
  std::initializer_list<const char*> commands;
  std::initializer_list<const char*> default_members;
};

}  // namespace

// The command lists are wider than the defaults: "core:window" defines "close", for instance, but
// its default set does not grant it.
Catalogue build_catalogue() {
  static const ManifestSource kManifests[] = {
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
        "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "shell_version", "supports_multiple_windows", "version"},
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
        "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
        "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
        "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
        "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
        "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
        "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
        "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
        "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
        "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
        "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
        "allow-scene-identifier", "allow-internal-toggle-maximize"}},
      {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"}},
      {"dialog", {"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"}},
      {"log", {"log"}, {"allow-log"}},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"process", {"exit", "restart"}, {"allow-exit", "allow-restart"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };

  Catalogue catalogue;
  for (const auto& src : kManifests) {
    Manifest m;
    // The inner braces select the vector's iterator-range constructor, because the list's
    // iterators do not convert to std::string.
    m.default_set = PermissionSet{"default", "", {src.default_members.begin(), src.default_members.end()}};
    // The naming rule: every command has one permission that allows it alone and one that
    // denies it alone.
    for (const char* cmd : src.commands) {
      // Map key and identifier are the same text, and expand_one looks permissions up by that key.
      // "open_url" yields "allow-open-url" and "deny-open-url", each holding the original
      // underscore name.
      std::string name = hyphenated(cmd);
      m.permissions.emplace("allow-" + name, make_permission("allow-" + name, {cmd}, {}));
      m.permissions.emplace("deny-" + name, make_permission("deny-" + name, {}, {cmd}));
    }
    catalogue.emplace(src.key, std::move(m));
  }

  // The five exceptions to the naming rule.
  auto& dialog = catalogue.at("dialog").permissions;
  // These are further names for the "message" command, so "dialog:allow-ask" expands to
  // "plugin:dialog|message". They are added after the loop because at() throws if the manifest
  // does not exist yet.
  for (const char* alias : {"ask", "confirm"}) {
    dialog.emplace(std::string("allow-") + alias, make_permission(std::string("allow-") + alias, {"message"}, {}));
    dialog.emplace(std::string("deny-") + alias, make_permission(std::string("deny-") + alias, {}, {"message"}));
  }
  // Having no commands is what makes expand_one treat this permission as a scope for the whole
  // plugin.
  Permission urls = make_permission("allow-default-urls", {}, {});
  // The optional must hold a vector before the loop dereferences it.
  urls.allow_scope.emplace();
  for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.allow_scope->push_back(url_value(p));
  catalogue.at("opener").permissions.emplace("allow-default-urls", std::move(urls));
  return catalogue;
}

namespace {

// Resolves one reference into out, calling itself for default sets. On an error, out keeps what
// was added before it.
std::expected<void, std::string> expand_one(const Catalogue& catalogue, std::string_view reference, Expansion& out,
                                            int depth) {
  // Stops default sets that refer to each other in a circle. The built-in catalogue stays well
  // below the limit: "core:default" is at depth 0, "core:window:default" at 1 and
  // "core:window:allow-title" at 2.
  if (depth > 8) return std::unexpected("permission reference nests too deeply: `" + std::string(reference) + "`");
  // The last colon is the separator because manifest keys may contain one:
  // "core:window:allow-show" splits into "core:window" and "allow-show".
  size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos)
    return std::unexpected("permission reference without a manifest: `" + std::string(reference) + "`");
  std::string key(reference.substr(0, colon));
  std::string_view name = reference.substr(colon + 1);
  auto m = catalogue.find(key);
  if (m == catalogue.end()) return std::unexpected("unknown permission manifest `" + key + "`");

  // "default" is reserved for the set and is tested before the permissions, so a permission of
  // that name could not be reached.
  if (name == "default") {
    if (!m->second.default_set) return std::unexpected("manifest `" + key + "` has no default set");
    for (const auto& member : m->second.default_set->members) {
      // A member without a colon belongs to the current manifest: "allow-log" in "log" becomes
      // "log:allow-log".
      std::string full = member.find(':') == std::string::npos ? key + ":" + member : member;
      if (auto r = expand_one(catalogue, full, out, depth + 1); !r) return r;
    }
    return {};
  }
  auto p = m->second.permissions.find(std::string(name));
  if (p == m->second.permissions.end())
    return std::unexpected("unknown permission `" + std::string(reference) + "`");
  const Permission& perm = p->second;
  // The results are sets, so reaching a permission twice, directly and through a default set,
  // changes nothing.
  for (const auto& c : perm.allow_commands) out.allowed.insert(shell_command_key(key, c));
  for (const auto& c : perm.deny_commands) out.denied.insert(shell_command_key(key, c));
  // Unlike the command sets, this list is appended to, so reaching the same scope permission twice
  // repeats its values.
  if (perm.allow_commands.empty() && perm.allow_scope) {
    // An empty command gives "plugin:opener|"; without the prefix and the bar, "opener" is left,
    // the same name plugin_of produces.
    std::string plugin = shell_command_key(key, "").substr(kPluginPrefix.size());
    plugin.pop_back();  // the "|"
    auto& values = out.plugin_scopes[plugin];
    values.insert(values.end(), perm.allow_scope->begin(), perm.allow_scope->end());
  }
  return {};
}

}  // namespace

// The first bad reference discards everything gathered so far, so a caller gets the full expansion
// or an error. An empty list gives an empty expansion.
std::expected<Expansion, std::string> expand_permissions(const Catalogue& catalogue,
                                                         std::span<const std::string> references) {
  Expansion out;
  for (const auto& r : references)
    if (auto ok = expand_one(catalogue, r, out, 0); !ok) return std::unexpected(ok.error());
  return out;
}

std::vector<std::string> window_table_references() {
  // "hide", "set_focus" and "show" are named singly because the window default lacks them.
  // "process:default" would also grant "exit", so only restart is listed.
  return {"core:default",     "core:window:allow-hide", "core:window:allow-set-focus", "core:window:allow-show",
          "dialog:default",   "log:default",            "opener:default",              "process:allow-restart"};
}

}  // namespace vo::config
