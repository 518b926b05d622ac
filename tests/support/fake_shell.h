/*
 * Lets code written against shell::Shell run without real windows. The overrides are the side that
 * code calls, and they share the maps, logs and handler slots below with a second set of functions
 * meant for the test. A test sets up answers and failures first, lets the code run, fires events
 * into the handlers it registered, and then reads back what was recorded. The read functions hand
 * out values rather than references, so what a test holds is a snapshot.
 */
#pragma once
// A recording in-process window shell for unit tests: windows are plain state, every
// emit, window operation and dialog is recorded, and handlers can be driven by the test.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "src/shell/shell.h"

namespace vo::test {

class FakeShell : public shell::Shell {
 public:
  // One emitted event. The payload stays JSON text, so a test compares or parses it itself.
  struct Emitted {
    std::string event;
    std::string payload_json;
  };
  // The state of one window. A new entry starts hidden, at 0,0 with zero size and a scale of 1.0;
  // position and size have their own fields beside `spec`.
  struct WindowState {
    shell::WindowSpec spec;
    bool visible = false;
    bool minimized = false;
    bool always_on_top = false;
    bool ignore_cursor = false;
    bool memory_low = false;
    bool suspended = false;
    // A count rather than a flag, so a test can tell one resume from several.
    int resumes = 0;
    int x = 0, y = 0;
    int width = 0, height = 0;
    double scale = 1.0;
  };

  std::string name() const override { return "fake"; }

  shell::Result create_window(const shell::WindowSpec& spec) override;
  bool has_window(const std::string& label) override;
  shell::Result show(const std::string& label) override;
  shell::Result hide(const std::string& label) override;
  shell::Result focus(const std::string& label) override;
  shell::Result unminimize(const std::string& label) override;
  shell::Result close(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool is_minimized(const std::string& label) override;
  shell::Result set_size(const std::string& label, int width, int height) override;
  shell::Result set_position(const std::string& label, int x, int y) override;
  std::optional<shell::Rect> outer_rect(const std::string& label) override;
  double scale_factor(const std::string& label) override;
  shell::Result set_always_on_top(const std::string& label, bool on) override;
  shell::Result set_ignore_cursor_events(const std::string& label, bool ignore) override;
  shell::Result navigate(const std::string& label, const std::string& url) override;
  shell::Result eval(const std::string& label, const std::string& script) override;
  shell::Result reload(const std::string& label) override;
  void cookies_for(const std::string& label, const std::string& url,
                   std::function<void(std::expected<std::vector<shell::Cookie>, std::string>)> done) override;
  void set_navigation_hook(const std::string& label, std::function<shell::Navigation(const std::string&)> hook) override;
  void set_memory_target_low(const std::string& label, bool low) override;
  bool is_suspended(const std::string& label) override;
  void resume(const std::string& label) override;

  shell::Result emit(const std::string& event, const std::string& payload_json) override;
  void on_invoke(std::function<void(shell::Invoke)> handler) override;
  void on_page_event(std::function<void(const std::string&, const std::string&, const std::string&)> handler) override;
  void on_window_event(std::function<bool(const shell::WindowEvent&)> handler) override;

  shell::Result create_tray(const shell::TraySpec& spec) override;
  shell::Result set_tray_menu(const std::vector<shell::MenuItem>& menu) override;
  void on_tray_event(std::function<void(const shell::TrayEvent&)> handler) override;

  void on_second_instance(std::function<void(const std::vector<std::string>&, const std::string&)> handler) override;
  void on_deep_link(std::function<void(const std::vector<std::string>&)> handler) override;
  void run_on_main(std::function<void()> task) override;
  int run() override;
  void exit(int code) override;

  void message_box(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  // The scripted id while the window exists (none by default, as in a Wayland session).
  std::optional<uint64_t> native_window_id(const std::string& label) override;

  // --- test side ---
  std::vector<Emitted> emitted();
  std::vector<std::string> emitted_names();
  void clear_emitted();
  // The window comes back as a copy, so changing it does not alter the fake.
  std::optional<WindowState> window(const std::string& label);
  std::vector<std::string> operations();          // "show main", "hide minimap", ...
  std::vector<std::pair<std::string, std::string>> boxes();  // (title, text)
  std::optional<shell::TraySpec> tray();
  std::optional<int> exit_code();

  // Drives the registered handlers as the real shell would.
  bool fire_window_event(const std::string& label, shell::WindowEventKind kind);  // returns "prevented"
  void fire_tray_event(const shell::TrayEvent& ev);
  void fire_second_instance(const std::vector<std::string>& args, const std::string& cwd);
  void fire_page_event(const std::string& label, const std::string& event, const std::string& payload_json);
  void fire_invoke(shell::Invoke inv);

  // Fail the next operations: emit refuses every event; create_window / create_tray fail.
  void set_fail_emit(bool fail);
  // Failure is set per label, so one window can fail while others are still made.
  void set_fail_create_window(const std::string& label, bool fail);
  void set_fail_tray(bool fail);
  void set_scale(const std::string& label, double scale);
  // The native id the window `label` reports, now or once it is made; none: no id.
  void set_native_id(const std::string& label, std::optional<uint64_t> id);
  // A plain public field with no lock around it: set it before code on another thread may ask.
  bool yes_no_answer = true;
  // What cookies_for reports for every window (an error text fails the read).
  std::expected<std::vector<shell::Cookie>, std::string> webview_cookies = std::vector<shell::Cookie>{};

 private:
  void record(std::string op);
  // std::mutex is not recursive: a function that holds it must not call another that locks it, and
  // a handler that may call back into the shell has to run after it is released.
  std::mutex mu_;
  // Keyed by window label, as are fail_create_ and native_ids_. Those are separate maps, so a
  // failure or an id can be set for a label that has no window yet.
  std::map<std::string, WindowState> windows_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> ops_;
  std::vector<std::pair<std::string, std::string>> boxes_;
  std::optional<shell::TraySpec> tray_;
  // Optional because 0 is a real exit code, so "no exit yet" needs a value of its own.
  std::optional<int> exit_code_;
  bool fail_emit_ = false;
  bool fail_tray_ = false;
  std::map<std::string, bool> fail_create_;
  // A missing entry means no id, so no number has to be set aside for that.
  std::map<std::string, uint64_t> native_ids_;
  // Each kind of event has one slot. A std::function holds a single target, so assigning a new
  // handler drops the earlier one, and calling an empty slot throws std::bad_function_call.
  std::function<void(shell::Invoke)> invoke_handler_;
  std::function<void(const std::string&, const std::string&, const std::string&)> page_event_handler_;
  std::function<bool(const shell::WindowEvent&)> window_event_handler_;
  std::function<void(const shell::TrayEvent&)> tray_handler_;
  std::function<void(const std::vector<std::string>&, const std::string&)> second_instance_handler_;
  std::function<void(const std::vector<std::string>&)> deep_link_handler_;
};

}  // namespace vo::test
