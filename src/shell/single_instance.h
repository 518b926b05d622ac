#pragma once
// Single instance over a Unix socket in the user's runtime folder. The first launch listens;
// a later launch connects, hands over its arguments and working folder, and ends. Both
// sides check that the peer runs as the same user, so launch arguments (which may carry
// sign-in codes) never reach another user's process. Each later launch is served on a
// thread of its own with a short time-out; arguments may be any bytes. A lock on a file in
// the data folder keeps a second instance off the same data whatever the socket does.
#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/thread.h"

namespace vo::shell {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

std::string encode_launch(const Launch& launch);
std::optional<Launch> decode_launch(std::string_view text);

// "$XDG_RUNTIME_DIR/<identifier>.sock"; without a runtime folder, a 0700 folder of this
// user under the temporary folder (refused when someone else owns it).
std::expected<std::filesystem::path, std::string> instance_socket_path(std::string_view identifier);

class InstanceListener {
 public:
  ~InstanceListener();
  // Claims `socket`: false (no error) when a running instance took `launch`; true when this
  // process now listens and hands later launches to `on_launch` (on the listener's thread).
  std::expected<bool, std::string> claim(const std::filesystem::path& socket, const Launch& launch,
                                         std::function<void(Launch)> on_launch);
  // Takes an exclusive lock on `file` (created with its folder when missing) for as long as
  // this instance runs, so that no second instance ever runs on the same data, also when a
  // launch could not be handed over. The error says so when another instance holds it.
  // Released by stop().
  std::expected<void, std::string> hold_data_lock(const std::filesystem::path& file);
  // Stops listening, removes the socket and releases the data lock. Safe from any thread but
  // the listener's own, and more than once.
  void stop();

 private:
  void serve();
  void serve_one(int connection);
  std::mutex serving_mu_;
  std::condition_variable serving_cv_;
  int serving_ = 0;
  int lock_fd_ = -1;
  std::mutex stop_mu_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path path_;
  std::function<void(Launch)> on_launch_;
  JoinableThread thread_;
};

}  // namespace vo::shell
