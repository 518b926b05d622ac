/*
 * Finds the session bus, opens private connections to it and runs blocking calls under a time
 * limit. run_limited moves the call to its own thread and waits on shared state; on timeout it
 * cancels and returns without joining, so a body must own all it uses.
 */
#include "src/platform/linux/session_bus.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "src/base/thread.h"

namespace vo::platform::bus {

namespace fs = std::filesystem;

std::optional<std::string> session_bus_address(const Environment& env) {
  if (auto a = env.get("DBUS_SESSION_BUS_ADDRESS"); a && !a->empty()) return *a;
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty()) {
    std::error_code ec;
    const fs::path socket = fs::path(*run) / "bus";
    // The fallback address is offered only if the socket exists.
    if (fs::is_socket(socket, ec)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

// Consumes the error: it is freed here, and a null one reads as "failed".
std::string take_error(GError* e, const char* what) {
  std::string text = fmt::format("{}: {}", what, e && e->message ? e->message : "failed");
  if (e) g_error_free(e);
  return text;
}

std::expected<GDBusConnection*, std::string> connect(const std::string& address, GCancellable* cancel) {
  GError* err = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &err);
  if (!c) return std::unexpected(take_error(err, "no session bus"));
  return c;
}

std::expected<std::string, std::string> run_limited(
    std::function<std::expected<std::string, std::string>(GCancellable*)> body, std::chrono::milliseconds limit) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::expected<std::string, std::string>> result;
  };
  // Held by both sides, so a thread finishing after the timeout still has a valid place for its
  // result.
  auto shared = std::make_shared<Shared>();
  GCancellable* cancel = g_cancellable_new();
  g_object_ref(cancel);  // one reference for the thread
  const bool started = vo::spawn("session-bus call", [shared, cancel, body = std::move(body)] {
    auto r = body(cancel);
    g_object_unref(cancel);
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->cv.notify_all();
  });
  if (!started) {
    // The body never ran, so the thread's reference is dropped here along with our own.
    g_object_unref(cancel);
    g_object_unref(cancel);
    return std::unexpected("cannot start the session-bus call");
  }
  std::unique_lock lock(shared->mu);
  const bool done = shared->cv.wait_for(lock, limit, [&] { return shared->result.has_value(); });
  // After a timeout this asks the body to stop; after a result it changes nothing.
  g_cancellable_cancel(cancel);
  g_object_unref(cancel);
  if (!done) return std::unexpected("no answer on the session bus in time");
  return std::move(*shared->result);
}

}  // namespace vo::platform::bus
