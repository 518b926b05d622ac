// The tray: an Ayatana AppIndicator with the program's icon and menu.
#include "src/shell/gtk/gtk_internal.h"

#include <unistd.h>

#include <cstdlib>

namespace vo::shell::gtk {

// Shows the tray indicator and turns clicks on its menu into TrayEvents. build_menu ties the shell
// and the entry's id to each clickable entry, and on_menu_item reads them back on activation.
// create_tray must succeed before set_tray_menu, which replaces the whole menu instead of editing
// it. The handler is looked up at each click, so on_tray_event may come before or after the tray
// is made.
void GtkShell::on_menu_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<std::pair<GtkShell*, std::string>*>(data);
  if (item->first->tray_handler_) item->first->tray_handler_(TrayEvent{TrayEventKind::MenuItem, item->second});
}

GtkWidget* GtkShell::build_menu(const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& m : items) {
    // An empty id means a separator, whose text is ignored.
    GtkWidget* it = m.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(m.text.c_str());
    if (!m.id.empty()) {
      // Lives as long as the signal connection, since an entry can be clicked many times; the
      // closure's notifier frees it, not on_menu_item.
      auto* data = new std::pair<GtkShell*, std::string>(this, m.id);
      g_signal_connect_data(it, "activate", G_CALLBACK(&GtkShell::on_menu_item), data,
                            [](gpointer p, GClosure*) { delete static_cast<std::pair<GtkShell*, std::string>*>(p); },
                            GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), it);
  }
  // GTK 3 widgets start hidden, so without this the menu would show no entries.
  gtk_widget_show_all(menu);
  return menu;
}

std::string GtkShell::tray_icon_file() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  std::filesystem::path dir = rt && *rt ? std::filesystem::path(rt) : std::filesystem::temp_directory_path(ec);
  // The indicator takes an icon name or path, not a pixbuf, so the icon is written out as a PNG.
  // The process id keeps two processes from sharing a file: process 4242 writes
  // "vaelmor-overlay-tray-4242.png". Without an icon, or when saving fails, a themed icon name is
  // returned instead.
  std::string file = (dir / fmt::format("vaelmor-overlay-tray-{}.png", getpid())).string();
  if (icon_ && gdk_pixbuf_save(icon_, file.c_str(), "png", nullptr, nullptr)) return file;
  return "application-x-executable";
}

Result GtkShell::create_tray(const TraySpec& spec) {
  return sync([&]() -> Result {
    // A second tray is refused rather than replacing the first.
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

Result GtkShell::set_tray_menu(const std::vector<MenuItem>& menu) {
  return sync([&]() -> Result {
    if (!indicator_) return std::unexpected("no tray icon");
    app_indicator_set_menu(indicator_, GTK_MENU(build_menu(menu)));
    tray_.menu = menu;
    return {};
  });
}

void GtkShell::on_tray_event(std::function<void(const TrayEvent&)> handler) {
  sync([&] { tray_handler_ = std::move(handler); });
}

}  // namespace vo::shell::gtk
