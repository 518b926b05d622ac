/*
 * Starts POSIX threads whose bodies run inside a catch-all, so an escaping exception becomes a
 * call to the fault hook. A ThreadStart carries the name and body to the new thread. Detached
 * threads and those of JoinableThread own it on the heap, while run_on_thread_and_join lends it
 * from its own stack and reads the fault flag after the join.
 */
#include "src/base/thread.h"

#include <pthread.h>

#include <type_traits>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

namespace vo {
namespace {

// The handle class stores the id as a plain integer, and the casts in start and join rely on this
// equality.
static_assert(std::is_same_v<pthread_t, unsigned long>, "a pthread_t is kept as an unsigned long");

std::mutex& hook_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
FaultHook& hook() {
  static FaultHook* h = new FaultHook;
  return *h;
}

struct ThreadStart {
  std::string name;
  std::function<void()> body;
  bool faulted = false;
};

void run_guarded(ThreadStart& start) {
  try {
    start.body();
  } catch (const std::exception& e) {
    start.faulted = true;
    report_fault("thread '" + start.name + "': " + e.what());
  } catch (...) {
    start.faulted = true;
    report_fault("thread '" + start.name + "': unknown exception");
  }
}

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  run_guarded(*start);
  return nullptr;
}

void* thread_main_joined(void* arg) {
  // Borrowed, not owned: the caller waits in pthread_join, which keeps the object alive, and reads
  // faulted from it afterwards.
  run_guarded(*static_cast<ThreadStart*>(arg));
  return nullptr;
}

bool start_thread(pthread_t& tid, void* (*entry)(void*), ThreadStart* start, size_t stack_bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Zero keeps the default stack size.
  if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
  int rc = pthread_create(&tid, &attr, entry, start);
  pthread_attr_destroy(&attr);
  return rc == 0;
}

}  // namespace

void set_fault_hook(FaultHook h) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(h);
}

void report_fault(const std::string& description) {
  FaultHook h;
  {
    std::lock_guard lock(hook_mutex());
    // The hook is copied and then called without the lock, so it may itself report a fault or
    // replace the hook.
    h = hook();
  }
  if (h) {
    h(description);
  } else {
    std::fprintf(stderr, "panic: %s\n", description.c_str());
  }
}

bool spawn(std::string name, std::function<void()> body, size_t stack_bytes) {
  auto* start = new ThreadStart{std::move(name), std::move(body)};
  pthread_t tid;
  if (!start_thread(tid, thread_main, start, stack_bytes)) {
    // Without a thread nobody took ownership, so it is freed here; after a successful start the
    // new thread deletes it, and this side must not touch it again.
    delete start;
    return false;
  }
  pthread_detach(tid);
  return true;
}

bool run_on_thread_and_join(std::string name, std::function<void()> body, size_t stack_bytes) {
  ThreadStart start{std::move(name), std::move(body)};
  pthread_t tid;
  if (!start_thread(tid, thread_main_joined, &start, stack_bytes)) return false;
  pthread_join(tid, nullptr);
  return !start.faulted;
}

JoinableThread::~JoinableThread() { join(); }

JoinableThread::JoinableThread(JoinableThread&& other) noexcept : tid_(other.tid_), started_(other.started_) {
  other.started_ = false;
}

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far must end before its id is overwritten, or it could no longer be
    // joined.
    join();
    tid_ = other.tid_;
    started_ = other.started_;
    other.started_ = false;
  }
  return *this;
}

bool JoinableThread::start(std::string name, std::function<void()> body) {
  // A handle holds one thread at a time, so a second start blocks until the first body has
  // returned.
  join();
  auto* start = new ThreadStart{std::move(name), std::move(body)};
  pthread_t tid;
  if (!start_thread(tid, thread_main, start, 0)) {
    delete start;
    return false;
  }
  tid_ = static_cast<unsigned long>(tid);
  started_ = true;
  return true;
}

void JoinableThread::join() {
  if (!started_) return;
  // Cleared before the wait, so a later join or the destructor does not join the same id twice.
  started_ = false;
  pthread_join(static_cast<pthread_t>(tid_), nullptr);
}

}  // namespace vo
