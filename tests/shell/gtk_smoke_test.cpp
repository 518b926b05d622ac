// The desktop shell under a real display (the test runner provides Xvfb): the configured
// main window, the minimap's flags, the tray, the windows' X11 ids, and the bridge's
// admission checks from a page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "src/base/json.h"
#include "src/shell/config_link.h"
#include "src/shell/gtk/gtk_shell.h"
#include "tests/shell/shell_support.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {

// Everything is set up before run(), which then holds this thread in the main loop. A second
// thread injects the probe script into both pages until each has sent a "report" command, then
// calls exit(0), and the expectations are checked once run() has returned and that thread is
// joined.
TEST(GtkShell, MainWindowMinimapTrayAndBridge) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  auto made = vo::shell::make_gtk_shell();
  if (!made) GTEST_SKIP() << made.error();
  auto& shell = **made;

  // The process id in the name keeps two runs on one machine apart. in.txt lies inside the
  // VaelmorCorvanOverlay folder and out.txt beside it, so the page's two fetches test both sides
  // of the asset boundary: 200 for the first, 403 for the second.
  auto data = std::filesystem::temp_directory_path() / ("vo_gtk_" + std::to_string(getpid()));
  std::filesystem::create_directories(data / "VaelmorCorvanOverlay");
  std::ofstream(data / "VaelmorCorvanOverlay" / "in.txt") << "inside";
  std::ofstream(data / "out.txt") << "outside";
  shell.set_local_data_dir(data.string());

  auto windows = vo::shell::cfg::configured_windows();
  ASSERT_EQ(windows.size(), 1u);
  const auto& spec = windows[0];
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.width, 1200);
  EXPECT_EQ(spec.min_width, 900);
  ASSERT_TRUE(shell.create_window(spec));
  ASSERT_TRUE(shell.create_window(vo::test::minimap_spec()));
  ASSERT_TRUE(shell.set_ignore_cursor_events("minimap", true));
  ASSERT_TRUE(shell.create_tray({"main", "Vaelmor Corvan Overlay", "", {{"show", "Mostrar ventana"}, {"quit", "Salir"}}}));

  // Guards reports, which the invoke handler fills while the driver thread polls its size.
  std::mutex mu;
  std::map<std::string, vo::json::Value> reports;
  shell.on_invoke([&](vo::shell::Invoke inv) {
    if (inv.command == "report") {
      std::lock_guard lock(mu);
      // Arguments that do not parse are stored as a JSON null, so the window still counts as
      // having reported and the polling can end. The key is the window's label, so one window can
      // never account for both entries.
      reports[inv.window_label] = vo::json::parse(inv.args_json).value_or(nullptr);
      inv.respond(true, "null");
    } else {
      // The page gets this text as its rejection, and the check on "unknown" below compares it
      // word for word.
      inv.respond(false, "Command " + inv.command + " not found");
    }
  });

  auto enc = [](const std::filesystem::path& p) {
    std::string out;
    for (char c : p.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
  };
  (void)enc;
  std::string inside = (data / "VaelmorCorvanOverlay" / "in.txt").string();
  std::string outside = (data / "out.txt").string();
  // Each page reports what its bridge was told; retried until the page has loaded.
  std::string probe = R"JS((async () => {
    const b = window.__VO_BRIDGE__;
    if (!b || window.__probe_started) return;
    window.__probe_started = true;
    const r = { label: b.label };
    const attempt = async (k, f) => { try { r[k] = { ok: true, v: await f() }; } catch (e) { r[k] = { ok: false, e: String(e) }; } };
    await attempt("listen", () => b.listen("smoke://event", () => {}).then(() => "listening"));
    await attempt("set_size", () => b.invoke("plugin:window|set_size", { label: b.label }));
    await attempt("unknown", () => b.invoke("no_such_command", {}));
    await attempt("reserved", () => b.emit("deep-link://new-url", ["x"]));
    await attempt("inside", () => fetch(b.convertFileSrc(INSIDE)).then(async (x) => x.status + ":" + await x.text()));
    await attempt("outside", () => fetch(b.convertFileSrc(OUTSIDE)).then((x) => x.status));
    await b.invoke("report", r);
  })())JS";
  // Swaps the first match only and needs one to exist: with none, find() gives npos and
  // std::string::replace throws. The search is case-sensitive, so attempt("inside", ...) in the
  // probe is passed over and the capital placeholder is hit.
  auto replace = [](std::string s, const std::string& what, const std::string& with) {
    s.replace(s.find(what), what.size(), with);
    return s;
  };
  // Written as JSON, a path becomes a quoted and escaped string that can stand as a JavaScript
  // literal.
  probe = replace(probe, "INSIDE", vo::json::write(vo::json::Value(inside)));
  probe = replace(probe, "OUTSIDE", vo::json::write(vo::json::Value(outside)));

  std::atomic<bool> stop{false};
  // Up to 100 rounds of 200 ms give the pages about 20 seconds. Sending the probe again does no
  // harm, since a page that has started it returns at once on __probe_started. exit(0) is reached
  // on success and on timeout alike, so run() is released either way.
  std::thread driver([&] {
    for (int i = 0; i < 100 && !stop; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      {
        // The inner block drops the lock before eval, so that it is not held while scripts are
        // sent and the report handler needs it.
        std::lock_guard lock(mu);
        if (reports.size() == 2) break;
      }
      (void)shell.eval("main", probe);
      (void)shell.eval("minimap", probe);
    }
    shell.exit(0);
  });
  EXPECT_EQ(shell.run(), 0);
  // Ends the polling early if run() came back for some other reason. The join must follow before
  // the locals that the thread captured by reference go away.
  stop = true;
  driver.join();

  auto rect = shell.outer_rect("main");
  ASSERT_TRUE(rect);
  EXPECT_GE(rect->width, 1200);
  EXPECT_GE(rect->height, 800);
  EXPECT_TRUE(shell.is_visible("main"));
  EXPECT_FALSE(shell.is_visible("minimap"));

  // The native ids are the X server's own: a second connection finds the main window by it.
  auto main_id = shell.native_window_id("main");
  auto minimap_id = shell.native_window_id("minimap");  // hidden, but realised
  EXPECT_FALSE(shell.native_window_id("no-such-window"));
#ifdef GDK_WINDOWING_X11
  // Being built with X11 support does not mean that the display in use is an X11 one, so this is
  // asked at run time. Otherwise the block after the #endif runs.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    ASSERT_TRUE(main_id);
    ASSERT_TRUE(minimap_id);
    EXPECT_NE(*main_id, 0u);
    EXPECT_NE(*main_id, *minimap_id);
    GdkDisplay* other = gdk_display_open(display);
    ASSERT_NE(other, nullptr);
    GdkWindow* seen = gdk_x11_window_foreign_new_for_display(other, static_cast<Window>(*main_id));
    EXPECT_NE(seen, nullptr) << "no X window " << *main_id;
    if (seen) {
      EXPECT_GE(gdk_window_get_width(seen), spec.width);  // the main window's client area, not some other window
      EXPECT_GE(gdk_window_get_height(seen), spec.height);
      // The foreign window is a reference owned here, so it is dropped before its display is
      // closed.
      g_object_unref(seen);
    }
    gdk_display_close(other);
  } else
#endif
  {
    EXPECT_FALSE(main_id);  // another window system has no ids
  }

  std::lock_guard lock(mu);
  ASSERT_EQ(reports.size(), 2u) << "the pages never reported";
  auto& m = reports["main"];
  auto& mm = reports["minimap"];
  EXPECT_EQ(m["label"], "main");
  EXPECT_EQ(m["listen"]["ok"], true) << m.dump();
  EXPECT_EQ(m["set_size"]["ok"], false);
  EXPECT_EQ(m["unknown"]["e"], "Command no_such_command not found");
  EXPECT_EQ(m["reserved"]["ok"], false);
  EXPECT_EQ(m["inside"]["v"], "200:inside") << m.dump();
  // fetch() resolves on an HTTP error status too, so a refused file shows up as the value 403 and
  // not as a rejected attempt.
  EXPECT_EQ(m["outside"]["v"], 403) << m.dump();
  EXPECT_EQ(mm["listen"]["ok"], true);
  // The same window was allowed to listen, so the refusal concerns this command on this window and
  // not the bridge as a whole.
  EXPECT_EQ(mm["set_size"]["e"], "plugin:window|set_size not allowed on window \"minimap\"");
  std::filesystem::remove_all(data);
}

}  // namespace
