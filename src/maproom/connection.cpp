#include "src/maproom/connection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "src/base/thread.h"
#include "src/maproom/messages.h"
#include "src/net/url.h"
#include "src/net/websocket.h"

namespace vo::maproom {

std::string room_socket_url(std::string_view base_url) {
  std::string url(base_url);
  if (auto pos = url.find("https://"); pos != std::string::npos) {
    url.replace(pos, 8, "wss://");
  } else if (url.starts_with("http://")) {
    // A loopback base (test servers) has no TLS: its socket is plain ws.
    auto parsed = net::parse_url(url);
    if (parsed && net::is_loopback_host(parsed->host)) url.replace(0, 7, "ws://");
  }
  return url + "/ws";
}

std::vector<std::string> take_startup_texts(MaproomShared& s) {
  s.outgoing.insert(s.outgoing.begin(), std::string(kPresenceHello));
  if (s.voiceActive) {
    std::erase_if(s.outgoing, [](const std::string& t) { return t.find(kVoiceFilter) != std::string::npos; });
    std::string range = (s.voiceRange == "far" || s.voiceRange == "near") ? *s.voiceRange : "normal";
    s.outgoing.insert(s.outgoing.begin() + 1, R"({"type":"voice_presence","active":true,"range":")" + range + R"("})");
    s.outgoing.insert(s.outgoing.begin() + 2, std::string(kTrackReady));
  }
  return std::exchange(s.outgoing, {});
}

std::vector<std::string> on_connected(Room& room) {
  auto texts = with_shared_created(room, [](MaproomShared& s) {
    s.pub.connected = true;
    s.pub.error.reset();
    return take_startup_texts(s);
  });
  emit_room_state(room);
  return texts;
}

std::chrono::milliseconds on_connection_ended(Room& room) {
  std::chrono::milliseconds delay = kEndedIdleDelay;
  with_shared(room, [&](MaproomShared& s) {
    s.pub.connected = false;
    s.pub.status.reset();
    if (s.pub.room && s.outgoing.empty()) leave_room_content(s);
    delay = s.outgoing.empty() ? kEndedIdleDelay : kEndedBusyDelay;
  });
  emit_room_state(room);
  return delay;
}

namespace {

// Sends texts in order; false at the first failure (the rest are dropped).
bool send_all(net::WebSocket& ws, const std::vector<std::string>& texts) {
  for (const auto& t : texts)
    if (!ws.send_text(t)) return false;
  return true;
}

// The state changes of a served socket are gathered for as long as it is served; what is
// still due when serving ends goes out then.
struct GatheredState {
  Room& room;
  explicit GatheredState(Room& r) : room(r) { begin_room_state_gathering(room); }
  ~GatheredState() { end_room_state_gathering(room); }
  GatheredState(const GatheredState&) = delete;
  GatheredState& operator=(const GatheredState&) = delete;
};

void serve(Room& room, net::WebSocket& ws) {
  ws.set_write_timeout(kWriteTimeout);
  if (!send_all(ws, on_connected(room))) return;
  GatheredState gathered(room);
  for (;;) {
    std::vector<std::string> texts;
    with_shared(room, [&](MaproomShared& s) { texts = std::exchange(s.outgoing, {}); });
    if (!send_all(ws, texts)) return;
    // A due state shortens the wait, so it leaves within its window also on a quiet socket.
    auto due_in = room_state_due_in(room);
    ws.set_read_timeout(due_in ? std::min(*due_in, kReadTimeout) : kReadTimeout);
    auto msg = ws.read();
    if (!msg) return;  // any error but a time-out ends the connection
    switch (msg->kind) {
      case net::WsKind::Text: handle_room_message(room, msg->data); break;
      case net::WsKind::Close: return;
      case net::WsKind::TimedOut:  // the idle tick that lets queued texts leave
        send_due_room_state(room, true);
        break;
      case net::WsKind::Ping:  // answered with the same payload inside the client
      case net::WsKind::Pong:
      case net::WsKind::Binary: break;
    }
    send_due_room_state(room);
  }
}

}  // namespace

void run_connection_once(Room& room) {
  Clock& clock = room.clock();
  const uint64_t rung = room.env.token_saved ? room.env.token_saved->count() : 0;
  std::optional<std::string> token = room.env.load_token ? room.env.load_token() : std::nullopt;
  if (!token && room.env.token_saved) return room.env.token_saved->wait_past(rung);
  if (!token) return clock.sleep_for(kNoTokenDelay);
  // A control character in a header value would let the token split the upgrade request.
  if (!core::header_safe(*token)) {
    set_room_error(room, "ws-connect: the stored token cannot be sent in a header");
    return clock.sleep_for(kFailedAttemptDelay);
  }
  std::string base = room.env.base_url ? room.env.base_url() : std::string();
  net::WsOptions options;
  options.url = room_socket_url(base);
  options.headers = {{"Origin", base}, {"Authorization", "Bearer " + *token}};
  options.max_redirects = 3;
  if (room.env.ca_file) options.ca_file = *room.env.ca_file;
  if (auto checked = net::check_ws_url(options.url); !checked) {
    set_room_error(room, checked.error());
    return clock.sleep_for(kFailedAttemptDelay);
  }
  auto ws = net::WebSocket::connect(options);
  if (!ws) {
    // The client's texts name no header, so the token cannot reach the state or a log.
    set_room_error(room, "ws-connect: " + ws.error());
    return clock.sleep_for(kFailedAttemptDelay);
  }
  serve(room, **ws);
  auto delay = on_connection_ended(room);
  clock.sleep_for(delay);
  ws->reset();  // dropped without a close handshake
}

void room_connection_thread(Room& room, const std::atomic<bool>* stop) {
  while (stop == nullptr || !stop->load()) run_connection_once(room);
}

void ensure_room_thread(Room& room) {
  if (room.thread_started.exchange(true)) return;
  if (room.env.start_connection) return room.env.start_connection(room);
  if (spawn("maproom connection", [&room] { room_connection_thread(room); })) return;
  // Without its connection thread the room can never work: a fatal error of the process,
  // reported through the fault hook (boot log line and error box) like every other.
  report_fault("unable to create the maproom connection thread");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace vo::maproom
