/*
 * Sends records to one logger that lives as long as the process. It starts with a standard error
 * sink, and init_file puts a file sink beside it. A write hands the record to the test sink first,
 * if one is set, then drops levels below Info and logs the rest. The mutex guards the test sink
 * with its user pointer and the adding of the file sink.
 */
#include "src/base/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <mutex>

namespace vo::log {
namespace {

struct LogState {
  std::mutex mu;
  std::shared_ptr<spdlog::logger> logger;
  Sink sink = nullptr;
  void* user = nullptr;
};

LogState& state() {
  static LogState* s = [] {
    auto* st = new LogState;
    auto out = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    st->logger = std::make_shared<spdlog::logger>("vo", out);
    st->logger->set_pattern("%Y-%m-%d %H:%M:%S%v");
    st->logger->set_level(spdlog::level::info);
    st->logger->flush_on(spdlog::level::info);
    return st;
  }();
  return *s;
}

const char* level_word(Level l) {
  switch (l) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

void init_file(const std::string& logs_dir) {
  auto& st = state();
  std::error_code ec;
  // With ec a failure does not throw here; if the folder is then missing, opening the file throws
  // and the catch below reports it on the sinks already there.
  std::filesystem::create_directories(logs_dir, ec);
  std::lock_guard lock(st.mu);
  try {
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
        (std::filesystem::path(logs_dir) / "vaelmor-overlay.log").string(), false);
    // The logger's own set_pattern reached only the sinks it had at that time, so this one needs
    // the pattern again.
    file->set_pattern("%Y-%m-%d %H:%M:%S%v");
    st.logger->sinks().push_back(file);
  } catch (const std::exception& e) {
    st.logger->warn("[WARN][vaelmor_overlay_lib::log] cannot open log file in {}: {}", logs_dir, e.what());
  }
}

void set_test_sink(Sink sink, void* user) {
  auto& st = state();
  std::lock_guard lock(st.mu);
  st.sink = sink;
  st.user = user;
}

void write(Level level, std::string_view target, const char* file, int line, std::string message) {
  auto& st = state();
  Sink sink;
  void* user;
  {
    // Sink and user are copied as a pair, then used without the lock, so a sink may call
    // set_test_sink without a deadlock.
    std::lock_guard lock(st.mu);
    sink = st.sink;
    user = st.user;
  }
  if (sink) sink(Record{level, std::string(target), message, file, line}, user);
  if (level < Level::Info) return;
  auto lvl = level == Level::Error ? spdlog::level::err : level == Level::Warn ? spdlog::level::warn : spdlog::level::info;
  // The message is an argument, not part of the format, so braces in it are printed as they stand.
  st.logger->log(spdlog::source_loc{file, line, ""}, lvl, "[{}][{}] {}", level_word(level), target, message);
}

}  // namespace vo::log
