/*
 * Answers JSON messages from web pages and delivers events to them. handle_message checks a
 * message's shape and passes it to call, which sends "plugin:" commands, once the configuration
 * admits them, to call_plugin and the rest through call_host to the host's invoke handler. Events
 * from the host (emit) and from pages (raise_page_event) meet in deliver, which sends a payload
 * whole or, to pages whose listeners take appends, as the difference from the last one. Handlers,
 * listeners, sent payloads and the pending count are shared under mu_; host handlers and page
 * sends run outside it.
 */
#include "src/shell/bridge_core.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/utf8.h"
#include "src/shell/bridge_appends.h"
#include "src/shell/config_link.h"

namespace vo::shell {
namespace {

constexpr const char* kLogTarget = "vaelmor_overlay_lib::shell";

// Error texts may quote the bytes of a malformed message: what is not UTF-8 becomes U+FFFD,
// so every answer is valid UTF-8 JSON.
std::string quote(std::string_view text) { return json::write(json::Value(platform::sanitize_utf8(text))); }

// A text argument; empty when absent or of another kind.
std::string text_arg(const json::Value& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells an absent argument from an empty one, which text_arg reports alike.
bool has_text(const json::Value& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string();
}

std::string missing(const std::string& key, const char* arg) {
  return fmt::format("invalid args `{}` for command `{}`: missing or not a text", arg, key);
}

// An appendable event's payload whole, under its number.
std::string whole_message(const std::string& event, uint64_t seq, const std::string& payload, const std::string& ids) {
  return fmt::format("{{\"event\":{},\"seq\":{},\"payload\":{},\"handlers\":[{}]}}", quote(event), seq, payload, ids);
}

std::string not_allowed(const std::string& cmd, const Page& page) {
  return page.own_page ? fmt::format("{} not allowed on window \"{}\"", cmd, page.label)
                       : fmt::format("{} not allowed on a remote page", cmd);
}

}  // namespace

// raise_page_event refuses these names, so a page cannot pass off an event of its own as a deep
// link; the host's emit accepts them.
bool reserved_event_name(std::string_view name) { return name.starts_with("deep-link://"); }

bool bridge_served(std::string_view window_label, bool own_page) {
  return own_page && (window_label == "main" || window_label == "minimap");
}

// A request for sound and picture together is refused whole, not cut down to sound.
bool microphone_granted(std::string_view window_label, bool own_page, bool audio, bool video) {
  return own_page && window_label == "main" && audio && !video;
}

BridgeCore::BridgeCore(Shell& shell) : shell_(shell) {}

void BridgeCore::set_invoke_handler(std::function<void(Invoke)> handler) {
  std::lock_guard lock(mu_);
  invoke_handler_ = std::move(handler);
}

void BridgeCore::set_page_event_handler(
    std::function<void(const std::string&, const std::string&, const std::string&)> handler) {
  std::lock_guard lock(mu_);
  page_event_handler_ = std::move(handler);
}

void BridgeCore::set_devtools_toggle(std::function<Result(const std::string&)> toggle) {
  std::lock_guard lock(mu_);
  devtools_toggle_ = std::move(toggle);
}

// `value_json` goes in unquoted and must already be JSON: id 7 and value "null" give
// {"id":7,"ok":true,"value":null}.
std::string BridgeCore::answer_ok(const json::Value& id, std::string_view value_json) {
  return fmt::format("{{\"id\":{},\"ok\":true,\"value\":{}}}", json::write(id), value_json);
}

// The error is plain text, unlike the value of answer_ok, and is quoted here.
std::string BridgeCore::answer_error(const json::Value& id, std::string_view error) {
  return fmt::format("{{\"id\":{},\"ok\":false,\"error\":{}}}", json::write(id), quote(error));
}

// Until a usable id has been read, errors go out under a null id; from the `cmd` check on, they
// carry the message's own.
void BridgeCore::handle_message(const Page& page, std::string_view message_json) {
  auto parsed = json::parse(message_json);
  if (!parsed || !parsed->is_object()) {
    page.send(answer_error(nullptr, parsed ? "malformed bridge message: not an object"
                                           : "malformed bridge message: " + parsed.error()));
    return;
  }
  const json::Value& msg = *parsed;
  json::Value id = msg.contains("id") ? msg["id"] : json::Value(nullptr);
  if (!(id.is_number_integer() || id.is_string())) {
    page.send(answer_error(nullptr, "malformed bridge message: `id` must be an integer or a text"));
    return;
  }
  if (!has_text(msg, "cmd")) {
    page.send(answer_error(id, "malformed bridge message: `cmd` must be a text"));
    return;
  }
  // Absent and null arguments both count as an empty object; any other kind is passed on, and call
  // refuses it if it is not an object.
  std::string args_json = "{}";
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args_json = json::write(*it);
  call(page, id, msg["cmd"].get<std::string>(), args_json);
}

// Every command passes one of two gates: command_admitted here for "plugin:" names, bridge_served
// in call_host for the others.
void BridgeCore::call(const Page& page, const json::Value& id, const std::string& cmd, const std::string& args_json) {
  auto args = json::parse(args_json);
  if (!args) {
    page.send(answer_error(id, "malformed JSON arguments: " + args.error()));
    return;
  }
  if (!args->is_object()) {
    page.send(answer_error(id, "malformed JSON arguments: expected an object"));
    return;
  }
  if (cmd.starts_with("plugin:")) {
    if (!cfg::command_admitted(cmd, page.label, page.own_page)) {
      page.send(answer_error(id, not_allowed(cmd, page)));
      return;
    }
    // The reply may run on another thread after this call has returned, so it holds copies of the
    // send function and the id, not a reference to `page`.
    auto send = page.send;
    call_plugin(page, cmd, *args, args_json, [send, id](bool ok, std::string text) {
      send(ok ? answer_ok(id, text) : answer_error(id, text));
    });
    return;
  }
  call_host(page, id, cmd, args_json);
}

// Takes the same admission check and the same raise as a "plugin:event|emit" call, but hands the
// payload text on unparsed, so it must already be JSON.
void BridgeCore::emit_from_page(const Page& page, const json::Value& id, const std::string& event,
                                const std::string& payload_json) {
  const std::string cmd = "plugin:event|emit";
  if (!cfg::command_admitted(cmd, page.label, page.own_page)) {
    page.send(answer_error(id, not_allowed(cmd, page)));
    return;
  }
  auto r = raise_page_event(page, event, payload_json, nullptr);
  page.send(r ? answer_ok(id, "null") : answer_error(id, r.error()));
}

void BridgeCore::call_host(const Page& page, const json::Value& id, const std::string& cmd,
                           const std::string& args_json) {
  if (!bridge_served(page.label, page.own_page)) {
    page.send(answer_error(id, "the program's commands are not available to this page"));
    return;
  }
  // The handler is copied under the lock and called without it, so a command may emit events or
  // answer at once without blocking on mu_. The call is counted only when there is a handler,
  // because only `respond` counts it down again.
  std::function<void(Invoke)> handler;
  {
    std::lock_guard lock(mu_);
    handler = invoke_handler_;
    if (handler) ++pending_;
  }
  if (!handler) {
    page.send(answer_error(id, fmt::format("Command {} not found", cmd)));
    return;
  }
  // The first answer wins. A handler that answers and then throws reaches `respond` twice; without
  // the flag the page would get two answers and the call would be counted down twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto send = page.send;
  Invoke inv;
  inv.command = cmd;
  inv.args_json = args_json;
  inv.window_label = page.label;
  inv.own_page = page.own_page;
  inv.respond = [this, answered, send, id](bool ok, std::string text) {
    if (answered->exchange(true)) return;
    if (ok && !host_payload_ok(text)) {
      ok = false;
      text = "the command's result is not valid JSON";
    }
    // Sent before the count drops, so once wait_idle sees zero, the answer has already been handed
    // to the page's send function.
    send(ok ? answer_ok(id, text) : answer_error(id, text));
    {
      std::lock_guard lock(mu_);
      --pending_;
    }
    idle_cv_.notify_all();
  };
  // `inv` is moved into the handler, so the catch blocks need their own copy to answer with.
  auto respond = inv.respond;
  try {
    handler(std::move(inv));
  } catch (const std::exception& e) {
    VO_ERROR(kLogTarget, "command {} failed: {}", cmd, e.what());
    respond(false, fmt::format("command {} failed: {}", cmd, e.what()));
  } catch (...) {
    VO_ERROR(kLogTarget, "command {} failed", cmd);
    respond(false, fmt::format("command {} failed", cmd));
  }
}

// The host's handler hears the event first, then the pages. A standard exception from the handler
// is logged and does not stop delivery. A null `only_label` means every page that listens, the
// sender among them; an error is returned only for a refused name.
Result BridgeCore::raise_page_event(const Page& page, const std::string& event, const std::string& payload_json,
                                    const std::string* only_label) {
  if (!valid_event_name(event)) return std::unexpected(fmt::format("invalid event name: {}", quote(event)));
  if (reserved_event_name(event)) return std::unexpected(fmt::format("event {} is reserved for the shell", event));
  std::function<void(const std::string&, const std::string&, const std::string&)> handler;
  {
    std::lock_guard lock(mu_);
    handler = page_event_handler_;
  }
  if (handler) {
    try {
      handler(page.label, event, payload_json);
    } catch (const std::exception& e) {
      VO_ERROR(kLogTarget, "page event {} handler failed: {}", event, e.what());
    }
  }
  deliver(event, payload_json, only_label);
  return {};
}

// The payload is parsed only in builds without NDEBUG. In the others it passes unread, so host
// code must hand over valid JSON itself.
bool host_payload_ok(std::string_view payload_json) {
#ifdef NDEBUG
  (void)payload_json;
  return true;
#else
  return json::Value::accept(payload_json);
#endif
}

// The host's own road: reserved names are allowed, and the page event handler is not called.
Result BridgeCore::emit(const std::string& event, const std::string& payload_json) {
  if (!valid_event_name(event)) return std::unexpected(fmt::format("invalid event name: {}", quote(event)));
  if (!host_payload_ok(payload_json)) return std::unexpected("event payload is not valid JSON");
  deliver(event, payload_json, nullptr);
  return {};
}

// Messages are built under the lock, so numbers and sent records agree, and go out after it is
// released, so a send function may call back into this class. `out` owns copies of what it needs,
// so a page forgotten in between does no harm to the loop.
void BridgeCore::deliver(const std::string& event, const std::string& payload_json, const std::string* only_label) {
  std::vector<std::pair<std::function<void(std::string)>, std::string>> out;
  {
    std::lock_guard lock(mu_);
    // Kept once for every page that takes appends, under one number; the appends are found
    // once for each payload those pages got last.
    std::shared_ptr<const std::string> kept;
    uint64_t seq = 0;
    // Keyed by the number of the payload a page got last: two pages that both hold number 7 share
    // one comparison, and a comparison that found no pure append is remembered too.
    std::map<uint64_t, std::optional<std::string>> deltas;
    for (auto& [pid, entry] : pages_) {
      if (only_label && entry.page.label != *only_label) continue;
      auto [ids, appends] = handlers_of(entry, event);
      if (ids.empty()) continue;
      // The payload is copied and a number drawn only when the first page that takes appends turns
      // up; events without such a page cost neither.
      if (appends && !kept) {
        kept = std::make_shared<const std::string>(payload_json);
        seq = ++seq_;
      }
      out.emplace_back(entry.page.send,
                       event_message(entry, event, ids, payload_json, appends ? kept : nullptr, seq, deltas));
    }
  }
  for (auto& [send, text] : out) send(std::move(text));
}

// Gives the ids as the inside of a JSON list, such as "3,8", and whether all of those listeners
// take appends. With no listener the flag stays true, so test the ids first. The caller holds mu_.
std::pair<std::string, bool> BridgeCore::handlers_of(const Entry& entry, const std::string& event) {
  std::string ids;
  bool appends = true;
  for (const auto& l : entry.listeners) {
    if (l.event != event) continue;
    if (!ids.empty()) ids.push_back(',');
    ids += std::to_string(l.handler);
    appends = appends && l.appends;
  }
  return {ids, appends};
}

// Chooses between three forms: no number (some listener does not take appends), appends on a
// numbered base, or whole under a new number. It also updates the page's sent record, so the
// caller must hold mu_ and really send the result.
std::string BridgeCore::event_message(Entry& entry, const std::string& event, const std::string& ids,
                                      const std::string& payload_json, const std::shared_ptr<const std::string>& kept,
                                      uint64_t seq, std::map<uint64_t, std::optional<std::string>>& deltas) {
  if (!kept) {
    // The page gets this payload without a number, so the older record can no longer serve as a
    // base.
    entry.sent.erase(event);
    return fmt::format("{{\"event\":{},\"payload\":{},\"handlers\":[{}]}}", quote(event), payload_json, ids);
  }
  auto it = entry.sent.find(event);
  if (it != entry.sent.end()) {
    // Copied because the record is overwritten below while the old number is still needed for the
    // message.
    const Sent base = it->second;
    auto d = deltas.find(base.seq);
    if (d == deltas.end()) d = deltas.emplace(base.seq, append_delta(*base.payload, *kept)).first;
    // The record moves on in either case: after appends or a whole payload, the page holds this
    // one.
    it->second = Sent{seq, kept};
    // Appends go out only when shorter. From {"t":[1]} to {"t":[1,2]} they take 28 characters
    // against 11, so the whole payload is sent; an unchanged payload gives "[]", which beats
    // anything longer than two characters.
    if (d->second && d->second->size() < kept->size())
      return fmt::format("{{\"event\":{},\"seq\":{},\"base\":{},\"appends\":{},\"handlers\":[{}]}}", quote(event), seq,
                         base.seq, *d->second, ids);
  } else {
    entry.sent.emplace(event, Sent{seq, kept});
  }
  return whole_message(event, seq, *kept, ids);
}

// Registers a listener or, when the page repeats an event and handler id it already has, acts as a
// request to send the last payload again.
void BridgeCore::listen(const Page& page, const std::string& event, int64_t handler_id, bool appends) {
  std::function<void(std::string)> send;
  std::string message;
  {
    std::lock_guard lock(mu_);
    auto& entry = pages_[page.id];
    // Refreshed on every call, so later events use the newest send function and label.
    entry.page = page;
    auto same = std::find_if(entry.listeners.begin(), entry.listeners.end(),
                             [&](const Listener& l) { return l.event == event && l.handler == handler_id; });
    if (same == entry.listeners.end()) {
      // Another listener: what the page got before says nothing about it.
      entry.listeners.push_back(Listener{event, handler_id, appends});
      entry.sent.erase(event);
      return;
    }
    same->appends = appends;
    auto it = entry.sent.find(event);
    // Nothing numbered was sent for this event, so there is nothing to repeat.
    if (it == entry.sent.end()) return;
    // A listener the host has already: the page lost track of this event's payloads and gets
    // the last one whole, if every listener of it still takes appends.
    auto [ids, all] = handlers_of(entry, event);
    if (!all) {
      entry.sent.erase(it);
      return;
    }
    // The repeat gets a number of its own, which becomes the base for the next appends to this
    // page.
    it->second.seq = ++seq_;
    message = whole_message(event, it->second.seq, *it->second.payload, ids);
    send = entry.page.send;
  }
  // Only the repeat case comes this far; it sends after the lock is released, as deliver does.
  send(std::move(message));
}

void BridgeCore::forget_page(uint64_t page_id) {
  std::lock_guard lock(mu_);
  pages_.erase(page_id);
}

// Pages are keyed by id, so a label needs a scan, and several pages may go. Their listeners and
// sent records go with them; a page that still wants events must listen again.
void BridgeCore::forget_window(const std::string& label) {
  std::lock_guard lock(mu_);
  std::erase_if(pages_, [&](const auto& kv) { return kv.second.page.label == label; });
}

size_t BridgeCore::pending() {
  std::lock_guard lock(mu_);
  return pending_;
}

// Returns false when the time runs out with calls still pending. Both host commands and the work
// given to off_loop count.
bool BridgeCore::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return idle_cv_.wait_for(lock, timeout, [&] { return pending_ == 0; });
}

void BridgeCore::off_loop(const char* name, Reply reply, std::function<Result()> work) {
  // Openers wait a moment for a browser that fails to start; the event loop must not wait
  // with them. The call counts as pending, so a closing shell still delivers its answer.
  {
    std::lock_guard lock(mu_);
    // Counted before the thread starts, so wait_idle cannot see zero while the work is still on
    // its way.
    ++pending_;
  }
  auto finish = [this, reply](const Result& r) {
    r ? reply(true, "null") : reply(false, r.error());
    {
      std::lock_guard lock(mu_);
      --pending_;
    }
    idle_cv_.notify_all();
  };
  // If no thread can be had, `finish` runs right here with an error, so the page still gets its
  // answer and the count comes back down.
  if (!spawn(name, [finish, work] { finish(work()); })) finish(std::unexpected(std::string("the opener could not be started")));
}

// Expects a command that `call` has already admitted. Each branch answers through `reply` once,
// here or later on a thread. `target` and `done` hold references to this call's arguments and
// serve only until it returns; work for a thread captures copies.
void BridgeCore::call_plugin(const Page& page, const std::string& key, const json::Value& args,
                             const std::string& args_json, Reply reply) {
  (void)args_json;
  // The window a window command acts on: its `label` argument, else the caller's.
  auto target = [&]() { return has_text(args, "label") ? text_arg(args, "label") : page.label; };
  auto done = [&](const Result& r) { r ? reply(true, "null") : reply(false, r.error()); };

  if (key == "plugin:event|listen") {
    std::string event = text_arg(args, "event");
    auto h = args.find("handler");
    if (!valid_event_name(event)) return reply(false, fmt::format("invalid event name: {}", quote(event)));
    if (h == args.end() || !h->is_number_integer()) return reply(false, missing(key, "handler"));
    int64_t handler_id = h->get<int64_t>();
    auto a = args.find("appends");
    // Taking appends must be asked for with a true `appends`; absent or of another kind, the
    // listener gets whole payloads.
    listen(page, event, handler_id, a != args.end() && a->is_boolean() && a->get<bool>());
    // The handler id doubles as the event id that "unlisten" expects back as `eventId`.
    return reply(true, std::to_string(handler_id));
  }
  if (key == "plugin:event|unlisten") {
    std::string event = text_arg(args, "event");
    auto h = args.find("eventId");
    if (h == args.end() || !h->is_number_integer()) return reply(false, missing(key, "eventId"));
    int64_t handler_id = h->get<int64_t>();
    {
      std::lock_guard lock(mu_);
      if (auto it = pages_.find(page.id); it != pages_.end()) {
        std::erase_if(it->second.listeners, [&](const Listener& l) { return l.handler == handler_id && l.event == event; });
        // The set of listeners has changed, so those that remain get the next payload whole
        // instead of as appends.
        it->second.sent.erase(event);
      }
    }
    return reply(true, "null");
  }
  if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    if (!has_text(args, "event")) return reply(false, missing(key, "event"));
    // An event without a payload is delivered with null.
    std::string payload = args.contains("payload") ? json::write(args["payload"]) : "null";
    std::string only;
    if (key == "plugin:event|emit_to") {
      auto t = args.find("target");
      if (t != args.end() && t->is_string()) only = t->get<std::string>();
      else if (t != args.end() && t->is_object() && t->contains("label") && (*t)["label"].is_string())
        only = (*t)["label"].get<std::string>();
      else return reply(false, missing(key, "target"));
    }
    return done(raise_page_event(page, text_arg(args, "event"), payload, only.empty() ? nullptr : &only));
  }
  if (key == "plugin:log|log") {
    auto lv = args.find("level");
    // A missing level counts as 3, Info. Numbers outside 1 to 5 fall to the nearest end: 0 logs as
    // Trace, 9 as Error.
    int level = lv != args.end() && lv->is_number_integer() ? lv->get<int>() : 3;
    log::Level l = level <= 1 ? log::Level::Trace
                   : level == 2 ? log::Level::Debug
                   : level == 3 ? log::Level::Info
                   : level == 4 ? log::Level::Warn
                                : log::Level::Error;
    std::string location = text_arg(args, "location");
    std::string message = text_arg(args, "message");
    std::string target = location.empty() ? std::string("webview") : "webview:" + location;
    VO_LOG(l, target, "{}", message);
    return reply(true, "null");
  }
  if (key == "plugin:dialog|message") {
    std::string message = text_arg(args, "message");
    std::string title = has_text(args, "title") ? text_arg(args, "title") : cfg::identity().name;
    std::string buttons = text_arg(args, "buttons");
    // Only these two button sets ask a question; any other value shows a plain box that answers
    // "Ok".
    bool question = buttons == "YesNo" || buttons == "OkCancel";
    // Dialogs wait for the user; the event loop must not wait with them.
    bool started = spawn("shell-dialog", [this, reply, message, title, buttons, question] {
      if (question) {
        bool yes = shell_.ask_yes_no(title, message);
        // The answer is JSON, so the button's name is quoted: with "OkCancel", a no comes back as
        // "Cancel".
        reply(true, quote(buttons == "YesNo" ? (yes ? "Yes" : "No") : (yes ? "Ok" : "Cancel")));
      } else {
        shell_.message_box(title, message);
        reply(true, quote("Ok"));
      }
    });
    // The thread's body never ran in this case, so this is the only answer.
    if (!started) reply(false, "the dialog could not be shown");
    return;
  }
  if (key == "plugin:opener|open_url") {
    if (!has_text(args, "url")) return reply(false, missing(key, "url"));
    std::string url = text_arg(args, "url");
    if (auto w = args.find("with"); w != args.end() && !w->is_null())
      return reply(false, "opening an address with a named program is not allowed");
    // Checked before any thread starts, so a refused address never reaches the shell.
    if (!cfg::opener_admitted(url)) return reply(false, fmt::format("Not allowed to open url {}", url));
    return off_loop("shell-opener", reply, [this, url] { return shell_.open_url(url); });
  }
  if (key == "plugin:opener|reveal_item_in_dir") {
    std::string path = text_arg(args, "path");
    // Accepts either one `path` or a `paths` list, of which only the first entry is used.
    if (path.empty()) {
      auto ps = args.find("paths");
      if (ps != args.end() && ps->is_array() && !ps->empty() && (*ps)[0].is_string()) path = (*ps)[0].get<std::string>();
    }
    if (path.empty()) return reply(false, missing(key, "path"));
    return off_loop("shell-reveal", reply, [this, path] { return shell_.reveal_path(path); });
  }
  // The window commands below run on the calling thread and answer before this method returns.
  if (key == "plugin:window|show") return done(shell_.show(target()));
  if (key == "plugin:window|hide") return done(shell_.hide(target()));
  if (key == "plugin:window|set_focus") return done(shell_.focus(target()));
  if (key == "plugin:window|is_visible") return reply(true, shell_.is_visible(target()) ? "true" : "false");
  if (key == "plugin:window|is_minimized") return reply(true, shell_.is_minimized(target()) ? "true" : "false");
  if (key == "plugin:window|scale_factor") return reply(true, json::write(json::Value(shell_.scale_factor(target()))));
  if (key == "plugin:window|outer_position" || key == "plugin:window|outer_size") {
    // One reading of the rectangle serves both commands, which differ only in the half they
    // report.
    auto r = shell_.outer_rect(target());
    if (!r) return reply(false, fmt::format("window not found: {}", target()));
    return reply(true, key == "plugin:window|outer_position" ? fmt::format("{{\"x\":{},\"y\":{}}}", r->x, r->y)
                                                             : fmt::format("{{\"width\":{},\"height\":{}}}", r->width, r->height));
  }
  if (key == "plugin:app|name") return reply(true, quote(cfg::identity().name));
  if (key == "plugin:app|version") return reply(true, quote(cfg::identity().version));
  if (key == "plugin:app|identifier") return reply(true, quote(cfg::identity().identifier));
  // Acts on the caller's own window, whatever `label` says. Without VO_DEVTOOLS, or with no toggle
  // set, the answer is the error below.
  if (key == "plugin:webview|internal_toggle_devtools") {
    std::function<Result(const std::string&)> toggle;
    {
      std::lock_guard lock(mu_);
      toggle = devtools_toggle_;
    }
#ifdef VO_DEVTOOLS
    if (toggle) return done(toggle(page.label));
#else
    (void)toggle;
#endif
    return reply(false, "developer tools are not available in this build");
  }
  // Reached by a command that was admitted but has no branch above; answering keeps the page from
  // waiting for a reply.
  reply(false, fmt::format("{} is not available in this shell", key));
}

}  // namespace vo::shell
