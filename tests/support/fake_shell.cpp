/*
 * Stands in for the desktop shell by keeping windows, tray and dialogs as plain data in memory.
 * Most commands append a line to an operation log and then change the state of the window with
 * that label, failing if there is none; tests read both back as copies. Handlers are stored when
 * registered and run when a test calls the matching fire_ method. One mutex guards this state, and
 * it is released before a stored handler runs.
 */
#include "tests/support/fake_shell.h"

#include <fmt/format.h>

namespace vo::test {

using shell::Result;

// Does not lock; the caller must already hold mu_.
void FakeShell::record(std::string op) { ops_.push_back(std::move(op)); }

Result FakeShell::create_window(const shell::WindowSpec& spec) {
  std::function<bool(const shell::WindowEvent&)> handler;
  {
    std::lock_guard lock(mu_);
    record("create " + spec.label);
    // The attempt is logged before this test, so a refused creation still shows in operations(). A
    // label with no failure set reads as false.
    if (fail_create_[spec.label]) return std::unexpected(fmt::format("cannot create window {}", spec.label));
    // Starts from a fresh state, so creating a label that exists replaces its window and drops any
    // position or scale set before.
    WindowState w;
    w.spec = spec;
    w.visible = spec.visible;
    w.always_on_top = spec.always_on_top;
    w.width = spec.width;
    w.height = spec.height;
    windows_[spec.label] = w;
  }
  return {};
}

bool FakeShell::has_window(const std::string& label) {
  std::lock_guard lock(mu_);
  return windows_.count(label) > 0;
}

// Defines one window command. #NAME turns the method name into the log entry, so show on "main"
// logs "show main", and this happens before the lookup, so failed calls are logged too. BODY may
// hold several statements separated by semicolons, but a comma outside parentheses would split it
// into another macro argument. The (void)w keeps commands with an empty BODY free of an
// unused-variable warning.
#define VO_FAKE_WINDOW_OP(NAME, BODY)                                             \
  Result FakeShell::NAME(const std::string& label) {                             \
    std::lock_guard lock(mu_);                                                   \
    record(std::string(#NAME) + " " + label);                                    \
    auto it = windows_.find(label);                                              \
    if (it == windows_.end()) return std::unexpected("window not found: " + label); \
    auto& w = it->second;                                                        \
    (void)w;                                                                     \
    BODY;                                                                        \
    return {};                                                                   \
  }
// Showing also clears the minimized flag, while hiding leaves it as it is. focus and reload leave
// no trace beyond the log.
VO_FAKE_WINDOW_OP(show, w.visible = true; w.minimized = false)
VO_FAKE_WINDOW_OP(hide, w.visible = false)
VO_FAKE_WINDOW_OP(focus, )
VO_FAKE_WINDOW_OP(unminimize, w.minimized = false)
VO_FAKE_WINDOW_OP(reload, )
#undef VO_FAKE_WINDOW_OP

Result FakeShell::close(const std::string& label) {
  std::lock_guard lock(mu_);
  record("close " + label);
  // erase returns how many entries it removed, so 0 means an unknown label. The native id stays
  // stored, and a window created again under this label gets it back.
  if (!windows_.erase(label)) return std::unexpected("window not found: " + label);
  return {};
}

// An unknown label reads as not visible, the same as a hidden window; has_window tells them apart.
bool FakeShell::is_visible(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

bool FakeShell::is_minimized(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.minimized;
}

Result FakeShell::set_size(const std::string& label, int width, int height) {
  std::lock_guard lock(mu_);
  // Logged in a fixed form, such as "set_size main 800x600", which tests can compare as text.
  record(fmt::format("set_size {} {}x{}", label, width, height));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  it->second.width = width;
  it->second.height = height;
  return {};
}

Result FakeShell::set_position(const std::string& label, int x, int y) {
  std::lock_guard lock(mu_);
  record(fmt::format("set_position {} {},{}", label, x, y));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  it->second.x = x;
  it->second.y = y;
  return {};
}

std::optional<shell::Rect> FakeShell::outer_rect(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  const auto& w = it->second;
  // The size is multiplied by the scale and cut to a whole number, while the position is passed
  // through as set. A width of 801 at scale 1.25 gives 1001.25, returned as 1001.
  return shell::Rect{w.x, w.y, static_cast<int>(w.width * w.scale), static_cast<int>(w.height * w.scale)};
}

double FakeShell::scale_factor(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  // An unknown label gets the neutral factor 1.0 and not an error.
  return it == windows_.end() ? 1.0 : it->second.scale;
}

Result FakeShell::set_always_on_top(const std::string& label, bool on) {
  std::lock_guard lock(mu_);
  record(fmt::format("set_always_on_top {} {}", label, on));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  it->second.always_on_top = on;
  return {};
}

Result FakeShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  std::lock_guard lock(mu_);
  record(fmt::format("set_ignore_cursor_events {} {}", label, ignore));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  it->second.ignore_cursor = ignore;
  return {};
}

Result FakeShell::navigate(const std::string& label, const std::string& url) {
  std::lock_guard lock(mu_);
  record(fmt::format("navigate {} {}", label, url));
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected("window not found: " + label);
  // The new address overwrites the one given at creation, so window(label)->spec.url shows the
  // latest. No navigation hook is consulted.
  it->second.spec.url = url;
  return {};
}

// The script text is dropped: nothing runs, and the log shows just the label.
Result FakeShell::eval(const std::string& label, const std::string&) {
  std::lock_guard lock(mu_);
  record("eval " + label);
  if (!windows_.count(label)) return std::unexpected("window not found: " + label);
  return {};
}

// Label and address are ignored, so each caller gets the same prepared result, which may be an
// error. It is copied under the lock and done runs after the lock is released, on the calling
// thread and before this method returns.
void FakeShell::cookies_for(const std::string&, const std::string&,
                            std::function<void(std::expected<std::vector<shell::Cookie>, std::string>)> done) {
  std::expected<std::vector<shell::Cookie>, std::string> cookies;
  {
    std::lock_guard lock(mu_);
    cookies = webview_cookies;
  }
  done(std::move(cookies));
}

// The hook itself is discarded; just the fact that one was set for this label is kept.
void FakeShell::set_navigation_hook(const std::string& label, std::function<shell::Navigation(const std::string&)>) {
  std::lock_guard lock(mu_);
  record("set_navigation_hook " + label);
}

// There is no result to report a failure with, so for an unknown label the call is logged and
// otherwise ignored.
void FakeShell::set_memory_target_low(const std::string& label, bool low) {
  std::lock_guard lock(mu_);
  record(fmt::format("set_memory_target_low {} {}", label, low));
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.memory_low = low;
}

bool FakeShell::is_suspended(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.suspended;
}

void FakeShell::resume(const std::string& label) {
  std::lock_guard lock(mu_);
  record("resume " + label);
  auto it = windows_.find(label);
  if (it != windows_.end()) {
    it->second.suspended = false;
    // Counts each resume of an existing window, even one that was not suspended.
    it->second.resumes++;
  }
}

Result FakeShell::emit(const std::string& event, const std::string& payload_json) {
  std::lock_guard lock(mu_);
  // Comes before the name check, so while failure is switched on an invalid name also reports
  // "emit refused". Refused events are not kept, and emits do not enter the operation log.
  if (fail_emit_) return std::unexpected(std::string("emit refused"));
  if (!shell::valid_event_name(event)) return std::unexpected(fmt::format("invalid event name `{}`", event));
  emitted_.push_back({event, payload_json});
  return {};
}

// Holds a single handler: registering again replaces the earlier one. The other on_ methods work
// the same way.
void FakeShell::on_invoke(std::function<void(shell::Invoke)> handler) {
  std::lock_guard lock(mu_);
  invoke_handler_ = std::move(handler);
}
void FakeShell::on_page_event(std::function<void(const std::string&, const std::string&, const std::string&)> handler) {
  std::lock_guard lock(mu_);
  page_event_handler_ = std::move(handler);
}
void FakeShell::on_window_event(std::function<bool(const shell::WindowEvent&)> handler) {
  std::lock_guard lock(mu_);
  window_event_handler_ = std::move(handler);
}

Result FakeShell::create_tray(const shell::TraySpec& spec) {
  std::lock_guard lock(mu_);
  record("create_tray " + spec.id);
  // Leaves before tray_ is set, so a failed creation keeps whatever tray was there.
  if (fail_tray_) return std::unexpected(std::string("tray unavailable"));
  tray_ = spec;
  return {};
}

Result FakeShell::set_tray_menu(const std::vector<shell::MenuItem>& menu) {
  std::lock_guard lock(mu_);
  record("set_tray_menu");
  // A tray must have been created first; the log entry is made either way.
  if (!tray_) return std::unexpected(std::string("no tray"));
  tray_->menu = menu;
  return {};
}

void FakeShell::on_tray_event(std::function<void(const shell::TrayEvent&)> handler) {
  std::lock_guard lock(mu_);
  tray_handler_ = std::move(handler);
}
void FakeShell::on_second_instance(std::function<void(const std::vector<std::string>&, const std::string&)> handler) {
  std::lock_guard lock(mu_);
  second_instance_handler_ = std::move(handler);
}
void FakeShell::on_deep_link(std::function<void(const std::vector<std::string>&)> handler) {
  std::lock_guard lock(mu_);
  deep_link_handler_ = std::move(handler);
}

// The fake has no event loop: tasks run at once on the calling thread.
void FakeShell::run_on_main(std::function<void()> task) { task(); }

// Returns at once, with the code given to exit or 0 if exit has not been called.
int FakeShell::run() {
  std::lock_guard lock(mu_);
  return exit_code_.value_or(0);
}

// Does not end the process. A second call overwrites the code, and both calls are in the log.
void FakeShell::exit(int code) {
  std::lock_guard lock(mu_);
  record(fmt::format("exit {}", code));
  exit_code_ = code;
}

void FakeShell::message_box(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  boxes_.emplace_back(title, text);
}

// Shares one list with message_box, so boxes() shows both kinds in the order they were raised. The
// answer is the preset yes_no_answer, given without waiting.
bool FakeShell::ask_yes_no(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  boxes_.emplace_back(title, text);
  return yes_no_answer;
}

std::vector<FakeShell::Emitted> FakeShell::emitted() {
  std::lock_guard lock(mu_);
  return emitted_;
}

std::vector<std::string> FakeShell::emitted_names() {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (auto& e : emitted_) names.push_back(e.event);
  return names;
}

void FakeShell::clear_emitted() {
  std::lock_guard lock(mu_);
  emitted_.clear();
}

// Returns a copy, a snapshot that later commands do not update.
std::optional<FakeShell::WindowState> FakeShell::window(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeShell::operations() {
  std::lock_guard lock(mu_);
  return ops_;
}

std::vector<std::pair<std::string, std::string>> FakeShell::boxes() {
  std::lock_guard lock(mu_);
  return boxes_;
}

std::optional<shell::TraySpec> FakeShell::tray() {
  std::lock_guard lock(mu_);
  return tray_;
}

std::optional<int> FakeShell::exit_code() {
  std::lock_guard lock(mu_);
  return exit_code_;
}

// The handler is copied under the lock and called after it is released, because a handler that
// calls back into the shell takes mu_ itself. With no handler the result is false. The label need
// not name an existing window, and no window state changes here: firing a close event does not
// remove the window.
bool FakeShell::fire_window_event(const std::string& label, shell::WindowEventKind kind) {
  std::function<bool(const shell::WindowEvent&)> h;
  {
    std::lock_guard lock(mu_);
    h = window_event_handler_;
  }
  return h ? h(shell::WindowEvent{label, kind}) : false;
}

void FakeShell::fire_tray_event(const shell::TrayEvent& ev) {
  std::function<void(const shell::TrayEvent&)> h;
  {
    std::lock_guard lock(mu_);
    h = tray_handler_;
  }
  if (h) h(ev);
}

void FakeShell::fire_second_instance(const std::vector<std::string>& args, const std::string& cwd) {
  std::function<void(const std::vector<std::string>&, const std::string&)> h;
  {
    std::lock_guard lock(mu_);
    h = second_instance_handler_;
  }
  if (h) h(args, cwd);
}

void FakeShell::fire_page_event(const std::string& label, const std::string& event, const std::string& payload_json) {
  std::function<void(const std::string&, const std::string&, const std::string&)> h;
  {
    std::lock_guard lock(mu_);
    h = page_event_handler_;
  }
  if (h) h(label, event, payload_json);
}

// Moves the request on to the handler; without one it is dropped and nobody answers it.
void FakeShell::fire_invoke(shell::Invoke inv) {
  std::function<void(shell::Invoke)> h;
  {
    std::lock_guard lock(mu_);
    h = invoke_handler_;
  }
  if (h) h(std::move(inv));
}

void FakeShell::set_fail_emit(bool fail) {
  std::lock_guard lock(mu_);
  fail_emit_ = fail;
}
// Stays in force for this label until it is set to false, and may be set before the window exists.
void FakeShell::set_fail_create_window(const std::string& label, bool fail) {
  std::lock_guard lock(mu_);
  fail_create_[label] = fail;
}
void FakeShell::set_fail_tray(bool fail) {
  std::lock_guard lock(mu_);
  fail_tray_ = fail;
}
std::optional<uint64_t> FakeShell::native_window_id(const std::string& label) {
  std::lock_guard lock(mu_);
  auto id = native_ids_.find(label);
  // Both are required: an id set in advance stays hidden until the window is created, and is
  // hidden again once it is closed.
  if (id == native_ids_.end() || !windows_.contains(label)) return std::nullopt;
  return id->second;
}

// Passing none removes the id. Unlike the scale, an id can be set before its window exists.
void FakeShell::set_native_id(const std::string& label, std::optional<uint64_t> id) {
  std::lock_guard lock(mu_);
  if (id) native_ids_[label] = *id;
  else native_ids_.erase(label);
}

void FakeShell::set_scale(const std::string& label, double scale) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  // Ignored for an unknown label, so set the scale after create_window.
  if (it != windows_.end()) it->second.scale = scale;
}

}  // namespace vo::test
