// The shell's life and its event loop: the contexts and schemes it starts with, the page
// events, run-on-main, run and exit.
#include "src/shell/gtk/gtk_internal.h"

#include "src/base/log.h"
#include "src/shell/config_link.h"

namespace vo::shell {

// Makes the shell on the thread that will run GTK, brings work from other threads onto that thread
// and ends the loop. The constructor records its own thread as the main one, and the class's
// sync() compares callers against it: a call from there runs at once, one from elsewhere goes
// through run_on_main and waits. run_on_main wraps the work in a Task that the GTK loop runs
// later. exit() stores a code and asks the loop to quit, and run() hands that code back.
std::string embedded_page_uri(const std::string& page) {
  std::string_view p = page;
  while (p.starts_with('/')) p.remove_prefix(1);
  return std::string(kOwnOrigin) + "/" + std::string(p);
}

std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("GTK cannot open the display");
  return std::unique_ptr<Shell>(std::make_unique<gtk::GtkShell>());
}

}  // namespace vo::shell

namespace vo::shell::gtk {

namespace {

struct Task {
  std::function<void()> fn;
};

// Catches here because a C++ exception must not unwind through GLib's C frames. G_SOURCE_REMOVE
// makes the task run once, after which GLib calls free_task.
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
  // The bytes are not copied, so the pixel data must outlive the pixbuf. The pixbuf holds its own
  // reference to the GBytes, which is why ours can be dropped.
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, cfg::kIconSide, cfg::kIconSide,
                                            cfg::kIconSide * 4);
  g_bytes_unref(bytes);
  return pb;
}

}  // namespace

GtkShell::GtkShell() : core_(*this), main_thread_(std::this_thread::get_id()) {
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
  // Looks the handler up at each event, so on_page_event may set or replace it after construction.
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

// The listener stops first, so no new launch is queued for a shell that is going away. `alive` is
// cleared before the destroy call because that call emits the window's signals at once. The
// contexts go after the windows that use them.
GtkShell::~GtkShell() {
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

// No handler and a throwing handler both answer false.
bool GtkShell::fire(const std::string& label, WindowEventKind kind, std::string reason) {
  if (!window_handler_) return false;
  try {
    return window_handler_(WindowEvent{label, kind, std::move(reason)});
  } catch (const std::exception& e) {
    VO_ERROR(kLogTarget, "window event handler failed: {}", e.what());
    return false;
  }
}

void GtkShell::on_page_event(std::function<void(const std::string&, const std::string&, const std::string&)> handler) {
  sync([&] { page_event_handler_ = std::move(handler); });
}

void GtkShell::on_window_event(std::function<bool(const WindowEvent&)> handler) {
  sync([&] { window_handler_ = std::move(handler); });
}

// Queues even when called on the main thread, so the task never runs inside the caller.
void GtkShell::run_on_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new Task{std::move(task)}, &free_task);
}

int GtkShell::run() {
  // An exit() that came before run() skips the loop.
  if (!exiting_) gtk_main();
  // Launches that arrive now would be answered but never handled: they start anew instead.
  listener_.stop();
  return exit_code_;
}

void GtkShell::exit(int code) {
  exit_code_ = code;
  exiting_ = true;
  // Quitting belongs on the loop's thread, and gtk_main_quit needs a running loop, hence the level
  // check.
  run_on_main([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

}  // namespace vo::shell::gtk
