#include "src/platform/session.h"
#include "src/shell/gtk/gtk_shell.h"

// WebKitGTK 4.1 hands script messages over as WebKitJavascriptResult, which it marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "src/base/log.h"
#include "src/shell/asset_path.h"
#include "src/shell/bridge_core.h"
#include "src/shell/bridge_script.h"
#include "src/shell/config_link.h"
#include "src/shell/deep_link.h"
#include "src/shell/single_instance.h"

namespace vo::shell {

std::string embedded_page_uri(const std::string& page) {
  std::string_view p = page;
  while (p.starts_with('/')) p.remove_prefix(1);
  return std::string(kOwnOrigin) + "/" + std::string(p);
}

namespace {

constexpr const char* kLogTarget = "vaelmor_overlay_lib::shell";

std::string path_after_host(const char* uri, std::string_view scheme_prefix) {
  std::string_view u = uri ? uri : "";
  if (!u.starts_with(scheme_prefix)) return {};
  u.remove_prefix(scheme_prefix.size());
  size_t slash = u.find('/');
  return slash == std::string_view::npos ? std::string("/") : std::string(u.substr(slash));
}

void finish_request(WebKitURISchemeRequest* req, const AssetAnswer& a, const char* allow_origin) {
  GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a.body.size()));
  webkit_uri_scheme_response_set_status(res, static_cast<guint>(a.status),
                                        a.status == 200 ? "OK" : a.status == 403 ? "Forbidden" : "Not Found");
  webkit_uri_scheme_response_set_content_type(res, a.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
  webkit_uri_scheme_response_set_http_headers(res, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(req, res);
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct Task {
  std::function<void()> fn;
};

gboolean run_task(gpointer data) {
  auto* t = static_cast<Task*>(data);
  try {
    t->fn();
  } catch (const std::exception& e) {
    VO_ERROR(kLogTarget, "task on the event loop failed: {}", e.what());
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

GdkPixbuf* icon_pixbuf() {
  std::string_view rgba = cfg::default_icon_rgba();
  if (rgba.empty()) return nullptr;
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, cfg::kIconSide, cfg::kIconSide,
                                            cfg::kIconSide * 4);
  g_bytes_unref(bytes);
  return pb;
}

class GtkShell : public Shell {
 public:
  GtkShell() : core_(*this), main_thread_(std::this_thread::get_id()) {
    own_ctx_ = webkit_web_context_new();
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(own_ctx_);
    webkit_web_context_register_uri_scheme(own_ctx_, "vo", &GtkShell::on_vo_scheme, this, nullptr);
    webkit_web_context_register_uri_scheme(own_ctx_, "vo-asset", &GtkShell::on_asset_scheme, this, nullptr);
    for (const char* s : {"vo", "vo-asset"}) {
      webkit_security_manager_register_uri_scheme_as_secure(sm, s);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s);
    }
    icon_ = icon_pixbuf();
    if (icon_) gtk_window_set_default_icon(icon_);
    core_.set_page_event_handler([this](const std::string& l, const std::string& e, const std::string& p) {
      if (page_event_handler_) page_event_handler_(l, e, p);
    });
    core_.set_devtools_toggle([this](const std::string& label) -> Result {
      auto* w = find(label);
      if (!w) return std::unexpected(fmt::format("window not found: {}", label));
      WebKitWebInspector* insp = webkit_web_view_get_inspector(w->view);
      webkit_web_inspector_show(insp);
      return {};
    });
  }

  ~GtkShell() override {
    listener_.stop();
    for (auto& [label, w] : windows_) {
      w->alive = false;
      if (w->window) gtk_widget_destroy(w->window);
    }
    windows_.clear();
    if (icon_) g_object_unref(icon_);
    g_object_unref(own_ctx_);
    if (ext_ctx_) g_object_unref(ext_ctx_);
  }

  std::string name() const override { return "gtk"; }

  // ---- helpers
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
  bool fire(const std::string& label, WindowEventKind kind, std::string reason = {}) {
    if (!window_handler_) return false;
    try {
      return window_handler_(WindowEvent{label, kind, std::move(reason)});
    } catch (const std::exception& e) {
      VO_ERROR(kLogTarget, "window event handler failed: {}", e.what());
      return false;
    }
  }
  Page page_of(Win& w) {
    Page p;
    p.id = w.page_id;
    p.label = w.spec.label;
    p.own_page = own_page(w);
    std::string label = w.spec.label;
    uint64_t page_id = w.page_id;
    p.send = [this, label, page_id](std::string text) {
      run_on_main([this, label, page_id, text = std::move(text)] {
        Win* w = find(label);
        if (!w || w->page_id != page_id) return;  // that page is gone
        std::string js = "window.__VO_BRIDGE_RECEIVE__&&window.__VO_BRIDGE_RECEIVE__(" + text + ")";
        webkit_web_view_evaluate_javascript(w->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      });
    };
    return p;
  }

  // ---- scheme handlers
  static void on_vo_scheme(WebKitURISchemeRequest* req, gpointer data) {
    (void)data;
    std::string path = path_after_host(webkit_uri_scheme_request_get_uri(req), "vo://");
    finish_request(req, serve_embedded(path), nullptr);
  }

  static void on_asset_scheme(WebKitURISchemeRequest* req, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    Win* w = self->find_view(webkit_uri_scheme_request_get_web_view(req));
    if (!w || !bridge_served(w->spec.label, own_page(*w))) {
      finish_request(req, AssetAnswer{403, "text/plain; charset=utf-8", "forbidden"}, kOwnOrigin);
      return;
    }
    std::string path = path_after_host(webkit_uri_scheme_request_get_uri(req), "vo-asset://");
    if (path.size() > 1) path.erase(0, 1);  // the slash after the host; the encoded path starts with %2F
    finish_request(req, serve_local_asset(path, self->scope_root_), kOwnOrigin);
  }

  // ---- signals
  static void on_script_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    Win* w = self->find_ucm(m);
    if (!w || !own_page(*w)) return;  // a remote page has no bridge
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    if (!jsc_value_is_object(v)) return;
    JSCValue* idv = jsc_value_object_get_property(v, "id");
    JSCValue* cmdv = jsc_value_object_get_property(v, "cmd");
    JSCValue* argv = jsc_value_object_get_property(v, "args");
    Page page = self->page_of(*w);
    if (jsc_value_is_number(idv)) {
      json::Value id = static_cast<int64_t>(jsc_value_to_double(idv));
      if (!jsc_value_is_string(cmdv)) {
        page.send(BridgeCore::answer_error(id, "malformed bridge message: `cmd` must be a text"));
      } else {
        char* cmd = jsc_value_to_string(cmdv);
        std::string command = cmd ? cmd : "";
        g_free(cmd);
        std::string args = "{}";
        bool args_ok = true;
        if (!jsc_value_is_undefined(argv) && !jsc_value_is_null(argv)) {
          char* j = jsc_value_to_json(argv, 0);
          JSCContext* ctx = jsc_value_get_context(argv);
          if (JSCException* ex = jsc_context_get_exception(ctx)) {
            (void)ex;
            jsc_context_clear_exception(ctx);
          }
          if (j) args = j;
          else args_ok = false;
          g_free(j);
        }
        if (!args_ok) page.send(BridgeCore::answer_error(id, "malformed JSON arguments: the arguments cannot be written as JSON"));
        else self->core_.call(page, id, command, args);
      }
    }
    g_object_unref(idv);
    g_object_unref(cmdv);
    g_object_unref(argv);
  }

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    Win* w = self->find_view(view);
    auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(d);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string url = uri ? uri : "";
    if (w && w->hook) {
      Navigation n = Navigation::Allow;
      try {
        n = w->hook(url);
      } catch (const std::exception& e) {
        VO_ERROR(kLogTarget, "navigation hook failed: {}", e.what());
        n = Navigation::Deny;
      }
      if (n == Navigation::Deny) {
        webkit_policy_decision_ignore(d);
        return TRUE;
      }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {  // no stray windows
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    return FALSE;
  }

  // Remote pages (the companion login) live in a context of their own that knows neither
  // scheme, with data kept for this run only. It is made with the first remote page, so a run
  // that never shows one has a single network process.
  WebKitWebContext* outside_context() {
    if (!ext_ctx_) {
      WebKitWebsiteDataManager* dm = webkit_website_data_manager_new_ephemeral();
      ext_ctx_ = webkit_web_context_new_with_website_data_manager(dm);
      g_object_unref(dm);
    }
    return ext_ctx_;
  }

  // The program's own pages share one web process (a view made related to another of them):
  // a hidden minimap then keeps no engine of its own awake. Remote pages stay apart.
  WebKitWebView* own_view() {
    for (auto& [l, w] : windows_)
      if (!w->spec.external && w->view) return w->view;
    return nullptr;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (ev == WEBKIT_LOAD_FINISHED) {
      // The label only: a remote page's address may carry codes.
      if (Win* w = self->find_view(view)) VO_INFO(kLogTarget, "window {}: page loaded", w->spec.label);
      return;
    }
    if (ev != WEBKIT_LOAD_COMMITTED) return;
    if (Win* w = self->find_view(view)) {
      self->core_.forget_page(w->page_id);
      w->page_id = self->next_page_id_++;
    }
  }

  // A dead web process leaves the window showing its last frame; the program decides what
  // to do (log it, reload the page).
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    Win* w = self->find_view(view);
    if (!w) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                    ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded the memory limit"
                                                                           : "ended by the program";
    self->core_.forget_page(w->page_id);  // its listeners died with it
    self->fire(w->spec.label, WindowEventKind::WebProcessTerminated, why);
  }

  // The main page's microphone requests (voice rooms) are allowed without a prompt; every other
  // request (camera, location, notifications) keeps WebKit's default answer.
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* req, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    Win* w = self->find_view(view);
    if (!w || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) return FALSE;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
    if (!microphone_granted(w->spec.label, own_page(*w), webkit_user_media_permission_is_for_audio_device(media),
                            webkit_user_media_permission_is_for_video_device(media)))
      return FALSE;
    webkit_permission_request_allow(req);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    return w->shell->fire(w->spec.label, WindowEventKind::CloseRequested) ? TRUE : FALSE;
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (!w->alive) return;
    w->alive = false;
    GtkShell* self = w->shell;
    std::string label = w->spec.label;
    self->core_.forget_window(label);
    auto node = self->windows_.extract(label);
    self->fire(label, WindowEventKind::Destroyed);
    // The record goes once GTK is done with this signal.
    auto* keep = node.empty() ? nullptr : node.mapped().release();
    if (keep) g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean {
        delete static_cast<Win*>(p);
        return G_SOURCE_REMOVE;
      }, keep, nullptr);
  }
  static void on_map(GtkWidget*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    w->shell->fire(w->spec.label, WindowEventKind::Shown);
  }
  static void on_unmap(GtkWidget*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    if (w->alive) w->shell->fire(w->spec.label, WindowEventKind::Hidden);
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    w->shell->fire(w->spec.label, WindowEventKind::Focused);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Win*>(data);
    w->shell->fire(w->spec.label, WindowEventKind::Unfocused);
    return FALSE;
  }
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* w = static_cast<Win*>(data);
    (void)e;
    w->shell->fire(w->spec.label, WindowEventKind::Resized);
    return FALSE;
  }

  // ---- windows
  Result create_window(const WindowSpec& spec) override {
    return sync([&]() -> Result {
      if (spec.label.empty()) return std::unexpected("a window needs a label");
      if (windows_.contains(spec.label)) return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));
      auto w = std::make_unique<Win>();
      w->shell = this;
      w->spec = spec;
      w->page_id = next_page_id_++;
      w->ucm = webkit_user_content_manager_new();
      if (!spec.external) {
        BridgeScriptOptions o;
        o.label = spec.label;
        o.own_origin = kOwnOrigin;
        o.asset_prefix = kAssetPrefix;
        std::string src = bridge_script(o);
        WebKitUserScript* us = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w->ucm, us);
        webkit_user_script_unref(us);
        g_signal_connect(w->ucm, "script-message-received::vo", G_CALLBACK(&GtkShell::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler(w->ucm, "vo");
      }
      WebKitWebView* peer = spec.external ? nullptr : own_view();
      w->view = WEBKIT_WEB_VIEW(peer ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "user-content-manager",
                                                    w->ucm, nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                    spec.external ? outside_context() : own_ctx_,
                                                    "user-content-manager", w->ucm, nullptr));
      WebKitSettings* settings = webkit_web_view_get_settings(w->view);
#ifdef VO_DEVTOOLS
      webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
      webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
      webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
      g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
      g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
      g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
      if (!spec.external) {
        webkit_settings_set_enable_media_stream(settings, TRUE);
        g_signal_connect(w->view, "permission-request", G_CALLBACK(&GtkShell::on_permission), this);
      }

      GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      w->window = win;
      gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
      gtk_window_set_default_size(GTK_WINDOW(win), spec.width, spec.height);
      if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry g{};
        g.min_width = spec.min_width;
        g.min_height = spec.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
      }
      gtk_window_set_resizable(GTK_WINDOW(win), spec.resizable);
      if (!spec.resizable) gtk_widget_set_size_request(win, spec.width, spec.height);
      gtk_window_set_decorated(GTK_WINDOW(win), spec.decorated);
      gtk_window_set_keep_above(GTK_WINDOW(win), spec.always_on_top);
      gtk_window_set_accept_focus(GTK_WINDOW(win), spec.focusable);
      gtk_window_set_focus_on_map(GTK_WINDOW(win), spec.focusable);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), spec.skip_taskbar);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(win), spec.skip_taskbar);
      if (spec.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
      if (spec.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
      }
      gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
      Win* raw = w.get();
      g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::on_delete), raw);
      g_signal_connect(win, "destroy", G_CALLBACK(&GtkShell::on_destroy), raw);
      g_signal_connect(win, "map", G_CALLBACK(&GtkShell::on_map), raw);
      g_signal_connect(win, "unmap", G_CALLBACK(&GtkShell::on_unmap), raw);
      g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), raw);
      g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), raw);
      g_signal_connect(win, "configure-event", G_CALLBACK(&GtkShell::on_configure), raw);
      windows_[spec.label] = std::move(w);

      std::string uri = spec.external ? spec.url : embedded_page_uri(spec.url);
      webkit_web_view_load_uri(raw->view, uri.c_str());
      gtk_widget_show(GTK_WIDGET(raw->view));
      if (spec.visible) gtk_widget_show(win);
      else gtk_widget_realize(win);
      return {};
    });
  }

  bool has_window(const std::string& label) override {
    return sync([&] { return find(label) != nullptr; });
  }

  template <class F>
  Result with_window(const std::string& label, F f) {
    return sync([&]() -> Result {
      Win* w = find(label);
      if (!w) return std::unexpected(fmt::format("window not found: {}", label));
      return f(*w);
    });
  }

  Result show(const std::string& label) override {
    return with_window(label, [](Win& w) -> Result {
      gtk_widget_show(w.window);
      return {};
    });
  }
  Result hide(const std::string& label) override {
    return with_window(label, [](Win& w) -> Result {
      gtk_widget_hide(w.window);
      return {};
    });
  }
  Result focus(const std::string& label) override {
    return with_window(label, [](Win& w) -> Result {
      if (!w.spec.focusable) return std::unexpected(fmt::format("window {} cannot take the focus", w.spec.label));
      gtk_window_present(GTK_WINDOW(w.window));
      return {};
    });
  }
  Result unminimize(const std::string& label) override {
    return with_window(label, [](Win& w) -> Result {
      gtk_window_deiconify(GTK_WINDOW(w.window));
      return {};
    });
  }
  Result close(const std::string& label) override {
    return with_window(label, [](Win& w) -> Result {
      gtk_widget_destroy(w.window);
      return {};
    });
  }
  bool is_visible(const std::string& label) override {
    return sync([&] {
      Win* w = find(label);
      return w && gtk_widget_get_visible(w->window);
    });
  }
  bool is_minimized(const std::string& label) override {
    return sync([&] {
      Win* w = find(label);
      GdkWindow* g = w ? gtk_widget_get_window(w->window) : nullptr;
      return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
    });
  }
  Result set_size(const std::string& label, int width, int height) override {
    return with_window(label, [&](Win& w) -> Result {
      if (width <= 0 || height <= 0) return std::unexpected("a window size must be positive");
      if (!w.spec.resizable) gtk_widget_set_size_request(w.window, width, height);
      gtk_window_resize(GTK_WINDOW(w.window), width, height);
      return {};
    });
  }
  Result set_position(const std::string& label, int x, int y) override {
    return with_window(label, [&](Win& w) -> Result {
      int s = std::max(1, gtk_widget_get_scale_factor(w.window));
      gtk_window_move(GTK_WINDOW(w.window), x / s, y / s);
      return {};
    });
  }
  std::optional<Rect> outer_rect(const std::string& label) override {
    return sync([&]() -> std::optional<Rect> {
      Win* w = find(label);
      if (!w) return std::nullopt;
      int s = std::max(1, gtk_widget_get_scale_factor(w->window));
      if (GdkWindow* g = gtk_widget_get_window(w->window); g && gtk_widget_get_visible(w->window)) {
        GdkRectangle r{};
        gdk_window_get_frame_extents(g, &r);
        return Rect{r.x * s, r.y * s, r.width * s, r.height * s};
      }
      int x = 0, y = 0, wd = 0, ht = 0;
      gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
      gtk_window_get_size(GTK_WINDOW(w->window), &wd, &ht);
      return Rect{x * s, y * s, wd * s, ht * s};
    });
  }
  double scale_factor(const std::string& label) override {
    return sync([&] {
      Win* w = find(label);
      return w ? static_cast<double>(gtk_widget_get_scale_factor(w->window)) : 1.0;
    });
  }
  std::optional<uint64_t> native_window_id(const std::string& label) override {
    return sync([&]() -> std::optional<uint64_t> {
      Win* w = find(label);
      GdkWindow* g = w ? gtk_widget_get_window(w->window) : nullptr;  // none until realised
      if (!g) return std::nullopt;
#ifdef GDK_WINDOWING_X11
      if (GDK_IS_X11_WINDOW(g)) {
        uint64_t xid = gdk_x11_window_get_xid(g);
        if (xid != 0) return xid;
      }
#endif
      return std::nullopt;  // another window system (Wayland) has no ids to compare with
    });
  }
  Result set_always_on_top(const std::string& label, bool on) override {
    return with_window(label, [&](Win& w) -> Result {
      gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
      return {};
    });
  }
  Result set_ignore_cursor_events(const std::string& label, bool ignore) override {
    return with_window(label, [&](Win& w) -> Result {
      // An empty input shape lets every click fall through to the window below.
      if (ignore) {
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(w.window, empty);
        cairo_region_destroy(empty);
      } else {
        gtk_widget_input_shape_combine_region(w.window, nullptr);
      }
      w.ignore_cursor = ignore;
      return {};
    });
  }
  Result navigate(const std::string& label, const std::string& url) override {
    return with_window(label, [&](Win& w) -> Result {
      std::string uri = url.find("://") == std::string::npos && !w.spec.external ? embedded_page_uri(url) : url;
      webkit_web_view_load_uri(w.view, uri.c_str());
      return {};
    });
  }
  Result eval(const std::string& label, const std::string& script) override {
    return with_window(label, [&](Win& w) -> Result {
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return {};
    });
  }
  Result reload(const std::string& label) override {
    return with_window(label, [&](Win& w) -> Result {
      webkit_web_view_reload(w.view);
      return {};
    });
  }

  struct CookieRequest {
    std::function<void(std::expected<std::vector<Cookie>, std::string>)> done;
  };
  static void on_cookies(GObject* src, GAsyncResult* res, gpointer data) {
    std::unique_ptr<CookieRequest> req(static_cast<CookieRequest*>(data));
    GError* err = nullptr;
    GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(src), res, &err);
    if (err) {
      std::string msg = err->message;
      g_error_free(err);
      req->done(std::unexpected(msg));
      return;
    }
    std::vector<Cookie> out;
    for (GList* l = list; l; l = l->next) {
      auto* c = static_cast<SoupCookie*>(l->data);
      out.push_back({soup_cookie_get_name(c), soup_cookie_get_value(c), soup_cookie_get_domain(c), soup_cookie_get_path(c)});
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    req->done(std::move(out));
  }
  void cookies_for(const std::string& label, const std::string& url,
                   std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) override {
    run_on_main([this, label, url, done = std::move(done)]() mutable {
      Win* w = find(label);
      if (!w) {
        done(std::unexpected(fmt::format("window not found: {}", label)));
        return;
      }
      WebKitWebContext* ctx = webkit_web_view_get_context(w->view);
      WebKitCookieManager* cm = webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(ctx));
      webkit_cookie_manager_get_cookies(cm, url.c_str(), nullptr, &GtkShell::on_cookies, new CookieRequest{std::move(done)});
    });
  }
  void set_navigation_hook(const std::string& label, std::function<Navigation(const std::string&)> hook) override {
    sync([&] {
      if (Win* w = find(label)) w->hook = std::move(hook);
    });
  }
  // WebKitGTK has no memory target, suspend or resume: the calls are recorded only.
  void set_memory_target_low(const std::string& label, bool low) override {
    sync([&] {
      if (Win* w = find(label)) w->memory_low = low;
    });
  }
  bool is_suspended(const std::string&) override { return false; }
  void resume(const std::string&) override {}

  // ---- bridge
  Result emit(const std::string& event, const std::string& payload_json) override { return core_.emit(event, payload_json); }
  void on_invoke(std::function<void(Invoke)> handler) override { core_.set_invoke_handler(std::move(handler)); }
  void on_page_event(std::function<void(const std::string&, const std::string&, const std::string&)> handler) override {
    sync([&] { page_event_handler_ = std::move(handler); });
  }
  void on_window_event(std::function<bool(const WindowEvent&)> handler) override {
    sync([&] { window_handler_ = std::move(handler); });
  }

  // ---- tray
  static void on_menu_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<std::pair<GtkShell*, std::string>*>(data);
    if (item->first->tray_handler_) item->first->tray_handler_(TrayEvent{TrayEventKind::MenuItem, item->second});
  }
  GtkWidget* build_menu(const std::vector<MenuItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& m : items) {
      GtkWidget* it = m.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(m.text.c_str());
      if (!m.id.empty()) {
        auto* data = new std::pair<GtkShell*, std::string>(this, m.id);
        g_signal_connect_data(it, "activate", G_CALLBACK(&GtkShell::on_menu_item), data,
                              [](gpointer p, GClosure*) { delete static_cast<std::pair<GtkShell*, std::string>*>(p); },
                              GConnectFlags(0));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), it);
    }
    gtk_widget_show_all(menu);
    return menu;
  }
  std::string tray_icon_file() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::path dir = rt && *rt ? std::filesystem::path(rt) : std::filesystem::temp_directory_path(ec);
    std::string file = (dir / fmt::format("vaelmor-overlay-tray-{}.png", getpid())).string();
    if (icon_ && gdk_pixbuf_save(icon_, file.c_str(), "png", nullptr, nullptr)) return file;
    return "application-x-executable";
  }
  Result create_tray(const TraySpec& spec) override {
    return sync([&]() -> Result {
      if (indicator_) return std::unexpected("the tray icon exists already");
      std::string icon = spec.icon_path.empty() ? tray_icon_file() : spec.icon_path;
      indicator_ = app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      if (!indicator_) return std::unexpected("the tray icon cannot be made");
      app_indicator_set_title(indicator_, spec.tooltip.c_str());
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
      app_indicator_set_menu(indicator_, GTK_MENU(build_menu(spec.menu)));
      tray_ = spec;
      return {};
    });
  }
  Result set_tray_menu(const std::vector<MenuItem>& menu) override {
    return sync([&]() -> Result {
      if (!indicator_) return std::unexpected("no tray icon");
      app_indicator_set_menu(indicator_, GTK_MENU(build_menu(menu)));
      tray_.menu = menu;
      return {};
    });
  }
  void on_tray_event(std::function<void(const TrayEvent&)> handler) override {
    sync([&] { tray_handler_ = std::move(handler); });
  }

  // ---- process
  void on_second_instance(std::function<void(const std::vector<std::string>&, const std::string&)> handler) override {
    sync([&] { second_instance_handler_ = std::move(handler); });
  }
  void on_deep_link(std::function<void(const std::vector<std::string>&)> handler) override {
    sync([&] {
      deep_link_handler_ = std::move(handler);
      if (!startup_links_.empty() && deep_link_handler_) {
        auto links = std::move(startup_links_);
        startup_links_.clear();
        run_on_main([this, links] {
          if (deep_link_handler_) deep_link_handler_(links);
        });
      }
    });
  }
  void run_on_main(std::function<void()> task) override {
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task{std::move(task)}, &free_task);
  }
  int run() override {
    if (!exiting_) gtk_main();
    // Launches that arrive now would be answered but never handled: they start anew instead.
    listener_.stop();
    return exit_code_;
  }
  void exit(int code) override {
    exit_code_ = code;
    exiting_ = true;
    run_on_main([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  std::expected<bool, std::string> claim_single_instance(const std::vector<std::string>& args) override {
    auto path = instance_socket_path(cfg::identity().identifier);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    Launch me{args, std::filesystem::current_path(ec).string()};
    auto claimed = listener_.claim(*path, me, [this](Launch l) {
      run_on_main([this, l = std::move(l)] {
        auto urls = deep_link_urls(l.args, cfg::deep_link_scheme());
        try {
          if (deep_link_handler_ && !urls.empty()) deep_link_handler_(urls);
          if (second_instance_handler_) second_instance_handler_(l.args, l.cwd);
        } catch (const std::exception& e) {
          VO_ERROR(kLogTarget, "second launch handler failed: {}", e.what());
        }
      });
    });
    if (claimed && *claimed) startup_links_ = deep_link_urls(args, cfg::deep_link_scheme());
    return claimed;
  }
  std::expected<void, std::string> lock_instance_data(const std::filesystem::path& file) override {
    return listener_.hold_data_lock(file);
  }
  void release_single_instance() override { listener_.stop(); }

  // Scheme registration, the opener and reveal belong to the session's desktop layer.
  Result register_deep_link_scheme() override {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(fmt::format("cannot find the program file: {}", ec.message()));
    return platform::session_platform().desktop->register_url_scheme(cfg::deep_link_scheme(), exe);
  }

  // ---- dialogs and opener
  int run_dialog(GtkMessageType type, GtkButtonsType buttons, const std::string& title, const std::string& text) {
    return sync([&] {
      GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
      int r = gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
      return r;
    });
  }
  void message_box(const std::string& title, const std::string& text) override {
    run_dialog(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, text);
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    return run_dialog(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, title, text) == GTK_RESPONSE_YES;
  }
  Result open_url(const std::string& url) override { return platform::session_platform().desktop->open_url(url); }
  Result reveal_path(const std::string& path) override {
    return platform::session_platform().desktop->reveal_file(path);
  }
  void set_local_data_dir(const std::string& dir) override {
    sync([&] { scope_root_ = scope_root_from_pattern(cfg::asset_scope_pattern(), dir); });
  }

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

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("GTK cannot open the display");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>());
}

}  // namespace vo::shell
