#pragma once
// X11 helpers for the tests that need a display of their own and a clipboard owner.
#include <string>
#include <sys/types.h>

namespace vo::test {

// Whether `program` is found on PATH.
bool on_path(const char* program);

// Xvfb on a free display number, told by -displayfd; stopped when the object goes.
// `display()` is empty when it could not be started.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// xclip forks its server and exits before that server owns the selection: waits (up to 3 s)
// until the clipboard of `display` (empty: the environment's DISPLAY) answers with `text`.
bool wait_until_clipboard_holds(const std::string& text, const std::string& display = {});

}  // namespace vo::test
