/*
 * Builds the JavaScript that gives one window's page its end of the bridge, by filling a fixed
 * template with that window's settings. `bridge_script` copies the template and swaps each
 * placeholder for a quoted literal, so the values reach the script as plain strings and not as
 * code. In the page, a call gets a number and a promise, goes out over the socket or the WebKit
 * handler, and is settled when `receive` sees an answer with the same number. Messages that carry
 * an event name go to the registered handlers instead.
 */
#include "src/shell/bridge_script.h"

#include "src/base/json.h"

namespace vo::shell {
namespace {

// Calls and handlers draw their numbers from one counter, so no two share an id. `listen` stores
// its handler before the host answers, so an event that arrives ahead of the answer still finds
// it; a failed listen takes it out again. After a drop the waits double from 100 ms: 100, 200,
// 400, 800, 1600, 3200, then 4000 each time, and an opened connection starts the row afresh. With
// 1000 texts already queued, `send` throws and `invoke` turns that into a rejected promise. The
// C++ literal ends at the first `)JS"`, so the script itself must not contain that sequence.
constexpr const char* kScript = R"JS((function () {
  "use strict";
  if (window.__VO_BRIDGE__ || location.protocol + "//" + location.host !== __ORIGIN__) return;
  var LABEL = __LABEL__, WS_URL = __WS__, ASSET_PREFIX = __ASSET_PREFIX__, ASSET_SUFFIX = __ASSET_SUFFIX__;
  var nextId = 1, pending = new Map(), handlers = new Map(), listened = new Map(), reconnected = new Map();
  // Handlers that take appends get the event's whole message, whose payload may be only the
  // appends to the last one (the page's host module puts the payload together).
  var whole = new Set();
  var send, queue = [], socket = null;

  function receive(msg) {
    if (typeof msg === "string") { try { msg = JSON.parse(msg); } catch (e) { return; } }
    if (!msg || typeof msg !== "object") return;
    if (typeof msg.event === "string") {
      (msg.handlers || []).forEach(function (h) {
        var f = handlers.get(h);
        if (!f || (!whole.has(h) && !("payload" in msg))) return;
        try { f(whole.has(h) ? msg : msg.payload); } catch (e) { setTimeout(function () { throw e; }); }
      });
      return;
    }
    var p = pending.get(msg.id);
    if (!p) { if (msg.ok === false) console.error("bridge: " + msg.error); return; }
    pending.delete(msg.id);
    if (msg.ok) p.resolve(msg.value); else p.reject(msg.error);
  }

  if (WS_URL) {
    // A dropped connection (the host let go of a page that fell behind, or restarted its
    // server) comes back by itself, sooner at first, then at most every few seconds. The host
    // forgot the page's listeners with the old connection: they are registered again before
    // anything else, and then the page is told, so that it reads its state again.
    var MAX_QUEUED = 1000, retryMs = 0, openedOnce = false;
    var connect = function () {
      var s = new WebSocket(WS_URL);
      socket = s;
      s.onopen = function () {
        retryMs = 0;
        var again = openedOnce;
        openedOnce = true;
        if (again) listened.forEach(function (args) {
          s.send(JSON.stringify({ id: nextId++, cmd: "plugin:event|listen", args: args }));
        });
        queue.splice(0).forEach(function (t) { s.send(t); });
        if (again) reconnected.forEach(function (f) { try { f(); } catch (e) { setTimeout(function () { throw e; }); } });
      };
      s.onmessage = function (e) { receive(e.data); };
      s.onclose = function () {
        if (socket !== s) return;
        // What was sent on this connection is never answered; what waits to be sent goes with it.
        pending.forEach(function (p) { p.reject("bridge connection closed"); });
        pending.clear();
        queue.length = 0;
        retryMs = Math.min(retryMs ? retryMs * 2 : 100, 4000);
        setTimeout(connect, retryMs);
      };
    };
    connect();
    send = function (obj) {
      var text = JSON.stringify(obj);
      if (socket.readyState === 1) socket.send(text);
      else if (queue.length < MAX_QUEUED) queue.push(text);
      else throw new Error("bridge connection closed");
    };
  } else {
    send = function (obj) { window.webkit.messageHandlers.vo.postMessage(obj); };
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        send({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }

  function listen(event, handler, options) {
    var h = nextId++;
    var args = { event: event, handler: h };
    if (options && options.appends === true) { args.appends = true; whole.add(h); }
    handlers.set(h, handler);
    return invoke("plugin:event|listen", args).then(function () {
      // Only a listener the host took is registered again after a drop: one still waiting
      // to be sent goes out with the rest of the queue.
      if (handlers.has(h)) listened.set(h, { event: String(event), handler: h, appends: args.appends === true });
      return function unlisten() {
        listened.delete(h);
        whole.delete(h);
        if (!handlers.delete(h)) return Promise.resolve();
        return invoke("plugin:event|unlisten", { event: event, eventId: h }).then(function () {}, function () {});
      };
    }, function (e) { handlers.delete(h); whole.delete(h); throw e; });
  }

  // The page could not put an event's payload together from its appends: one of its
  // listeners that take them listens again, and the host sends the last payload whole.
  function resync(event) {
    var again = null;
    listened.forEach(function (args) { if (!again && args.appends && args.event === String(event)) again = args; });
    if (again) invoke("plugin:event|listen", again).then(function () {}, function () {});
  }

  // Called each time a dropped connection is back, its listeners registered again; returns
  // the removal. A bridge that cannot drop (the desktop's) never calls it.
  function onReconnect(f) {
    var k = nextId++;
    reconnected.set(k, f);
    return function () { reconnected.delete(k); };
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload })
      .then(function () {});
  }

  function convertFileSrc(path) { return ASSET_PREFIX + encodeURIComponent(String(path)) + ASSET_SUFFIX; }

  Object.defineProperty(window, "__VO_BRIDGE_RECEIVE__", { value: receive, writable: false, configurable: false });
  Object.defineProperty(window, "__VO_BRIDGE__", {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, convertFileSrc: convertFileSrc,
                           onReconnect: onReconnect, resync: resync, label: LABEL }),
    writable: false,
    configurable: false
  });
})();
)JS";

// Works in place and changes every occurrence. `what` must not be empty: an empty string is found
// at every position, and the loop would not end.
void replace_all(std::string& s, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that contains `what` is not
  // replaced again and cannot keep the loop running.
  for (size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size()) s.replace(pos, what.size(), with);
}

// A JSON string is a JavaScript string literal; "</" is broken up so the text can sit in
// an HTML <script> element as well.
std::string literal(const std::string& text) {
  // The JSON writer adds the surrounding quotes and escapes quotes, backslashes and line breaks,
  // which is why the placeholders in the template stand without quotes.
  std::string out = json::write(json::Value(text));
  // The value stays the same, because JavaScript reads `\/` in a string as a plain slash: `a</b`
  // is written as `a<\/b` and is `a</b` again in the page.
  replace_all(out, "</", "<\\/");
  return out;
}

}  // namespace

// The placeholder names here and in the template must match exactly; one left unfilled would be an
// undefined name when the script runs. Each step searches the whole text, earlier values included,
// so no option may contain a placeholder name.
std::string bridge_script(const BridgeScriptOptions& o) {
  std::string s = kScript;
  replace_all(s, "__ORIGIN__", literal(o.own_origin));
  replace_all(s, "__LABEL__", literal(o.label));
  // An empty address becomes `""`, which is false in JavaScript, and that alone makes the script
  // choose the WebKit handler over a socket.
  replace_all(s, "__WS__", literal(o.websocket_url));
  replace_all(s, "__ASSET_PREFIX__", literal(o.asset_prefix));
  replace_all(s, "__ASSET_SUFFIX__", literal(o.asset_suffix));
  return s;
}

}  // namespace vo::shell
