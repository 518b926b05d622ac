/*
 * Runs a private Xvfb as a child process and polls the clipboard through xclip. The constructor
 * forks the server and reads its display number from a pipe; the destructor ends the child and
 * reaps it.
 */
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vo::test {

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

PrivateXServer::PrivateXServer() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    // The write end stays open across exec, so Xvfb can report its number on it.
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy open, a child that dies would give no end of file and the loop below
  // would wait out its 10 seconds.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
  // After a failed pipe or fork pid_ is -1, and kill would take that as every process it may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool wait_until_clipboard_holds(const std::string& text, const std::string& display) {
  const std::string command =
      (display.empty() ? std::string() : "DISPLAY=" + display + " ") + "xclip -selection clipboard -o 2>/dev/null";
  for (int i = 0; i < 300; ++i) {
    std::string held;
    if (FILE* out = ::popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) held.append(buf, n);
      ::pclose(out);
    }
    if (held == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vo::test
