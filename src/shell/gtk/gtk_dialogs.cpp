// Dialogs and the opener: the message box and the yes/no question on the event loop; opening
// an address and revealing a file through the session's desktop layer.
#include "src/shell/gtk/gtk_internal.h"

#include "src/platform/session.h"

namespace vo::shell::gtk {

int GtkShell::run_dialog(GtkMessageType type, GtkButtonsType buttons, const std::string& title, const std::string& text) {
  return sync([&] {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    int r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return r;
  });
}

void GtkShell::message_box(const std::string& title, const std::string& text) {
  run_dialog(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, text);
}

bool GtkShell::ask_yes_no(const std::string& title, const std::string& text) {
  return run_dialog(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, title, text) == GTK_RESPONSE_YES;
}

Result GtkShell::reveal_path(const std::string& path) {
  return platform::session_platform().desktop->reveal_file(path);
}

Result GtkShell::open_url(const std::string& url) { return platform::session_platform().desktop->open_url(url); }

}  // namespace vo::shell::gtk
