#pragma once
// The window shell, seen from the program: windows with one webview each, the bridge
// between pages and host, tray, single instance, deep links, dialogs, opener and the
// event loop. Backends: gtk/ (the desktop program) and headless/ (no display; scripted
// over standard input and output). Tests use the recording fake in tests/support.
//
// Threading: every method may be called from any thread unless it says otherwise;
// backends hop to their event loop as needed. Handlers are called on the event loop.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo::shell {

// A window made from a definition or at run time.
struct WindowSpec {
  std::string label;              // "main", "minimap", "vornpilot-login", ...
  std::string url;                // an embedded page ("index.html", "minimap.html#x") or an https address
  bool external = false;          // true: a remote page; it gets no bridge and no asset protocol
  std::string title;
  int width = 800;                // logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  bool transparent = false;
  bool always_on_top = false;
  bool focusable = true;
  bool skip_taskbar = false;
  bool shadow = true;
  bool visible = true;
  bool center = false;
};

// WebProcessTerminated: the engine's process behind the window's page ended (a crash, a
// memory limit); the window keeps its last frame and the page answers nothing until reloaded.
enum class WindowEventKind { CloseRequested, Destroyed, Shown, Hidden, Focused, Unfocused, Moved, Resized,
                             WebProcessTerminated };

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  std::string reason;  // WebProcessTerminated: why, in the engine's terms ("crashed", ...)
};

// A page-to-host call. `respond` may be called once, from any thread.
struct Invoke {
  std::string command;
  std::string args_json;          // the page's argument object, as JSON text
  std::string window_label;       // the caller's window
  bool own_page = false;          // true when the caller is the program's own embedded page
  std::function<void(bool ok, std::string json_or_error)> respond;
};

struct MenuItem {
  std::string id;                 // empty: a separator
  std::string text;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::string icon_path;          // empty: the program's built-in icon
  std::vector<MenuItem> menu;
};

enum class TrayEventKind { MenuItem, LeftClick, DoubleClick };
struct TrayEvent {
  TrayEventKind kind;
  std::string item_id;            // for MenuItem
};

// What the navigation hook of an external window decides.
enum class Navigation { Allow, Deny };

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

using Result = std::expected<void, std::string>;

// The event-name rule of every backend: letters, digits and "-", "/", ":", "_", not empty.
inline bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

class Shell {
 public:
  virtual ~Shell() = default;

  // The backend's name: "gtk" or "headless".
  virtual std::string name() const = 0;

  // --- windows ---
  virtual Result create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual Result show(const std::string& label) = 0;
  virtual Result hide(const std::string& label) = 0;
  virtual Result focus(const std::string& label) = 0;
  virtual Result unminimize(const std::string& label) = 0;
  virtual Result close(const std::string& label) = 0;   // destroys the window (no close request)
  virtual bool is_visible(const std::string& label) = 0;
  virtual bool is_minimized(const std::string& label) = 0;
  virtual Result set_size(const std::string& label, int width, int height) = 0;        // logical
  virtual Result set_position(const std::string& label, int x, int y) = 0;             // physical
  virtual std::optional<Rect> outer_rect(const std::string& label) = 0;                // physical
  virtual double scale_factor(const std::string& label) = 0;
  virtual Result set_always_on_top(const std::string& label, bool on) = 0;
  virtual Result set_ignore_cursor_events(const std::string& label, bool ignore) = 0;
  virtual Result navigate(const std::string& label, const std::string& url) = 0;
  virtual Result eval(const std::string& label, const std::string& script) = 0;
  virtual Result reload(const std::string& label) = 0;
  // Cookies the webview of `label` holds for `url`; the callback runs on the event loop.
  virtual void cookies_for(const std::string& label, const std::string& url,
                           std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) = 0;
  // Decides each navigation of an external window before it happens.
  virtual void set_navigation_hook(const std::string& label, std::function<Navigation(const std::string& url)> hook) = 0;

  // WebView2-only upkeep; recorded no-ops where the engine has no counterpart.
  virtual void set_memory_target_low(const std::string& label, bool low) = 0;
  virtual bool is_suspended(const std::string& label) = 0;
  virtual void resume(const std::string& label) = 0;

  // --- bridge ---
  // To every listener of every window. Names: letters, digits and "-", "/", ":", "_".
  virtual Result emit(const std::string& event, const std::string& payload_json) = 0;
  virtual void on_invoke(std::function<void(Invoke)> handler) = 0;
  // An event raised by a page with `emit` (after the shell refused its own reserved names).
  virtual void on_page_event(std::function<void(const std::string& label, const std::string& event,
                                                const std::string& payload_json)> handler) = 0;
  // Window events; for CloseRequested the handler returns true to prevent the close.
  virtual void on_window_event(std::function<bool(const WindowEvent&)> handler) = 0;

  // --- tray ---
  virtual Result create_tray(const TraySpec& spec) = 0;
  virtual Result set_tray_menu(const std::vector<MenuItem>& menu) = 0;
  virtual void on_tray_event(std::function<void(const TrayEvent&)> handler) = 0;

  // --- process ---
  // A second launch's arguments (without the program path) and working folder.
  virtual void on_second_instance(std::function<void(const std::vector<std::string>& args, const std::string& cwd)> handler) = 0;
  // Links handed to the program, by a second launch or by the desktop.
  virtual void on_deep_link(std::function<void(const std::vector<std::string>& urls)> handler) = 0;
  virtual void run_on_main(std::function<void()> task) = 0;
  // Runs the event loop on the calling (main) thread until exit(); returns the exit code.
  virtual int run() = 0;
  virtual void exit(int code) = 0;

  // --- dialogs and opener ---
  virtual void message_box(const std::string& title, const std::string& text) = 0;
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;

  // --- added by the backends' needs; defaults keep simple fakes compiling ---
  // Opens an address with the desktop's default handler: the address is one argument and no
  // shell is involved. Host code calls it directly; page calls go through the opener scopes.
  virtual Result open_url(const std::string& url) { (void)url; return std::unexpected("open_url is not available"); }
  // Shows the folder that holds `path` in the file manager.
  virtual Result reveal_path(const std::string& path) { (void)path; return std::unexpected("reveal_path is not available"); }
  // The user's local application-data folder; "$LOCALDATA" of the asset protocol scope.
  // Until it is set the asset protocol serves nothing.
  virtual void set_local_data_dir(const std::string& dir) { (void)dir; }
  // Single instance. true: this is the first instance (a socket now waits for later launches);
  // false: a running instance took `args` (without the program path), and the caller should end.
  virtual std::expected<bool, std::string> claim_single_instance(const std::vector<std::string>& args) {
    (void)args;
    return true;
  }
  // Holds an exclusive lock on `file` in the data folder for the life of this instance (until
  // release_single_instance): no second instance runs on the same data, also when a launch
  // could not be handed over. The error says another instance holds it (the caller ends).
  virtual std::expected<void, std::string> lock_instance_data(const std::filesystem::path& file) {
    (void)file;
    return {};
  }
  // Stops taking later launches, removes the instance socket and releases the data lock, so
  // that a program started from now on (an installed update) becomes the first instance.
  // Nothing when none was claimed.
  virtual void release_single_instance() {}
  // Registers this program as the desktop's handler of the deep-link scheme.
  virtual Result register_deep_link_scheme() { return {}; }
  // The window system's own id of the window `label` (on X11 its window id), the id the
  // session's window list and foreground window speak of. None when there is no such
  // window, it has no native window yet, or the window system gives no ids (Wayland, headless).
  virtual std::optional<uint64_t> native_window_id(const std::string& label) {
    (void)label;
    return std::nullopt;
  }
  // Whether the engine can leave a webview suspended of its own accord (WebView2 can);
  // only then is there anything for a watchdog to repair. WebKitGTK and the headless shell
  // never suspend one.
  virtual bool engine_suspends_webviews() const { return false; }
};

}  // namespace vo::shell
