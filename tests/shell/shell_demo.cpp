// Tries the shell by hand: opens the configured windows and a minimap, a tray, and answers
// every host command with "Command {name} not found". Not part of the product.
//   shell_demo [--shell headless] [--serve PORT]
#include <iostream>

#include "src/shell/config_link.h"
#include "src/shell/shell_factory.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto shell = vo::shell::make_shell(args);
  if (!shell) return 2;
  for (const auto& spec : vo::shell::cfg::configured_windows()) {
    if (auto r = shell->create_window(spec); !r) std::cerr << r.error() << "\n";
  }
  vo::shell::WindowSpec mini;
  mini.label = "minimap";
  mini.url = "minimap.html";
  mini.title = "minimap";
  mini.width = mini.height = 260;
  mini.resizable = mini.decorated = mini.focusable = mini.shadow = mini.visible = false;
  mini.transparent = mini.always_on_top = mini.skip_taskbar = true;
  (void)shell->create_window(mini);
  if (const char* d = std::getenv("VO_DEMO_DATA")) shell->set_local_data_dir(d);
  (void)shell->create_tray({"main", "Vaelmor Corvan Overlay", "", {{"show", "Mostrar ventana"}, {"quit", "Salir"}}});
  shell->on_tray_event([&](const vo::shell::TrayEvent& e) {
    if (e.kind == vo::shell::TrayEventKind::MenuItem && e.item_id == "quit") shell->exit(0);
    if (e.kind == vo::shell::TrayEventKind::MenuItem && e.item_id == "show") (void)shell->show("main");
  });
  shell->on_invoke([](vo::shell::Invoke inv) { inv.respond(false, "Command " + inv.command + " not found"); });
  return shell->run();
}
