// The windows: each made with its webview and the bridge script, the window operations by
// label, and the window signals handed to the program as window events.
#include "src/shell/gtk/gtk_internal.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "src/shell/bridge_script.h"

namespace vo::shell::gtk {

// Asks the program before a window closes. TRUE ends the signal before GTK's default handler can
// destroy the window, so a true answer keeps it open; on FALSE the destruction follows and
// on_destroy reports it.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  return w->shell->fire(w->spec.label, WindowEventKind::CloseRequested) ? TRUE : FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  // GTK may emit destroy more than once for one widget; alive lets only the first emission do the
  // clean-up.
  if (!w->alive) return;
  w->alive = false;
  GtkShell* self = w->shell;
  std::string label = w->spec.label;
  self->core_.forget_window(label);
  // The label is free before Destroyed is fired, so a handler finds the window gone and may create
  // another under the same label. The Win itself has to outlive this call, since close() still
  // holds a reference to it.
  auto node = self->windows_.extract(label);
  self->fire(label, WindowEventKind::Destroyed);
  // The record goes once GTK is done with this signal.
  auto* keep = node.empty() ? nullptr : node.mapped().release();
  // From here the idle callback owns the record. G_SOURCE_REMOVE makes it run once; a second run
  // would free the record twice.
  if (keep) g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean {
      delete static_cast<Win*>(p);
      return G_SOURCE_REMOVE;
    }, keep, nullptr);
}

void GtkShell::on_map(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->shell->fire(w->spec.label, WindowEventKind::Shown);
}

void GtkShell::on_unmap(GtkWidget*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  // Destroying a visible window can unmap it as well. Once on_destroy has cleared alive, no Hidden
  // follows the Destroyed event.
  if (w->alive) w->shell->fire(w->spec.label, WindowEventKind::Hidden);
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->shell->fire(w->spec.label, WindowEventKind::Focused);
  // FALSE lets GTK go on to its default handler, which keeps the window's own focus state; TRUE
  // would cut that off.
  return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Win*>(data);
  w->shell->fire(w->spec.label, WindowEventKind::Unfocused);
  return FALSE;
}

// GTK sends configure-event for a move as well as for a new size. The event is not compared with
// the last one, so Resized also comes when only the position changed.
gboolean GtkShell::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* w = static_cast<Win*>(data);
  (void)e;
  w->shell->fire(w->spec.label, WindowEventKind::Resized);
  return FALSE;
}

// All the work runs inside one sync call whose result is returned, so the reference to spec stays
// good throughout. The order is content manager, view, window, signals, record, and only then the
// page load.
Result GtkShell::create_window(const WindowSpec& spec) {
  return sync([&]() -> Result {
    if (spec.label.empty()) return std::unexpected("a window needs a label");
    if (windows_.contains(spec.label)) return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));
    auto w = std::make_unique<Win>();
    w->shell = this;
    w->spec = spec;
    w->page_id = next_page_id_++;
    w->ucm = webkit_user_content_manager_new();
    // An external page gets neither the bridge script nor the message handler, so it has no "vo"
    // channel to the program. Its content manager is still made, but nothing is added to it here.
    if (!spec.external) {
      BridgeScriptOptions o;
      o.label = spec.label;
      o.own_origin = kOwnOrigin;
      o.asset_prefix = kAssetPrefix;
      std::string src = bridge_script(o);
      // Only the top frame gets the bridge, not the frames inside a page. Injecting at document
      // start puts it in place before the page's own scripts run.
      WebKitUserScript* us = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w->ucm, us);
      webkit_user_script_unref(us);
      // Connected before the handler is registered, so no message can arrive while nobody listens.
      // The detail after the colons must be the registered name, or the signal never reaches
      // on_script_message.
      g_signal_connect(w->ucm, "script-message-received::vo", G_CALLBACK(&GtkShell::on_script_message), this);
      webkit_user_content_manager_register_script_message_handler(w->ucm, "vo");
    }
    // A view with a peer is made related to it, so it shares the peer's web process and is given
    // no context of its own. Without a peer the context is chosen by kind, which keeps external
    // pages out of own_ctx_.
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
    // An external view has no permission handler, so WebKit's default applies to its requests,
    // which is to deny them.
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
    // GTK gives a window that cannot be resized the size it requests, not its default size, so the
    // size is set as the request too. set_size() does the same for such windows.
    if (!spec.resizable) gtk_widget_set_size_request(win, spec.width, spec.height);
    gtk_window_set_decorated(GTK_WINDOW(win), spec.decorated);
    gtk_window_set_keep_above(GTK_WINDOW(win), spec.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(win), spec.focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(win), spec.focusable);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), spec.skip_taskbar);
    if (spec.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    if (spec.transparent) {
      // The visual must be chosen before the window is realised. Where the screen offers none with
      // alpha, the window keeps its normal visual and the remaining steps still run.
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, rgba);
      gtk_widget_set_app_paintable(win, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
    // The pointer stays valid when w is moved into windows_, because the Win lives on the heap.
    // Window signals carry this record, while the webview signals above carry the shell.
    Win* raw = w.get();
    g_signal_connect(win, "delete-event", G_CALLBACK(&GtkShell::on_delete), raw);
    g_signal_connect(win, "destroy", G_CALLBACK(&GtkShell::on_destroy), raw);
    g_signal_connect(win, "map", G_CALLBACK(&GtkShell::on_map), raw);
    g_signal_connect(win, "unmap", G_CALLBACK(&GtkShell::on_unmap), raw);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), raw);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), raw);
    g_signal_connect(win, "configure-event", G_CALLBACK(&GtkShell::on_configure), raw);
    // Stored before loading and showing, since showing can fire on_map, and a handler of Shown may
    // look the window up by its label.
    windows_[spec.label] = std::move(w);

    std::string uri = spec.external ? spec.url : embedded_page_uri(spec.url);
    webkit_web_view_load_uri(raw->view, uri.c_str());
    gtk_widget_show(GTK_WIDGET(raw->view));
    // A hidden window is realised all the same, which gives it the GdkWindow that
    // native_window_id() and is_minimized() need. It is not mapped, so no Shown is fired yet.
    if (spec.visible) gtk_widget_show(win);
    else gtk_widget_realize(win);
    return {};
  });
}

bool GtkShell::has_window(const std::string& label) {
  return sync([&] { return find(label) != nullptr; });
}

Result GtkShell::show(const std::string& label) {
  return with_window(label, [](Win& w) -> Result {
    gtk_widget_show(w.window);
    return {};
  });
}

Result GtkShell::hide(const std::string& label) {
  return with_window(label, [](Win& w) -> Result {
    gtk_widget_hide(w.window);
    return {};
  });
}

Result GtkShell::focus(const std::string& label) {
  return with_window(label, [](Win& w) -> Result {
    if (!w.spec.focusable) return std::unexpected(fmt::format("window {} cannot take the focus", w.spec.label));
    gtk_window_present(GTK_WINDOW(w.window));
    return {};
  });
}

Result GtkShell::unminimize(const std::string& label) {
  return with_window(label, [](Win& w) -> Result {
    gtk_window_deiconify(GTK_WINDOW(w.window));
    return {};
  });
}

Result GtkShell::close(const std::string& label) {
  return with_window(label, [](Win& w) -> Result {
    // Destroys without a delete-event, so CloseRequested is not fired and nothing can prevent it.
    // on_destroy runs inside this call.
    gtk_widget_destroy(w.window);
    return {};
  });
}

bool GtkShell::is_visible(const std::string& label) {
  return sync([&] {
    Win* w = find(label);
    return w && gtk_widget_get_visible(w->window);
  });
}

bool GtkShell::is_minimized(const std::string& label) {
  return sync([&] {
    Win* w = find(label);
    GdkWindow* g = w ? gtk_widget_get_window(w->window) : nullptr;
    return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
  });
}

Result GtkShell::set_size(const std::string& label, int width, int height) {
  return with_window(label, [&](Win& w) -> Result {
    if (width <= 0 || height <= 0) return std::unexpected("a window size must be positive");
    // A resize alone has no effect on a window that cannot be resized, as its size follows the
    // request.
    if (!w.spec.resizable) gtk_widget_set_size_request(w.window, width, height);
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
    return {};
  });
}

Result GtkShell::set_position(const std::string& label, int x, int y) {
  return with_window(label, [&](Win& w) -> Result {
    // Callers give device pixels while GTK moves in logical ones: at scale 2, x = 300 becomes 150.
    // The division drops a remainder, so 301 also lands on 150.
    int s = std::max(1, gtk_widget_get_scale_factor(w.window));
    gtk_window_move(GTK_WINDOW(w.window), x / s, y / s);
    return {};
  });
}

std::optional<Rect> GtkShell::outer_rect(const std::string& label) {
  return sync([&]() -> std::optional<Rect> {
    Win* w = find(label);
    if (!w) return std::nullopt;
    int s = std::max(1, gtk_widget_get_scale_factor(w->window));
    // The frame extents include the window manager's decorations. A hidden window falls back to
    // its position and its size without that frame. Both are logical and are multiplied back to
    // device pixels, so a width of 400 at scale 2 is returned as 800.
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

double GtkShell::scale_factor(const std::string& label) {
  return sync([&] {
    Win* w = find(label);
    return w ? static_cast<double>(gtk_widget_get_scale_factor(w->window)) : 1.0;
  });
}

std::optional<uint64_t> GtkShell::native_window_id(const std::string& label) {
  return sync([&]() -> std::optional<uint64_t> {
    Win* w = find(label);
    GdkWindow* g = w ? gtk_widget_get_window(w->window) : nullptr;  // none until realised
    if (!g) return std::nullopt;
#ifdef GDK_WINDOWING_X11
    // The build guard only says that GDK can use X11; this check asks whether the running display
    // does, as one GTK build may support several window systems.
    if (GDK_IS_X11_WINDOW(g)) {
      uint64_t xid = gdk_x11_window_get_xid(g);
      if (xid != 0) return xid;
    }
#endif
    return std::nullopt;  // another window system (Wayland) has no ids to compare with
  });
}

Result GtkShell::set_always_on_top(const std::string& label, bool on) {
  return with_window(label, [&](Win& w) -> Result {
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
    return {};
  });
}

Result GtkShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return with_window(label, [&](Win& w) -> Result {
    // An empty input shape lets every click fall through to the window below.
    if (ignore) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(w.window, empty);
      cairo_region_destroy(empty);
    } else {
      // A null region removes the input shape, so the whole window takes clicks again.
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
    w.ignore_cursor = ignore;
    return {};
  });
}

}  // namespace vo::shell::gtk
