#pragma once
// Logging: every record carries its module as target, with file and line.
// Lines read "{date time}[{LEVEL}][{target}] {message}". No secret (tokens, cookies,
// codes, deep-link texts, clipboard text) may ever be passed to these macros.
#include <fmt/format.h>
#include <string>
#include <string_view>

namespace vo::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// Opens the log file in `logs_dir` (created when missing) beside standard output.
// Before it is called, records go to standard output only.
void init_file(const std::string& logs_dir);

// Test hook: receives every record that passes the level filter, with its parts.
struct Record {
  Level level;
  std::string target;
  std::string message;
  const char* file;
  int line;
};
using Sink = void (*)(const Record&, void* user);
void set_test_sink(Sink sink, void* user);

void write(Level level, std::string_view target, const char* file, int line, std::string message);

}  // namespace vo::log

#define VO_LOG(level, target, ...) ::vo::log::write(level, target, __FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define VO_DEBUG(target, ...) VO_LOG(::vo::log::Level::Debug, target, __VA_ARGS__)
#define VO_INFO(target, ...) VO_LOG(::vo::log::Level::Info, target, __VA_ARGS__)
#define VO_WARN(target, ...) VO_LOG(::vo::log::Level::Warn, target, __VA_ARGS__)
#define VO_ERROR(target, ...) VO_LOG(::vo::log::Level::Error, target, __VA_ARGS__)
