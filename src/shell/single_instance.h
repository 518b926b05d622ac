#pragma once
// Single instance over a Unix socket in the user's runtime folder. The first launch listens;
// a later launch connects, hands over its arguments and working folder, and ends. Both
// sides check that the peer runs as the same user, so launch arguments (which may carry
// sign-in codes) never reach another user's process.
#include <atomic>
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
  // Stops listening and removes the socket. Safe from any thread but the listener's own,
  // and more than once.
  void stop();

 private:
  void serve();
  std::mutex stop_mu_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path path_;
  std::function<void(Launch)> on_launch_;
  JoinableThread thread_;
};

}  // namespace vo::shell
