#pragma once
// Every thread of the program is started here. An exception that escapes the body is
// routed to the fault hook (the C++ form of a per-thread panic): the thread ends, the
// process goes on.
#include <functional>
#include <string>

namespace vo {

// Receives the description of a fault (message and where it arose).
using FaultHook = std::function<void(const std::string& description)>;
void set_fault_hook(FaultHook hook);
// Calls the installed hook (or writes to standard error when none is installed).
void report_fault(const std::string& description);

// Starts a detached thread running `body`; `name` is used in fault descriptions.
// Returns false when the thread could not be created.
bool spawn(std::string name, std::function<void()> body, size_t stack_bytes = 0);

// A thread its owner joins (a server's accept loop, stopped and joined on shutdown),
// started like `spawn`: named, its escaping exception routed to the fault hook.
class JoinableThread {
 public:
  JoinableThread() = default;
  // Joins a thread still running.
  ~JoinableThread();
  JoinableThread(JoinableThread&& other) noexcept;
  JoinableThread& operator=(JoinableThread&& other) noexcept;
  JoinableThread(const JoinableThread&) = delete;
  JoinableThread& operator=(const JoinableThread&) = delete;

  // False when the thread could not be created (the handle stays empty).
  bool start(std::string name, std::function<void()> body);
  bool joinable() const { return started_; }
  void join();

 private:
  unsigned long tid_ = 0;
  bool started_ = false;
};

// Runs `body` on a new thread with the given stack size and waits for it.
// Returns false when the body faulted (the fault was reported) or the thread failed to start.
bool run_on_thread_and_join(std::string name, std::function<void()> body, size_t stack_bytes);

}  // namespace vo
