/*
 * Checks which shell commands a page may call and which addresses it may open. The catalogue
 * describes permissions per plugin, expand_permissions turns references to them into call keys and
 * scopes, and the window command table must hold exactly what its own references expand to.
 * admit_shell_command looks a key up in such a table by window and page and returns pointers to
 * the scopes that apply; url_in_scopes matches an address against scopes. Cases the program's
 * table has no rules for, such as remote pages and denials, run on a table built by hand.
 */
#include "src/config/permissions.h"

#include <gtest/gtest.h>

#include "src/config/app_config.h"

namespace vo::config {
namespace {

// A std::map iterates in ascending key order, so the result can be compared directly with the
// contents of a sorted set.
std::vector<std::string> keys_of(const std::map<std::string, std::vector<CommandRule>>& m) {
  std::vector<std::string> out;
  for (const auto& [k, _] : m) out.push_back(k);
  return out;
}

// Keeps the order of the entries, so comparing two results also compares their order. An entry
// without a "url" text makes the access throw and fails the test.
std::vector<std::string> urls_of(const std::vector<json::Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.at("url").get<std::string>());
  return out;
}

// ---- the window command table and its drawing from the catalogue ----

TEST(WindowCommandTable, ExpansionOfTheReferencesIsExactlyTheTable) {
  // The table and the expansion are two separate statements of the same thing. Adding a permission
  // reference without the matching table rule, or the reverse, fails the comparison below.
  const WindowCommandTable table = build_window_command_table();
  const Catalogue catalogue = build_catalogue();
  auto refs = window_table_references();
  auto ex = expand_permissions(catalogue, refs);
  ASSERT_TRUE(ex) << ex.error();

  // Both sides are in ascending order, so this compares the sets of keys; the rules behind each
  // key are checked further down.
  EXPECT_EQ(std::vector<std::string>(ex->allowed.begin(), ex->allowed.end()), keys_of(table.allowed));
  EXPECT_EQ(table.allowed.size(), 102u);
  EXPECT_TRUE(ex->denied.empty());
  EXPECT_TRUE(table.denied.empty());
  // With this flag off, the table leaves the program's own commands alone; AdmitShellCommand below
  // shows get_settings passing through it.
  EXPECT_FALSE(table.check_own_commands);

  // Counts rules and not keys: 102 keys with one rule each, plus a second rule for open_url, make
  // 103.
  size_t rules = 0;
  for (const auto& [key, list] : table.allowed) {
    rules += list.size();
    for (const auto& r : list) {
      EXPECT_FALSE(r.context.remote) << key;
      EXPECT_EQ(r.windows, (std::vector<std::string>{"main", "minimap"})) << key;
      EXPECT_TRUE(r.webviews.empty()) << key;
      // open_url is the one key whose rules may carry a scope of their own; its two rules are
      // checked after the loop.
      if (key != "plugin:opener|open_url") {
        EXPECT_FALSE(r.scope_id) << key;
      }
    }
  }
  EXPECT_EQ(rules, 103u);
  const auto& open_url = table.allowed.at("plugin:opener|open_url");
  ASSERT_EQ(open_url.size(), 2u);
  EXPECT_FALSE(open_url[0].scope_id);
  // The id is the key into command_scopes: 1 leads to the list of sites read below with at(1).
  EXPECT_EQ(open_url[1].scope_id, std::optional<uint64_t>(1));

  // The plugin-wide opener scope is what "allow-default-urls" gives.
  ASSERT_EQ(ex->plugin_scopes.size(), 1u);
  ASSERT_EQ(table.plugin_scopes.size(), 1u);
  EXPECT_EQ(urls_of(ex->plugin_scopes.at("opener")), urls_of(table.plugin_scopes.at("opener").allow));
  EXPECT_EQ(urls_of(table.plugin_scopes.at("opener").allow),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  ASSERT_EQ(table.command_scopes.size(), 1u);
  const auto sites = urls_of(table.command_scopes.at(1).allow);
  ASSERT_EQ(sites.size(), 5u);
  EXPECT_EQ(sites[0], std::string("https://") + kPlatformHost + "/*");
  EXPECT_EQ(sites[1], std::string("https://www.") + kPlatformHost + "/*");
  for (const auto& s : sites) EXPECT_TRUE(glob_match("https://*", s)) << s;
}

TEST(Catalogue, SizesAndNamingRule) {
  const Catalogue c = build_catalogue();
  ASSERT_EQ(c.size(), 16u);
  std::vector<std::string> keys;
  for (const auto& [k, _] : c) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview", "core:window",
                                            "deep-link", "dialog", "log", "opener", "process", "updater"}));
  size_t permissions = 0, by_rule = 0, default_sets = 0;
  std::set<std::string> commands;
  for (const auto& [key, m] : c) {
    ASSERT_TRUE(m.default_set) << key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    ++default_sets;
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema);
    for (const auto& [name, p] : m.permissions) {
      ++permissions;
      EXPECT_EQ(p.identifier, name);
      EXPECT_FALSE(p.description || p.deny_scope || p.platforms);
      EXPECT_EQ(p.version, 0u);
      // A permission normally fills one of the two lists, so the one with entries is taken. If
      // both are empty the size check below skips it.
      const auto& cmds = p.allow_commands.empty() ? p.deny_commands : p.allow_commands;
      if (cmds.size() == 1) {
        // The naming rule: the command's underscores become hyphens and the prefix says which list
        // it is in. A command set_focus gives allow-set-focus and deny-set-focus.
        std::string hy = cmds[0];
        std::replace(hy.begin(), hy.end(), '_', '-');
        const std::string expected = (p.allow_commands.empty() ? "deny-" : "allow-") + hy;
        if (name == expected) {
          ++by_rule;
          EXPECT_TRUE(p.allow_commands.empty() != p.deny_commands.empty());
          // The plugin's key is part of the entry because different plugins can have a command of
          // the same name, as menu, tray and image all have "new".
          if (!p.allow_commands.empty()) commands.insert(key + "|" + cmds[0]);
        }
      }
    }
  }
  EXPECT_EQ(permissions, 365u);
  // 180 commands with an allow and a deny permission each make 360. The 5 that remain of the 365
  // do not follow the rule; the next test looks at some of them.
  EXPECT_EQ(by_rule, 360u);
  EXPECT_EQ(commands.size(), 180u);
  EXPECT_EQ(default_sets, 16u);
  // "core" has a default set but no permissions of its own; those are in the core: entries.
  EXPECT_TRUE(c.at("core").permissions.empty());
}

TEST(Catalogue, Exceptions) {
  const Catalogue c = build_catalogue();
  const auto& dialog = c.at("dialog").permissions;
  EXPECT_EQ(dialog.size(), 10u);
  // The name and the command differ here: allow-ask and deny-confirm both act on "message". That
  // is why expanding dialog:allow-ask must not yield plugin:dialog|ask.
  EXPECT_EQ(dialog.at("allow-ask").allow_commands, std::vector<std::string>{"message"});
  EXPECT_EQ(dialog.at("deny-confirm").deny_commands, std::vector<std::string>{"message"});
  const Permission& urls = c.at("opener").permissions.at("allow-default-urls");
  // This permission admits no command and only contributes addresses, so referring to it alone
  // opens a scope without making any call possible.
  EXPECT_TRUE(urls.allow_commands.empty() && urls.deny_commands.empty());
  ASSERT_TRUE(urls.allow_scope);
  EXPECT_EQ(urls_of(*urls.allow_scope), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(Catalogue, OrderOfPermissionsAndDefaultMembers) {
  const Catalogue c = build_catalogue();
  std::vector<std::string> app;
  for (const auto& [name, _] : c.at("core:app").permissions) app.push_back(name);
  // Gives a name's position in iteration order, or the size of the list if the name is not there.
  auto pos = [&](const std::string& n) { return std::find(app.begin(), app.end(), n) - app.begin(); };
  EXPECT_LT(pos("allow-set-dock-visibility"), pos("allow-shell-version"));
  EXPECT_LT(pos("allow-shell-version"), pos("allow-supports-multiple-windows"));
  EXPECT_LT(pos("allow-version"), pos("deny-app-hide"));  // every allow- before every deny-
  // Members keep the order they were given and are not sorted: allow-new stands before
  // allow-from-bytes.
  const auto& image = c.at("core:image").default_set->members;
  EXPECT_EQ(image.front(), "allow-new");
  EXPECT_EQ(image[1], "allow-from-bytes");
}

// What one list of references must expand to. The count of allowed keys is exact, while the two
// key lists are samples of what must and must not be among them; opener_scope says whether the
// opener plugin gets a scope.
struct ExpansionCase {
  std::vector<std::string> refs;
  size_t allowed;
  std::vector<std::string> must_allow;
  std::vector<std::string> must_not_allow;
  bool opener_scope;
};

TEST(Catalogue, ExpansionCases) {
  const Catalogue c = build_catalogue();
  // The counts change whenever a default set gains or loses a member. opener:allow-default-urls
  // shows a scope with no command at all, and core:default reaches 92 commands across several
  // plugins, among them window, image, menu and tray.
  const std::vector<ExpansionCase> cases = {
      {{"core:default"}, 92, {"plugin:window|is_visible", "plugin:image|new", "plugin:menu|new", "plugin:tray|new"},
       {"plugin:window|show", "plugin:app|app_hide"}, false},
      {{"dialog:allow-ask"}, 1, {"plugin:dialog|message"}, {"plugin:dialog|ask"}, false},
      {{"opener:allow-default-urls"}, 0, {}, {}, true},
      {{"opener:default"}, 2, {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"},
       {"plugin:opener|open_path"}, true},
      {{"process:default"}, 2, {"plugin:process|exit", "plugin:process|restart"}, {}, false},
      {{"core:webview:default"}, 4, {"plugin:webview|internal_toggle_devtools"}, {"plugin:webview|print"}, false},
      {{"core:window:default"}, 28, {"plugin:window|scene_identifier"}, {"plugin:window|show"}, false},
      {{"deep-link:default"}, 1, {"plugin:deep-link|get_current"}, {"plugin:deep-link|register"}, false},
  };
  for (const auto& tc : cases) {
    auto ex = expand_permissions(c, tc.refs);
    ASSERT_TRUE(ex) << ex.error();
    EXPECT_EQ(ex->allowed.size(), tc.allowed) << tc.refs[0];
    for (const auto& k : tc.must_allow) EXPECT_TRUE(ex->allowed.contains(k)) << tc.refs[0] << " " << k;
    for (const auto& k : tc.must_not_allow) EXPECT_FALSE(ex->allowed.contains(k)) << tc.refs[0] << " " << k;
    EXPECT_EQ(ex->plugin_scopes.contains("opener"), tc.opener_scope) << tc.refs[0];
  }
  auto deny = expand_permissions(c, std::vector<std::string>{"core:window:deny-close"});
  ASSERT_TRUE(deny);
  // A deny reference fills the denied set. The call key drops the "core:" part of the reference:
  // core:window:deny-close becomes plugin:window|close.
  EXPECT_EQ(deny->denied, std::set<std::string>{"plugin:window|close"});
}

TEST(Catalogue, UnknownReferencesAreErrors) {
  const Catalogue c = build_catalogue();
  // Three ways to miss: an unknown plugin key, an unknown permission of a known plugin, and a text
  // without a colon. Each must give an error and not an empty expansion, which would hide a
  // misspelt reference.
  for (std::string ref : {"core:nope:default", "dialog:allow-nothing", "nocolon"}) {
    auto ex = expand_permissions(c, std::vector<std::string>{ref});
    EXPECT_FALSE(ex) << ref;
  }
}

// ---- the check of page calls ----

struct CallCase {
  // One call as the check sees it: the command key, the label of the calling window and whether
  // the page is the program's own.
  const char* key;
  const char* window;
  bool own_page;
  bool admitted;
};

class ShellCommandCheck : public ::testing::TestWithParam<CallCase> {};

TEST_P(ShellCommandCheck, AdmitsOrRefuses) {
  const CallCase& c = GetParam();
  EXPECT_EQ(shell_command_admitted(c.key, c.window, c.own_page), c.admitted)
      << c.key << " from " << c.window << (c.own_page ? " (own page)" : " (remote)");
}

// Three things must all fit: the key, the window label and the page. Labels are compared whole and
// by case, so "Main", "main2" and the empty label are refused; keys too, so a trailing space is
// enough to miss. The right window does not help once it shows a remote page, as the log row
// shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellCommandCheck,
    ::testing::Values(
        CallCase{"plugin:event|listen", "main", true, true}, CallCase{"plugin:event|listen", "minimap", true, true},
        CallCase{"plugin:event|listen", "vornpilot-login", true, false},
        CallCase{"plugin:event|listen", "vornpilot-login", false, false},
        CallCase{"plugin:log|log", "main", false, false},  // main navigated to a remote page
        CallCase{"plugin:event|emit", "Main", true, false}, CallCase{"plugin:event|emit", "main2", true, false},
        CallCase{"plugin:event|emit", "", true, false},
        CallCase{"plugin:window|show", "main", true, true}, CallCase{"plugin:window|hide", "minimap", true, true},
        CallCase{"plugin:window|set_focus", "main", true, true},
        CallCase{"plugin:window|close", "main", true, false},
        CallCase{"plugin:window|set_size", "main", true, false},
        CallCase{"plugin:window|set_position", "main", true, false},
        CallCase{"plugin:window|set_always_on_top", "minimap", true, false},
        CallCase{"plugin:window|set_ignore_cursor_events", "minimap", true, false},
        CallCase{"plugin:window|start_dragging", "main", true, false},
        CallCase{"plugin:process|restart", "main", true, true}, CallCase{"plugin:process|exit", "main", true, false},
        CallCase{"plugin:opener|reveal_item_in_dir", "main", true, true},
        CallCase{"plugin:opener|open_path", "main", true, false},
        CallCase{"plugin:opener|open_url", "main", true, true},
        CallCase{"plugin:opener|open_url", "vornpilot-login", false, false},
        CallCase{"plugin:deep-link|get_current", "main", true, false},
        CallCase{"plugin:deep-link|register", "main", true, false},
        CallCase{"plugin:updater|check", "main", true, false},
        CallCase{"plugin:updater|download_and_install", "minimap", true, false},
        CallCase{"plugin:dialog|message", "main", true, true}, CallCase{"plugin:dialog|ask", "main", true, false},
        CallCase{"plugin:app|version", "main", true, true}, CallCase{"plugin:app|app_hide", "main", true, false},
        CallCase{"plugin:webview|internal_toggle_devtools", "main", true, true},
        CallCase{"plugin:webview|webview_close", "main", true, false},
        CallCase{"plugin:core:window|show", "main", true, false},  // manifest keys are not call keys
        CallCase{"plugin:window|show ", "main", true, false},
        // Not a shell command key: never admitted by this table.
        CallCase{"get_settings", "main", true, false}));

TEST(AdmitShellCommand, OwnCommandsAreNotTheTablesBusiness) {
  const auto table = build_window_command_table();
  // This window is in none of the table's rules, and the call is still admitted, without scopes.
  // It differs from shell_command_admitted, which answers false for the same key.
  Admission a = admit_shell_command(table, "get_settings", Caller{.window_label = "vornpilot-login"});
  EXPECT_TRUE(a.admitted);
  EXPECT_TRUE(a.scopes.empty());
}

TEST(AdmitShellCommand, OpenUrlReceivesCommandScopeThenPluginScope) {
  const auto table = build_window_command_table();
  Admission a = admit_shell_command(table, "plugin:opener|open_url", Caller{.window_label = "minimap", .own_page = true});
  ASSERT_TRUE(a.admitted);
  ASSERT_EQ(a.scopes.size(), 2u);
  // The scopes are pointers into the table, so the table has to outlive the admission. The
  // command's own scope comes first and the plugin-wide one second.
  EXPECT_EQ(a.scopes[0], &table.command_scopes.at(1));
  EXPECT_EQ(a.scopes[1], &table.plugin_scopes.at("opener"));
  Admission reveal =
      admit_shell_command(table, "plugin:opener|reveal_item_in_dir", Caller{.window_label = "main", .own_page = true});
  ASSERT_TRUE(reveal.admitted);
  // Its rule names no scope of its own, so only the plugin-wide scope is handed over. The log
  // plugin has neither, and the list stays empty although the call is admitted.
  EXPECT_EQ(reveal.scopes, std::vector<const ScopeRecord*>{&table.plugin_scopes.at("opener")});
  Admission log = admit_shell_command(table, "plugin:log|log", Caller{.window_label = "main", .own_page = true});
  EXPECT_TRUE(log.admitted && log.scopes.empty());
}

TEST(AdmitShellCommand, RemoteRulesAndDenialsWhereATableHasThem) {
  WindowCommandTable t;
  CommandRule remote;
  // Makes this a rule for remote pages: it applies only when the page's address fits the pattern.
  // With the window pattern below, "login-1" on allowed.example is admitted and the same window on
  // other.example is not.
  remote.context = RuleContext{true, "https://allowed.example/*"};
  remote.windows = {"login*"};
  t.allowed["plugin:event|listen"] = {remote};
  CommandRule any_local;
  any_local.windows = {"*"};
  t.allowed["plugin:log|log"] = {any_local};
  // The same rule is put into both lists, so the last check of this test shows that a denial wins
  // over a permission.
  t.denied["plugin:log|log"] = {any_local};
  EXPECT_TRUE(admit_shell_command(t, "plugin:event|listen",
                                  Caller{.window_label = "login-1", .page_url = "https://allowed.example/x"})
                  .admitted);
  EXPECT_FALSE(admit_shell_command(t, "plugin:event|listen",
                                   Caller{.window_label = "login-1", .page_url = "https://other.example/x"})
                   .admitted);
  // Window and address both fit the remote rule, but the page is marked as the program's own, and
  // a remote rule does not cover those.
  EXPECT_FALSE(admit_shell_command(t, "plugin:event|listen",
                                   Caller{.window_label = "login-1", .own_page = true,
                                          .page_url = "https://allowed.example/x"})
                   .admitted);
  EXPECT_FALSE(admit_shell_command(t, "plugin:log|log", Caller{.window_label = "main", .own_page = true}).admitted);
}

struct UrlCase {
  const char* url;
  bool admitted;
};

class OpenerAddress : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenerAddress, AdmitsOnlyMailtoTelHttpHttps) {
  EXPECT_EQ(opener_url_admitted(GetParam().url), GetParam().admitted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenerAddress,
    ::testing::Values(UrlCase{"https://kestrova.gg/discord/login?next=%2Fauth", true},
                      UrlCase{"https://any.host.example/a/b/c?d=e#f", true}, UrlCase{"https://", true},
                      UrlCase{"http://127.0.0.1:8080/", true}, UrlCase{"mailto:someone@example.com", true},
                      UrlCase{"tel:+34123456789", true}, UrlCase{"file:///etc/passwd", false},
                      UrlCase{"ftp://example.com/x", false}, UrlCase{"HTTPS://example.com/", false},
                      UrlCase{"javascript:alert(1)", false}, UrlCase{"vaelmorcorvan-map://auth?code=x", false},
                      UrlCase{" https://example.com/", false}, UrlCase{"/home/user/file", false},
                      UrlCase{"", false}, UrlCase{"-https://x", false}, UrlCase{"httpsx://x", false}));

TEST(OpenerAddress, ANamedProgramIsNeverAdmittedByUrlOnlyScopes) {
  EXPECT_FALSE(opener_url_admitted("https://example.com/", true));
}

TEST(OpenerAddress, DenyListOverridesAllowList) {
  ScopeRecord s;
  s.allow.push_back(json::Value{{"url", "https://*"}});
  s.deny.push_back(json::Value{{"url", "https://bad.example/*"}});
  // The list holds pointers, so the record must stay alive while it is used.
  std::vector<const ScopeRecord*> scopes{&s};
  EXPECT_TRUE(url_in_scopes(scopes, "https://good.example/"));
  EXPECT_FALSE(url_in_scopes(scopes, "https://bad.example/x"));
  // With no scopes at all nothing is admitted; an empty list does not mean unrestricted.
  EXPECT_FALSE(url_in_scopes({}, "https://good.example/"));
}

struct GlobCase {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Glob, WholeTextCaseSensitiveStarCrossesSlashes) {
  // A star stands for any run of characters, also none, and the rest must match exactly up to the
  // end. In "a*b*c" against "aXXbYYc" the stars take XX and YY; one more letter at the end, as in
  // "aXXbYYcd", breaks the match. Two stars in a row act like one.
  const std::vector<GlobCase> cases = {
      {"main", "main", true},         {"main", "Main", false},         {"main", "main2", false},
      {"main", "mai", false},         {"*", "", true},                 {"*", "a/b/c", true},
      {"https://*", "https://a/b", true}, {"https://*", "http://a", false}, {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcd", false},   {"*.gg/*", "x.gg/y/z", true},    {"**", "abc", true},
      {"a*", "a", true},              {"*a", "ba", true},              {"*a", "ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace vo::config
