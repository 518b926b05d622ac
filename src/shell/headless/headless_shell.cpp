/*
 * Runs the shell without a display: windows are records in a map, and changes to them are printed
 * as JSON lines. A reader thread parses input lines and queues them; run() takes the tasks one by
 * one on its own thread and passes calls and page events to core_. An optional loopback server
 * feeds messages from real pages into the same queue. mu_ guards the records and handlers, out_mu_
 * the output. Handlers are copied under mu_ and called after it is released, so they may call back
 * into the shell. When input ends, open calls are awaited before the loop stops.
 */
#include "src/shell/headless/headless_shell.h"

#include <unistd.h>

#include <iostream>
#include <thread>

#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/utf8.h"
#include "src/shell/asset_path.h"
#include "src/shell/config_link.h"
#include "src/shell/deep_link.h"
#include "src/shell/headless/input_lines.h"

namespace vo::shell {
namespace {

// Every text of a line is valid UTF-8: bytes that are not (quoted from a malformed input
// line) become U+FFFD.
std::string quote(std::string_view s) { return json::write(json::Value(platform::sanitize_utf8(s))); }
std::string boolean(bool b) { return b ? "true" : "false"; }

// Only the mark "://" is looked for, so an empty url counts as embedded too.
bool embedded_url(const std::string& url) {
  return url.find("://") == std::string::npos;  // "index.html", "minimap.html#x"
}

// A page's event is printed for whoever drives the shell; a payload longer than this (a whole
// trail) only by its size: written back whole it would cost the loop more than the event.
constexpr size_t kPrintedPayloadMax = 4096;

// The error_code overload does not throw when the folder is gone or unreadable; callers then get
// an empty text.
std::string working_folder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

// A read_line or write_line given in the options is kept; only a missing one is replaced with
// standard input or output.
HeadlessShell::HeadlessShell(HeadlessOptions options) : options_(std::move(options)), core_(*this) {
  if (!options_.read_line) {
    // The InputLines sits in a shared_ptr so that copies of this std::function go on reading from
    // the same reader. An overlong line is reported and skipped, and the loop reads on; nullopt is
    // returned only when the reader has no more lines.
    options_.read_line = [this, lines = std::make_shared<InputLines>(STDIN_FILENO)]() -> std::optional<std::string> {
      for (;;) {
        auto line = lines->next();
        if (!line) return std::nullopt;
        if (!line->too_long) return std::move(line->text);
        out(fmt::format("{{\"error\":{}}}", quote(fmt::format("input line too long: over {} bytes", InputLines::kMaxLine))));
      }
    };
  }
  if (!options_.write_line) {
    // Flushed after every line, or a driver on the other end of a pipe would wait for output still
    // held in the buffer.
    options_.write_line = [](const std::string& line) { std::cout << line << '\n' << std::flush; };
  }
  // The payload goes into the line unquoted because it is JSON already, while event and label are
  // plain texts and need quote(). A payload of 4096 bytes is printed whole; one of 4097 appears
  // only as "payload_bytes":4097. The handler gets the full payload either way.
  core_.set_page_event_handler([this](const std::string& label, const std::string& event, const std::string& payload) {
    if (payload.size() <= kPrintedPayloadMax)
      out(fmt::format("{{\"event\":{},\"payload\":{},\"from\":{}}}", quote(event), payload, quote(label)));
    else
      out(fmt::format("{{\"event\":{},\"payload_bytes\":{},\"from\":{}}}", quote(event), payload.size(), quote(label)));
    std::function<void(const std::string&, const std::string&, const std::string&)> h;
    {
      std::lock_guard lock(mu_);
      h = page_event_handler_;
    }
    if (h) h(label, event, payload);
  });
}

// The callbacks of both the listener and the server capture this, so both are stopped before the
// members go. After a normal run() they have been stopped once already.
HeadlessShell::~HeadlessShell() {
  listener_.stop();
  if (server_) server_->stop();
}

// The one place where lines are written, so lines from different threads never mix. It takes only
// out_mu_, which is why code holding mu_ may call it. write_line runs under that lock and must not
// lead back here.
void HeadlessShell::out(const std::string& line) {
  std::lock_guard lock(out_mu_);
  options_.write_line(line);
}

// key and value_json are inserted as they are, so a text value must come through quote(). For
// example "main", "size" and "[800,600]" give {"window":"main","size":[800,600]}.
void HeadlessShell::window_line(const std::string& label, const std::string& key, const std::string& value_json) {
  out(fmt::format("{{\"window\":{},\"{}\":{}}}", quote(label), key, value_json));
}

// With an id the error takes the form of an answer, so the driver can match it to its line;
// without one it is a plain error line.
void HeadlessShell::line_error(const json::Value& id, const std::string& text) {
  if (id.is_null()) out(fmt::format("{{\"error\":{}}}", quote(text)));
  else out(BridgeCore::answer_error(id, text));
}

// The result matters for CloseRequested, where true means the close is prevented. A missing
// handler or one that throws counts as false, so a failing handler cannot keep a window open.
bool HeadlessShell::window_event(const std::string& label, WindowEventKind kind) {
  std::function<bool(const WindowEvent&)> h;
  {
    std::lock_guard lock(mu_);
    h = window_handler_;
  }
  if (!h) return false;
  try {
    return h(WindowEvent{label, kind});
  } catch (const std::exception& e) {
    VO_ERROR("vaelmor_overlay_lib::shell", "window event handler failed: {}", e.what());
    return false;
  }
}

// Both conditions are needed: an external window never has an own page, and a normal one stops
// having it once it navigates to a full address. The url can change, so callers hold mu_.
bool HeadlessShell::own_page(const Window& w) const { return !w.spec.external && embedded_url(w.url); }

// ---------------------------------------------------------------- windows

Result HeadlessShell::create_window(const WindowSpec& spec) {
  {
    // The check for the label and the insertion share one lock, so two threads cannot both create
    // the same label.
    std::lock_guard lock(mu_);
    if (spec.label.empty()) return std::unexpected("a window needs a label");
    if (windows_.contains(spec.label)) return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));
    Window w;
    w.spec = spec;
    w.visible = spec.visible;
    w.always_on_top = spec.always_on_top;
    w.width = spec.width;
    w.height = spec.height;
    w.url = spec.url;
    // Every page load takes a fresh number, here and in navigate() and reload(), so the page
    // before and the page after are told apart even under one label.
    w.page_id = next_page_id_++;
    windows_[spec.label] = std::move(w);
  }
  // Printed before the Shown event, so the driver learns of the window before any line that the
  // event's handler causes.
  out(fmt::format("{{\"window\":{},\"created\":true,\"url\":{},\"external\":{},\"width\":{},\"height\":{},\"visible\":{}}}",
                  quote(spec.label), quote(spec.external ? std::string("(external)") : spec.url), boolean(spec.external),
                  spec.width, spec.height, boolean(spec.visible)));
  if (spec.visible) window_event(spec.label, WindowEventKind::Shown);
  return {};
}

bool HeadlessShell::has_window(const std::string& label) {
  std::lock_guard lock(mu_);
  return windows_.contains(label);
}

// Leaves lock, it and w in the calling method's scope, or returns an error from it for an unknown
// label. w is good only while the lock is held, since another thread may erase the record
// afterwards. Callers therefore note what changed, unlock, and only then print and fire events.
#define VO_WINDOW_OR_FAIL(label)                                                       \
  std::unique_lock lock(mu_);                                                          \
  auto it = windows_.find(label);                                                      \
  if (it == windows_.end()) return std::unexpected(fmt::format("window not found: {}", label)); \
  Window& w = it->second;

// Showing a window that is visible already prints nothing and fires nothing; hide() works the same
// way in reverse.
Result HeadlessShell::show(const std::string& label) {
  VO_WINDOW_OR_FAIL(label);
  bool changed = !w.visible;
  w.visible = true;
  lock.unlock();
  if (changed) {
    window_line(label, "visible", "true");
    window_event(label, WindowEventKind::Shown);
  }
  return {};
}

Result HeadlessShell::hide(const std::string& label) {
  VO_WINDOW_OR_FAIL(label);
  bool changed = w.visible;
  w.visible = false;
  lock.unlock();
  if (changed) {
    window_line(label, "visible", "false");
    window_event(label, WindowEventKind::Hidden);
  }
  return {};
}

Result HeadlessShell::focus(const std::string& label) {
  VO_WINDOW_OR_FAIL(label);
  if (!w.spec.focusable) return std::unexpected(fmt::format("window {} cannot take the focus", label));
  lock.unlock();
  // No focus state is kept, so every call prints and fires, even twice in a row for one window.
  window_line(label, "focused", "true");
  window_event(label, WindowEventKind::Focused);
  return {};
}

Result HeadlessShell::unminimize(const std::string& label) {
  VO_WINDOW_OR_FAIL(label);
  bool changed = w.minimized;
  w.minimized = false;
  lock.unlock();
  if (changed) window_line(label, "minimized", "false");
  return {};
}

// Closes without asking; the "close" input line fires CloseRequested first. The record is erased
// before Destroyed is fired, so the handler no longer finds the window and may reuse its label.
Result HeadlessShell::close(const std::string& label) {
  {
    std::lock_guard lock(mu_);
    if (!windows_.erase(label)) return std::unexpected(fmt::format("window not found: {}", label));
  }
  core_.forget_window(label);
  window_line(label, "closed", "true");
  window_event(label, WindowEventKind::Destroyed);
  return {};
}

bool HeadlessShell::is_visible(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

bool HeadlessShell::is_minimized(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.minimized;
}

Result HeadlessShell::set_size(const std::string& label, int width, int height) {
  VO_WINDOW_OR_FAIL(label);
  // Sizes below the minimum are raised, not refused: with min_width 300 a request for 200 gives
  // 300. The change is judged after that, so repeating the request on a window already 300 wide
  // prints nothing if the height stays too.
  width = std::max(width, w.spec.min_width);
  height = std::max(height, w.spec.min_height);
  bool changed = w.width != width || w.height != height;
  w.width = width;
  w.height = height;
  lock.unlock();
  if (changed) {
    window_line(label, "size", fmt::format("[{},{}]", width, height));
    window_event(label, WindowEventKind::Resized);
  }
  return {};
}

Result HeadlessShell::set_position(const std::string& label, int x, int y) {
  VO_WINDOW_OR_FAIL(label);
  bool changed = w.x != x || w.y != y;
  w.x = x;
  w.y = y;
  lock.unlock();
  if (changed) {
    window_line(label, "position", fmt::format("[{},{}]", x, y));
    window_event(label, WindowEventKind::Moved);
  }
  return {};
}

std::optional<Rect> HeadlessShell::outer_rect(const std::string& label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // These windows have no frame, so the outer rectangle is simply the stored position and size.
  return Rect{it->second.x, it->second.y, it->second.width, it->second.height};
}

// Unknown labels get 1.0 as well, so positions and sizes here need no conversion.
double HeadlessShell::scale_factor(const std::string&) { return 1.0; }

Result HeadlessShell::set_always_on_top(const std::string& label, bool on) {
  VO_WINDOW_OR_FAIL(label);
  bool changed = w.always_on_top != on;
  w.always_on_top = on;
  lock.unlock();
  if (changed) window_line(label, "always_on_top", boolean(on));
  return {};
}

Result HeadlessShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  VO_WINDOW_OR_FAIL(label);
  bool changed = w.ignore_cursor != ignore;
  w.ignore_cursor = ignore;
  lock.unlock();
  if (changed) window_line(label, "ignore_cursor_events", boolean(ignore));
  return {};
}

Result HeadlessShell::navigate(const std::string& label, const std::string& url) {
  VO_WINDOW_OR_FAIL(label);
  // The hook is copied and run without the lock, because it is the program's code and may use this
  // shell. A denial still returns success: the request was handled, and the url and page number
  // stay as they were.
  auto hook = w.navigation_hook;
  lock.unlock();
  if (hook && hook(url) == Navigation::Deny) {
    window_line(label, "navigation_denied", "true");
    return {};
  }
  lock.lock();
  // The window may have been closed while the hook ran, which would leave the old iterator and w
  // dangling, so it is looked up again.
  it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(fmt::format("window not found: {}", label));
  it->second.url = url;
  it->second.page_id = next_page_id_++;
  bool external = it->second.spec.external;
  lock.unlock();
  core_.forget_window(label);
  // The address of a remote page may carry codes or tokens: only its kind is printed.
  window_line(label, "navigated", quote(external || !embedded_url(url) ? std::string("(external)") : url));
  return {};
}

Result HeadlessShell::eval(const std::string& label, const std::string& script) {
  VO_WINDOW_OR_FAIL(label);
  (void)w;
  lock.unlock();
  // There is no script engine, so the script is only printed and success says nothing about its
  // effect.
  window_line(label, "eval", quote(script));
  return {};
}

Result HeadlessShell::reload(const std::string& label) {
  VO_WINDOW_OR_FAIL(label);
  w.page_id = next_page_id_++;
  lock.unlock();
  core_.forget_window(label);
  window_line(label, "reloaded", "true");
  return {};
}

void HeadlessShell::cookies_for(const std::string& label, const std::string&,
                                std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) {
  // Whether the window exists is settled at the time of the call, but done runs later as a task of
  // the loop, not inside this call.
  bool exists = has_window(label);
  run_on_main([exists, label, done = std::move(done)] {
    if (!exists) done(std::unexpected(fmt::format("window not found: {}", label)));
    else done(std::vector<Cookie>{});  // no web engine here: no page ever set a cookie
  });
}

// The hook is stored in the window's record, so it survives navigation and goes when the window
// closes. For an unknown label it is dropped silently.
void HeadlessShell::set_navigation_hook(const std::string& label, std::function<Navigation(const std::string&)> hook) {
  std::lock_guard lock(mu_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.navigation_hook = std::move(hook);
}

void HeadlessShell::set_memory_target_low(const std::string& label, bool low) {
  std::unique_lock lock(mu_);
  auto it = windows_.find(label);
  // An unknown window and an unchanged setting both end here without a line.
  if (it == windows_.end() || it->second.memory_low == low) return;
  it->second.memory_low = low;
  lock.unlock();
  window_line(label, "memory_target", quote(low ? "low" : "normal"));
}

bool HeadlessShell::is_suspended(const std::string&) { return false; }
void HeadlessShell::resume(const std::string&) {}

#undef VO_WINDOW_OR_FAIL

// ---------------------------------------------------------------- bridge

Result HeadlessShell::emit(const std::string& event, const std::string& payload_json) {
  // Both checks come before printing because the payload is placed in the line unquoted, and bad
  // JSON would break the whole line. The line is printed ahead of core_.emit, so it stands
  // whatever that returns.
  if (!valid_event_name(event)) return std::unexpected(fmt::format("invalid event name: {}", quote(event)));
  if (!host_payload_ok(payload_json)) return std::unexpected("event payload is not valid JSON");
  out(fmt::format("{{\"event\":{},\"payload\":{}}}", quote(event), payload_json));
  return core_.emit(event, payload_json);
}

void HeadlessShell::on_invoke(std::function<void(Invoke)> handler) { core_.set_invoke_handler(std::move(handler)); }

void HeadlessShell::on_page_event(
    std::function<void(const std::string&, const std::string&, const std::string&)> handler) {
  std::lock_guard lock(mu_);
  page_event_handler_ = std::move(handler);
}

void HeadlessShell::on_window_event(std::function<bool(const WindowEvent&)> handler) {
  std::lock_guard lock(mu_);
  window_handler_ = std::move(handler);
}

// ---------------------------------------------------------------- tray

namespace {
// An entry becomes {"id":"quit","text":"Quit"}, in menu order; an empty menu gives [].
std::string menu_json(const std::vector<MenuItem>& menu) {
  json::Ordered arr = json::Ordered::array();
  for (const auto& m : menu) arr.push_back(json::Ordered{{"id", m.id}, {"text", m.text}});
  return json::write(arr);
}
}  // namespace

Result HeadlessShell::create_tray(const TraySpec& spec) {
  {
    std::lock_guard lock(mu_);
    // One tray at a time. The stored spec is what "tray" input lines and quit_as_tray_does() later
    // search for menu items.
    if (tray_) return std::unexpected("the tray icon exists already");
    tray_ = spec;
  }
  out(fmt::format("{{\"tray\":\"created\",\"id\":{},\"tooltip\":{},\"menu\":{}}}", quote(spec.id), quote(spec.tooltip),
                  menu_json(spec.menu)));
  return {};
}

Result HeadlessShell::set_tray_menu(const std::vector<MenuItem>& menu) {
  {
    std::lock_guard lock(mu_);
    if (!tray_) return std::unexpected("no tray icon");
    tray_->menu = menu;
  }
  out(fmt::format("{{\"tray\":\"menu\",\"menu\":{}}}", menu_json(menu)));
  return {};
}

void HeadlessShell::on_tray_event(std::function<void(const TrayEvent&)> handler) {
  std::lock_guard lock(mu_);
  tray_handler_ = std::move(handler);
}

// ---------------------------------------------------------------- process

void HeadlessShell::on_second_instance(
    std::function<void(const std::vector<std::string>&, const std::string&)> handler) {
  std::lock_guard lock(mu_);
  second_instance_handler_ = std::move(handler);
}

void HeadlessShell::on_deep_link(std::function<void(const std::vector<std::string>&)> handler) {
  std::lock_guard lock(mu_);
  deep_link_handler_ = std::move(handler);
  // The links this launch was started with wait for the first handler.
  if (!startup_links_.empty() && deep_link_handler_) {
    // The task looks the handler up again when it runs, so one set in the meantime gets the links.
    // startup_links_ is filled by claim_single_instance(), which has to come before this call for
    // the links to be found.
    run_on_main([this, links = std::move(startup_links_)] {
      std::function<void(const std::vector<std::string>&)> h;
      {
        std::lock_guard lock(mu_);
        h = deep_link_handler_;
      }
      try {
        if (h) h(links);
      } catch (const std::exception& e) {
        VO_ERROR("vaelmor_overlay_lib::shell", "deep-link handler failed: {}", e.what());
      }
    });
    // A moved-from vector is not guaranteed to be empty; clearing it makes sure that a later
    // handler does not get the links again.
    startup_links_.clear();
  }
}

std::expected<bool, std::string> HeadlessShell::claim_single_instance(const std::vector<std::string>& args) {
  auto path = instance_socket_path(cfg::identity().identifier);
  if (!path) return std::unexpected(path.error());
  // The callback only queues the launch, so take_launch() runs on the loop. One that arrives
  // before run() waits in the queue until the loop starts.
  auto claimed = listener_.claim(*path, Launch{args, working_folder()}, [this](Launch l) {
    run_on_main([this, l = std::move(l)] { take_launch(l.args, l.cwd); });
  });
  // Links are kept only when the claim gave true; on false or an error this process holds none
  // back for a handler.
  if (claimed && *claimed) {
    std::lock_guard lock(mu_);
    startup_links_ = deep_link_urls(args, cfg::deep_link_scheme());
  }
  return claimed;
}

std::expected<void, std::string> HeadlessShell::lock_instance_data(const std::filesystem::path& file) {
  return listener_.hold_data_lock(file);
}

void HeadlessShell::release_single_instance() { listener_.stop(); }

void HeadlessShell::take_launch(const std::vector<std::string>& args, const std::string& cwd) {
  std::function<void(const std::vector<std::string>&, const std::string&)> second;
  std::function<void(const std::vector<std::string>&)> links;
  {
    std::lock_guard lock(mu_);
    second = second_instance_handler_;
    links = deep_link_handler_;
  }
  auto urls = deep_link_urls(args, cfg::deep_link_scheme());
  try {
    // Links are handed over first, and only if there are some. The second-instance handler gets
    // the complete arguments, links included.
    if (links && !urls.empty()) links(urls);
    if (second) second(args, cwd);
  } catch (const std::exception& e) {
    VO_ERROR("vaelmor_overlay_lib::shell", "second launch handler failed: {}", e.what());
  }
}

void HeadlessShell::run_on_main(std::function<void()> task) { tasks_.send(std::move(task)); }

void HeadlessShell::exit(int code) {
  // The code is stored before the flag, because run() returns exit_code_ once it sees exiting_.
  // The empty task is needed since the loop may be blocked in receive() and would not look at the
  // flag.
  exit_code_ = code;
  exiting_ = true;
  tasks_.send([] {});  // wakes the loop
}

// Starts the server if a port is given, then the reader, then works through tasks until exit() is
// called. Returns 1 if the server or the reader thread cannot start, otherwise the code given to
// exit().
int HeadlessShell::run() {
  if (options_.serve_port) {
    LoopbackHooks hooks;
    // A label is served only if its window exists and shows an own page at that moment, so
    // navigating away or closing it changes the answer.
    hooks.window_served = [this](const std::string& label) {
      std::lock_guard lock(mu_);
      auto it = windows_.find(label);
      return it != windows_.end() && own_page(it->second) && bridge_served(label, true);
    };
    // The hooks for messages and closed pages only queue work, so core_ handles them on the loop,
    // in turn with the input lines.
    hooks.message = [this](const Page& page, std::string text) {
      run_on_main([this, page, text = std::move(text)] { core_.handle_message(page, text); });
    };
    hooks.closed = [this](uint64_t id) { run_on_main([this, id] { core_.forget_page(id); }); };
    // Read anew on each call, so a folder set after the server started still takes effect.
    hooks.scope_root = [this] {
      std::lock_guard lock(mu_);
      return scope_root_;
    };
    server_ = std::make_unique<LoopbackServer>(std::move(hooks), make_token());
    auto port = server_->start(*options_.serve_port);
    if (!port) {
      out(fmt::format("{{\"error\":{}}}", quote(port.error())));
      return 1;
    }
    out(fmt::format("{{\"serving\":{}}}", quote(server_->page_address())));
  }

  bool reader_started = spawn("headless-input", [this] {
    while (auto line = options_.read_line()) {
      // Checked only once a line has come in, because the thread is blocked in read_line() until
      // then.
      if (exiting_) return;
      if (line->find_first_not_of(" \t\r") == std::string::npos) continue;
      // Each line is parsed once, here, off the loop; the loop takes the parsed line.
      auto parsed = std::make_shared<ParsedInput>(parse_input(*line));
      const auto& v = parsed->line;
      // A pause is the reader's: it lets earlier calls answer before the next line goes in.
      if (v && v->is_object() && v->size() == 1 && v->contains("wait_ms")) {
        // A pause is capped at 600000 ms, so 900000 sleeps ten minutes. A negative or fractional
        // value is passed on, and handle_input() answers it with an error.
        auto& ms = (*v)["wait_ms"];
        if (ms.is_number_integer() && ms.get<int64_t>() >= 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ms.get<int64_t>(), 600000)));
          continue;
        }
      }
      // The shared_ptr spares a deep copy of the parsed line whenever the std::function is copied.
      // Moving out of it is fine as the task runs once.
      run_on_main([this, parsed] { handle_input(std::move(*parsed)); });
    }
    // Queued behind the last line, so every earlier line has been handled before the drain begins.
    run_on_main([this] { end_of_input(); });
  });
  if (!reader_started) return 1;

  while (!exiting_) {
    auto task = tasks_.receive();
    if (!task) break;
    // A task that throws is reported and the loop takes the next one; one bad line does not end
    // the run.
    try {
      (*task)();
    } catch (const std::exception& e) {
      report_fault(fmt::format("headless shell task: {}", e.what()));
    }
  }
  // Launches that arrive now would be answered but never handled: they start anew instead.
  listener_.stop();
  if (server_) server_->stop();
  return exit_code_;
}

void HeadlessShell::end_of_input() {
  // The drain waits off the loop, so answers that need the loop can still arrive.
  bool ok = spawn("headless-drain", [this] {
    // A false result means calls were still open when drain_timeout ran out; their number is
    // printed and the shell quits all the same.
    if (!core_.wait_idle(options_.drain_timeout))
      out(fmt::format("{{\"error\":{}}}", quote(fmt::format("{} call(s) still unanswered at the end of input", core_.pending()))));
    run_on_main([this] { quit_as_tray_does(); });
  });
  // Without a thread to wait on, it quits at once; waiting here would block the very loop the
  // answers need.
  if (!ok) quit_as_tray_does();
}

// Ends the run as if the user had picked the tray's "quit" item, so the program's own shutdown
// code runs. This needs both a handler and a menu item with that id; otherwise it goes straight to
// exit(0).
void HeadlessShell::quit_as_tray_does() {
  std::function<void(const TrayEvent&)> h;
  bool has_quit = false;
  {
    std::lock_guard lock(mu_);
    h = tray_handler_;
    if (tray_)
      for (const auto& m : tray_->menu) has_quit |= m.id == "quit";
  }
  if (h && has_quit) {
    try {
      h(TrayEvent{TrayEventKind::MenuItem, "quit"});
    } catch (const std::exception& e) {
      VO_ERROR("vaelmor_overlay_lib::shell", "tray handler failed: {}", e.what());
    }
  }
  // If the handler has called exit() already, its code is kept; a second call would replace it
  // with 0.
  if (!exiting_) exit(0);
}

// ---------------------------------------------------------------- dialogs and opener

void HeadlessShell::message_box(const std::string& title, const std::string& text) {
  // Returns as soon as the line is printed; there is no dialog to wait for.
  out(fmt::format("{{\"dialog\":\"message\",\"title\":{},\"text\":{}}}", quote(title), quote(text)));
}

bool HeadlessShell::ask_yes_no(const std::string& title, const std::string& text) {
  // Nobody can answer here: the safe answer is no.
  out(fmt::format("{{\"dialog\":\"ask\",\"title\":{},\"text\":{},\"answer\":false}}", quote(title), quote(text)));
  return false;
}

Result HeadlessShell::open_url(const std::string& url) {
  // Nothing is opened, so the printed line is the only effect and the result is success for any
  // url.
  out(fmt::format("{{\"open_url\":{}}}", quote(url)));
  return {};
}

Result HeadlessShell::reveal_path(const std::string& path) {
  out(fmt::format("{{\"reveal\":{}}}", quote(path)));
  return {};
}

void HeadlessShell::set_local_data_dir(const std::string& dir) {
  std::lock_guard lock(mu_);
  // Set under mu_ because the server's scope_root hook reads it under the same lock.
  scope_root_ = scope_root_from_pattern(cfg::asset_scope_pattern(), dir);
}

// ---------------------------------------------------------------- input lines

Page HeadlessShell::page_of(const std::string& label, const json::Value&) {
  Page page;
  page.label = label;
  std::lock_guard lock(mu_);
  // The window must exist, as at() throws for an unknown label; handle_input() checks has_window()
  // first. The page number is copied, so the Page still names this page after a later navigation.
  auto& w = windows_.at(label);
  page.id = w.page_id;
  page.own_page = own_page(w);
  // Scripted pages see every event on the event lines already; only answers are printed.
  page.send = [this](std::string text) {
    // Answers are recognised by their opening characters alone, so this depends on the core
    // writing "id" as the first key, with no space.
    if (text.starts_with("{\"id\":")) out(text);
  };
  return page;
}

// Handles a line on the caller's thread without the queue. A "wait_ms" line is no pause here,
// since only the reader in run() sleeps; it is answered with an error.
void HeadlessShell::handle_line(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  handle_input(parse_input(line));
}

// Takes the payload of an "emit" line out and keeps it as text, so the loop need not serialise a
// large one. {"emit":"x","window":"main","payload":{"a":1}} leaves the line without "payload" and
// payload_json as {"a":1}. Other lines stay as parsed, and a parse error is carried along in line.
ParsedInput parse_input(std::string_view line) {
  ParsedInput p{json::parse(line), std::nullopt};
  if (p.line && p.line->is_object() && p.line->contains("emit")) {
    if (auto it = p.line->find("payload"); it != p.line->end()) {
      p.payload_json = json::write(*it);
      p.line->erase(it);
    }
  }
  return p;
}

// Keys are tried in a fixed order: invoke, emit, tray, close, launch. A line with several of them
// follows the first that matches and the rest are ignored.
void HeadlessShell::handle_input(ParsedInput input) {
  const auto& parsed = input.line;
  if (!parsed || !parsed->is_object()) {
    line_error(nullptr, parsed ? "malformed input line: not an object" : "malformed input line: " + parsed.error());
    return;
  }
  const json::Value& in = *parsed;
  json::Value id = in.contains("id") ? in["id"] : json::Value(nullptr);
  // A missing id counts as null. One of another type cannot be echoed in an answer, so this error
  // goes out without it.
  if (!(id.is_null() || id.is_number_integer() || id.is_string())) {
    line_error(nullptr, "malformed input line: `id` must be an integer or a text");
    return;
  }
  // A missing key and a value that is not a text give the same nullopt, so {"close":5} ends as an
  // unknown input line.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = in.find(key);
    if (it == in.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  if (in.contains("invoke") || in.contains("emit")) {
    auto label = text("window");
    if (!label) return line_error(id, "malformed input line: `window` must be a text");
    if (!has_window(*label)) return line_error(id, fmt::format("window not found: {}", *label));
    if (in.contains("invoke")) {
      auto cmd = text("invoke");
      if (!cmd) return line_error(id, "malformed input line: `invoke` must be a text");
      std::string args = "{}";
      // Missing and null arguments both become an empty object, so the core receives JSON text in
      // every case.
      if (auto a = in.find("args"); a != in.end() && !a->is_null()) args = json::write(*a);
      core_.call(page_of(*label, id), id, *cmd, args);
      return;
    }
    auto event = text("emit");
    if (!event) return line_error(id, "malformed input line: `emit` must be a text");
    Page page = page_of(*label, id);
    if (id.is_null()) {
      // Without an id only a refusal is worth a line.
      page.send = [this](std::string answer) {
        auto a = json::parse(answer);
        // An answer without "ok" counts as success and stays silent; only an explicit false is
        // printed, as a plain error line.
        if (a && a->is_object() && a->value("ok", true) == false)
          out(fmt::format("{{\"error\":{}}}", json::write((*a)["error"])));
      };
    }
    // parse_input() has taken the payload out of the line, so it comes from there; an event sent
    // without one carries null.
    core_.emit_from_page(page, id, *event, input.payload_json ? *input.payload_json : std::string("null"));
    return;
  }
  if (auto item = text("tray")) {
    std::function<void(const TrayEvent&)> h;
    std::optional<TrayEvent> ev;
    {
      std::lock_guard lock(mu_);
      if (!tray_) return line_error(id, "no tray icon");
      h = tray_handler_;
      // The two click words are tested first, so a menu item with the id "click" cannot be reached
      // this way. Entries with an empty id are never matched. The menu is read under mu_, and the
      // handler is called after it is released.
      if (*item == "click") ev = TrayEvent{TrayEventKind::LeftClick, ""};
      else if (*item == "double_click") ev = TrayEvent{TrayEventKind::DoubleClick, ""};
      else
        for (const auto& m : tray_->menu)
          if (!m.id.empty() && m.id == *item) ev = TrayEvent{TrayEventKind::MenuItem, *item};
    }
    if (!ev) return line_error(id, fmt::format("no tray menu item: {}", *item));
    if (h) {
      try {
        h(*ev);
      } catch (const std::exception& e) {
        VO_ERROR("vaelmor_overlay_lib::shell", "tray handler failed: {}", e.what());
      }
    }
    return;
  }
  if (auto label = text("close")) {
    if (!has_window(*label)) return line_error(id, fmt::format("window not found: {}", *label));
    // A true answer keeps the window open and prints nothing; otherwise close() does the real
    // work.
    if (window_event(*label, WindowEventKind::CloseRequested)) return;  // prevented
    (void)close(*label);
    return;
  }
  if (auto l = in.find("launch"); l != in.end()) {
    if (!l->is_array()) return line_error(id, "malformed input line: `launch` must be an array of texts");
    std::vector<std::string> args;
    // The whole list is checked before anything runs, so one value that is not a text refuses the
    // launch. The handlers then see it like a second launch started in this process's folder.
    for (const auto& a : *l) {
      if (!a.is_string()) return line_error(id, "malformed input line: `launch` must be an array of texts");
      args.push_back(a.get<std::string>());
    }
    take_launch(args, working_folder());
    return;
  }
  // Reached when the reader did not take the line as a pause: the value is negative or not an
  // integer, or other keys stand beside it.
  if (in.contains("wait_ms")) return line_error(id, "malformed input line: `wait_ms` must be a whole number of milliseconds");
  line_error(id, "unknown input line");
}

}  // namespace vo::shell
