#pragma once
// The part of the bridge that every backend shares: it takes a page's call, admits or
// refuses it, runs the shell's own commands ("plugin:NAME|cmd"), hands the program's own
// commands to the invoke handler and keeps the pages' event listeners.
//
// Messages, page to host: {"id":ID,"cmd":NAME,"args":{...}}.
// Host to page: {"id":ID,"ok":true,"value":V} | {"id":ID,"ok":false,"error":TEXT}
//               | {"event":NAME,"payload":P,"handlers":[H,...]}.
// A listener may take appends ({"event":E,"handler":H,"appends":true}): while every listener
// of that event on a page does, the page gets {"event":E,"seq":N,"payload":P,"handlers":[...]}
// and, for a payload that only appends to the last one it got (number B), just the appends:
// {"event":E,"seq":N,"base":B,"appends":[{"path":[...],"items":[...]},...],"handlers":[...]}.
// Listening again with a handler it already has tells the host that the page lost track:
// it sends that page the last payload whole.
// The backends carry these texts (script evaluation, a WebSocket, standard output).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/base/json.h"
#include "src/shell/shell.h"

namespace vo::shell {

// Names the shell raises itself; a page may not raise them.
bool reserved_event_name(std::string_view name);
// The program's own commands and the asset protocol serve only the program's own embedded
// pages of "main" and "minimap".
bool bridge_served(std::string_view window_label, bool own_page);
// The microphone (voice rooms) is granted without a prompt to the program's own main page
// only, and only for audio: a remote page, the minimap, and any camera request keep the
// webview's default answer.
bool microphone_granted(std::string_view window_label, bool own_page, bool audio, bool video);

// Event payloads and command answers are written by the host itself and go to the pages as
// they are; only a debug build parses them again to catch a host fault (a release build takes
// them as valid: a cached answer of megabytes would cost a full parse on every call).
bool host_payload_ok(std::string_view payload_json);

// One page that speaks the bridge: a webview's current document, a loopback client, or the
// scripted page of a headless window.
struct Page {
  uint64_t id = 0;
  std::string label;
  bool own_page = false;
  // Delivers one host-to-page message; callable from any thread.
  std::function<void(std::string message_json)> send;
};

class BridgeCore {
 public:
  explicit BridgeCore(Shell& shell);

  void set_invoke_handler(std::function<void(Invoke)> handler);
  void set_page_event_handler(std::function<void(const std::string&, const std::string&, const std::string&)> handler);
  // Backend hook for `plugin:webview|internal_toggle_devtools`; unset: not available.
  void set_devtools_toggle(std::function<Result(const std::string& label)> toggle);

  // A raw message from a page; malformed text gets an error answer with id null.
  void handle_message(const Page& page, std::string_view message_json);
  // A call already split into its parts. Runs on the event loop.
  void call(const Page& page, const json::Value& id, const std::string& cmd, const std::string& args_json);
  // The page's event of `plugin:event|emit` with its payload as JSON text already: a large
  // payload (a whole trail) is not put into the arguments, written and parsed again.
  void emit_from_page(const Page& page, const json::Value& id, const std::string& event, const std::string& payload_json);

  // To every listener of every page.
  Result emit(const std::string& event, const std::string& payload_json);
  // A page went away (navigation, reload, closed window or connection): its listeners go.
  void forget_page(uint64_t page_id);
  void forget_window(const std::string& label);

  // Host command calls (and opener calls, which answer from a thread) not answered yet.
  size_t pending();
  bool wait_idle(std::chrono::milliseconds timeout);

  static std::string answer_ok(const json::Value& id, std::string_view value_json);
  static std::string answer_error(const json::Value& id, std::string_view error);

 private:
  using Reply = std::function<void(bool ok, std::string json_or_error)>;
  void call_plugin(const Page& page, const std::string& key, const json::Value& args, const std::string& args_json,
                   Reply reply);
  // Runs `work` on a thread of its own and answers its result through `reply`.
  void off_loop(const char* name, Reply reply, std::function<Result()> work);
  void call_host(const Page& page, const json::Value& id, const std::string& cmd, const std::string& args_json);
  Result raise_page_event(const Page& page, const std::string& event, const std::string& payload_json,
                          const std::string* only_label);
  void deliver(const std::string& event, const std::string& payload_json, const std::string* only_label);

  Shell& shell_;
  std::mutex mu_;
  std::condition_variable idle_cv_;
  size_t pending_ = 0;
  std::function<void(Invoke)> invoke_handler_;
  std::function<void(const std::string&, const std::string&, const std::string&)> page_event_handler_;
  std::function<Result(const std::string&)> devtools_toggle_;
  struct Listener {
    std::string event;
    int64_t handler = 0;  // the page-side handler id
    bool appends = false;
  };
  // The last payload of an event that a page got as appendable, and its number.
  struct Sent {
    uint64_t seq = 0;
    std::shared_ptr<const std::string> payload;
  };
  struct Entry {
    Page page;
    std::vector<Listener> listeners;
    std::map<std::string, Sent, std::less<>> sent;
  };
  // The event message for one page: whole, or as appends to what it got last.
  // The page's handler ids of the event ("1,2"), and whether every one takes appends.
  static std::pair<std::string, bool> handlers_of(const Entry& entry, const std::string& event);
  // `kept` is the payload kept for pages that take appends, none for a page that does not.
  std::string event_message(Entry& entry, const std::string& event, const std::string& ids,
                            const std::string& payload_json, const std::shared_ptr<const std::string>& kept,
                            uint64_t seq, std::map<uint64_t, std::optional<std::string>>& deltas);
  void listen(const Page& page, const std::string& event, int64_t handler_id, bool appends);
  std::map<uint64_t, Entry> pages_;
  uint64_t seq_ = 0;
};

}  // namespace vo::shell
