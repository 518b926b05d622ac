#pragma once
// The desktop session's D-Bus, reached only where one already runs (never started for us),
// and calls into it under a time limit so that a missing or hung peer never blocks.
#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "src/platform/env.h"

namespace vo::platform::bus {

// DBUS_SESSION_BUS_ADDRESS, else the socket XDG_RUNTIME_DIR/bus; none when neither exists.
std::optional<std::string> session_bus_address(const Environment& env);

// Runs `body` on a thread of its own and waits at most `limit`; past that the body is
// cancelled through its GCancellable and left to finish on its own.
std::expected<std::string, std::string> run_limited(
    std::function<std::expected<std::string, std::string>(GCancellable*)> body, std::chrono::milliseconds limit);

// A private connection to the bus at `address`; the caller closes and unrefs it.
std::expected<GDBusConnection*, std::string> connect(const std::string& address, GCancellable* cancel);

// The GError's message prefixed with `what`; frees the error.
std::string take_error(GError* e, const char* what);

}  // namespace vo::platform::bus
