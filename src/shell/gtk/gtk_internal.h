#pragma once
// The desktop shell's class, shared by the files that implement it one concern each: windows
// (gtk_windows.cpp); webviews, the two schemes and the page side of the bridge
// (gtk_webviews.cpp); the tray (gtk_tray.cpp); dialogs and the opener (gtk_dialogs.cpp); the
// single instance and deep links (gtk_single_instance.cpp); the event loop and the rest
// (gtk_shell.cpp). Only those files include it: the program knows the shell through
// src/shell/shell.h and make_gtk_shell().

// WebKitGTK 4.1 hands script messages over as WebKitJavascriptResult, which it marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "src/shell/bridge_core.h"
#include "src/shell/gtk/gtk_shell.h"
#include "src/shell/single_instance.h"

namespace vo::shell::gtk {

inline constexpr const char* kLogTarget = "vaelmor_overlay_lib::shell";

class GtkShell : public Shell {
 public:
  GtkShell();
  ~GtkShell() override;
  std::string name() const override { return "gtk"; }

  // ---- shared by every part
  struct Win {
    GtkShell* shell = nullptr;
    WindowSpec spec;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* ucm = nullptr;
    uint64_t page_id = 0;
    bool ignore_cursor = false;
    bool memory_low = false;
    bool alive = true;
    std::function<Navigation(const std::string&)> hook;
  };
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Runs `f` on the main thread and waits for its result.
  template <class F>
  auto sync(F f) -> decltype(f()) {
    if (on_main_thread()) return f();
    std::promise<decltype(f())> p;
    auto fut = p.get_future();
    run_on_main([&] {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        p.set_value();
      } else {
        p.set_value(f());
      }
    });
    return fut.get();
  }
  template <class F>
  Result with_window(const std::string& label, F f) {
    return sync([&]() -> Result {
      Win* w = find(label);
      if (!w) return std::unexpected(fmt::format("window not found: {}", label));
      return f(*w);
    });
  }
  Win* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  Win* find_view(WebKitWebView* v) {
    for (auto& [l, w] : windows_)
      if (w->view == v) return w.get();
    return nullptr;
  }
  Win* find_ucm(WebKitUserContentManager* m) {
    for (auto& [l, w] : windows_)
      if (w->ucm == m) return w.get();
    return nullptr;
  }
  static bool own_page(const Win& w) {
    if (w.spec.external || !w.view) return false;
    const char* uri = webkit_web_view_get_uri(w.view);
    return uri && std::string_view(uri).starts_with(std::string(kOwnOrigin) + "/");
  }
  bool fire(const std::string& label, WindowEventKind kind, std::string reason = {});

  // ---- windows (gtk_windows.cpp)
  Result create_window(const WindowSpec& spec) override;
  bool has_window(const std::string& label) override;
  Result show(const std::string& label) override;
  Result hide(const std::string& label) override;
  Result focus(const std::string& label) override;
  Result unminimize(const std::string& label) override;
  Result close(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool is_minimized(const std::string& label) override;
  Result set_size(const std::string& label, int width, int height) override;
  Result set_position(const std::string& label, int x, int y) override;
  std::optional<Rect> outer_rect(const std::string& label) override;
  double scale_factor(const std::string& label) override;
  std::optional<uint64_t> native_window_id(const std::string& label) override;
  Result set_always_on_top(const std::string& label, bool on) override;
  Result set_ignore_cursor_events(const std::string& label, bool ignore) override;

  // ---- window signals (gtk_windows.cpp)
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_map(GtkWidget*, gpointer data);
  static void on_unmap(GtkWidget*, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data);

  // ---- webviews, schemes and the page side of the bridge (gtk_webviews.cpp)
  Page page_of(Win& w);
  static void on_vo_scheme(WebKitURISchemeRequest* req, gpointer data);
  static void on_asset_scheme(WebKitURISchemeRequest* req, gpointer data);
  static void on_script_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer data);
  // Remote pages (the companion login) live in a context of their own that knows neither
  // scheme, with data kept for this run only. It is made with the first remote page, so a run
  // that never shows one has a single network process.
  WebKitWebContext* outside_context();
  // The program's own pages share one web process (a view made related to another of them):
  // a hidden minimap then keeps no engine of its own awake. Remote pages stay apart.
  WebKitWebView* own_view();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data);
  // A dead web process leaves the window showing its last frame; the program decides what
  // to do (log it, reload the page).
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  // The main page's microphone requests (voice rooms) are allowed without a prompt; every other
  // request (camera, location, notifications) keeps WebKit's default answer.
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer data);
  Result navigate(const std::string& label, const std::string& url) override;
  Result eval(const std::string& label, const std::string& script) override;
  Result reload(const std::string& label) override;
  struct CookieRequest {
    std::function<void(std::expected<std::vector<Cookie>, std::string>)> done;
  };
  static void on_cookies(GObject* src, GAsyncResult* res, gpointer data);
  void cookies_for(const std::string& label, const std::string& url,
                   std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) override;
  void set_navigation_hook(const std::string& label, std::function<Navigation(const std::string&)> hook) override;
  // WebKitGTK has no memory target, suspend or resume: the calls are recorded only.
  void set_memory_target_low(const std::string& label, bool low) override;
  bool is_suspended(const std::string&) override { return false; }
  void resume(const std::string&) override {}
  // The folder the "vo-asset" scheme serves from.
  void set_local_data_dir(const std::string& dir) override;

  // ---- bridge
  Result emit(const std::string& event, const std::string& payload_json) override { return core_.emit(event, payload_json); }
  void on_invoke(std::function<void(Invoke)> handler) override { core_.set_invoke_handler(std::move(handler)); }
  void on_page_event(std::function<void(const std::string&, const std::string&, const std::string&)> handler) override;
  void on_window_event(std::function<bool(const WindowEvent&)> handler) override;

  // ---- tray (gtk_tray.cpp)
  static void on_menu_item(GtkMenuItem*, gpointer data);
  GtkWidget* build_menu(const std::vector<MenuItem>& items);
  std::string tray_icon_file();
  Result create_tray(const TraySpec& spec) override;
  Result set_tray_menu(const std::vector<MenuItem>& menu) override;
  void on_tray_event(std::function<void(const TrayEvent&)> handler) override;

  // ---- process: single instance and deep links (gtk_single_instance.cpp), the event loop
  void on_second_instance(std::function<void(const std::vector<std::string>&, const std::string&)> handler) override;
  void on_deep_link(std::function<void(const std::vector<std::string>&)> handler) override;
  void run_on_main(std::function<void()> task) override;
  int run() override;
  void exit(int code) override;
  std::expected<bool, std::string> claim_single_instance(const std::vector<std::string>& args) override;
  std::expected<void, std::string> lock_instance_data(const std::filesystem::path& file) override;
  void release_single_instance() override { listener_.stop(); }
  // Scheme registration, the opener and reveal belong to the session's desktop layer.
  Result register_deep_link_scheme() override;

  // ---- dialogs and opener (gtk_dialogs.cpp)
  int run_dialog(GtkMessageType type, GtkButtonsType buttons, const std::string& title, const std::string& text);
  void message_box(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  Result open_url(const std::string& url) override;
  Result reveal_path(const std::string& path) override;

 private:
  BridgeCore core_;
  std::thread::id main_thread_;
  WebKitWebContext* own_ctx_ = nullptr;
  WebKitWebContext* ext_ctx_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::map<std::string, std::unique_ptr<Win>> windows_;
  uint64_t next_page_id_ = 1;
  AppIndicator* indicator_ = nullptr;
  TraySpec tray_;
  std::optional<std::filesystem::path> scope_root_;
  std::vector<std::string> startup_links_;
  InstanceListener listener_;
  std::atomic<bool> exiting_{false};
  std::atomic<int> exit_code_{0};
  std::function<bool(const WindowEvent&)> window_handler_;
  std::function<void(const TrayEvent&)> tray_handler_;
  std::function<void(const std::vector<std::string>&, const std::string&)> second_instance_handler_;
  std::function<void(const std::vector<std::string>&)> deep_link_handler_;
  std::function<void(const std::string&, const std::string&, const std::string&)> page_event_handler_;
};

}  // namespace vo::shell::gtk
