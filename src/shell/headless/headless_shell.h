#pragma once
// The shell without a display. Windows are state; the process is driven over standard input
// and output, one JSON object per line (see the protocol in README.md). With a port it also
// serves the embedded pages on 127.0.0.1 and carries the bridge over a WebSocket.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/base/channel.h"
#include "src/shell/bridge_core.h"
#include "src/shell/headless/loopback_server.h"
#include "src/shell/shell.h"
#include "src/shell/single_instance.h"

namespace vo::shell {

struct HeadlessOptions {
  std::optional<int> serve_port;  // --serve PORT
  // The input lines; empty at the end of input. Default: standard input.
  std::function<std::optional<std::string>()> read_line;
  // One output line (without the line feed). Default: standard output, flushed.
  std::function<void(const std::string&)> write_line;
  // How long the end of input waits for unanswered calls before it quits anyway.
  std::chrono::milliseconds drain_timeout{30000};
};

// One input line parsed: the object (or the parser's error) and, for a page's event, its
// payload written out and taken from the object. The reader thread does this once for each
// line, so the event loop neither parses a whole trail again nor frees its tree.
struct ParsedInput {
  std::expected<json::Value, std::string> line;
  std::optional<std::string> payload_json;
};
ParsedInput parse_input(std::string_view line);

class HeadlessShell : public Shell {
 public:
  explicit HeadlessShell(HeadlessOptions options);
  ~HeadlessShell() override;

  std::string name() const override { return "headless"; }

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
  Result set_always_on_top(const std::string& label, bool on) override;
  Result set_ignore_cursor_events(const std::string& label, bool ignore) override;
  Result navigate(const std::string& label, const std::string& url) override;
  Result eval(const std::string& label, const std::string& script) override;
  Result reload(const std::string& label) override;
  void cookies_for(const std::string& label, const std::string& url,
                   std::function<void(std::expected<std::vector<Cookie>, std::string>)> done) override;
  void set_navigation_hook(const std::string& label, std::function<Navigation(const std::string& url)> hook) override;
  void set_memory_target_low(const std::string& label, bool low) override;
  bool is_suspended(const std::string& label) override;
  void resume(const std::string& label) override;

  Result emit(const std::string& event, const std::string& payload_json) override;
  void on_invoke(std::function<void(Invoke)> handler) override;
  void on_page_event(std::function<void(const std::string&, const std::string&, const std::string&)> handler) override;
  void on_window_event(std::function<bool(const WindowEvent&)> handler) override;

  Result create_tray(const TraySpec& spec) override;
  Result set_tray_menu(const std::vector<MenuItem>& menu) override;
  void on_tray_event(std::function<void(const TrayEvent&)> handler) override;

  void on_second_instance(std::function<void(const std::vector<std::string>&, const std::string&)> handler) override;
  void on_deep_link(std::function<void(const std::vector<std::string>&)> handler) override;
  void run_on_main(std::function<void()> task) override;
  int run() override;
  void exit(int code) override;

  void message_box(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;

  Result open_url(const std::string& url) override;
  Result reveal_path(const std::string& path) override;
  void set_local_data_dir(const std::string& dir) override;
  std::expected<bool, std::string> claim_single_instance(const std::vector<std::string>& args) override;
  std::expected<void, std::string> lock_instance_data(const std::filesystem::path& file) override;
  void release_single_instance() override;

  // One input line, as the reader hands it to the event loop (tests drive this directly too).
  void handle_line(const std::string& line);
  // The same line as `parse_input` made it.
  void handle_input(ParsedInput input);

 private:
  struct Window {
    WindowSpec spec;
    bool visible = false;
    bool minimized = false;
    bool always_on_top = false;
    bool ignore_cursor = false;
    bool memory_low = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::string url;
    uint64_t page_id = 0;
    std::function<Navigation(const std::string&)> navigation_hook;
  };

  void out(const std::string& line);
  void window_line(const std::string& label, const std::string& key, const std::string& value_json);
  bool window_event(const std::string& label, WindowEventKind kind);
  Page page_of(const std::string& label, const json::Value& id_for_errors);
  bool own_page(const Window& w) const;
  void end_of_input();
  void quit_as_tray_does();
  void line_error(const json::Value& id, const std::string& text);
  // A later launch's arguments, from an input line or the instance socket (on the loop).
  void take_launch(const std::vector<std::string>& args, const std::string& cwd);

  HeadlessOptions options_;
  BridgeCore core_;
  Channel<std::function<void()>> tasks_;
  std::atomic<bool> exiting_{false};
  std::atomic<int> exit_code_{0};

  std::mutex out_mu_;
  std::recursive_mutex mu_;
  std::map<std::string, Window> windows_;
  std::optional<TraySpec> tray_;
  std::function<bool(const WindowEvent&)> window_handler_;
  std::function<void(const TrayEvent&)> tray_handler_;
  std::function<void(const std::vector<std::string>&, const std::string&)> second_instance_handler_;
  std::function<void(const std::vector<std::string>&)> deep_link_handler_;
  std::function<void(const std::string&, const std::string&, const std::string&)> page_event_handler_;
  std::optional<std::filesystem::path> scope_root_;
  uint64_t next_page_id_ = 1;
  std::unique_ptr<LoopbackServer> server_;
  std::vector<std::string> startup_links_;  // this launch's own links, until a handler takes them
  InstanceListener listener_;               // last: stopped before the rest goes
};

}  // namespace vo::shell
