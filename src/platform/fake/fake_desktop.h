/*
 * Logs each desktop call as a name with up to two strings, then answers from the public script
 * fields. The overrides share two helpers: record appends to the log under the mutex, and result
 * turns an optional error text into the returned value. Recording comes first, so calls scripted
 * to fail are in the log as well. The mutex covers only the log; the script fields are read
 * without it, so set them before another thread makes calls.
 */
#pragma once
// A recording desktop for tests: every call is kept in order; answers and failures are
// scripted.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/desktop.h"

namespace vo::platform {

class FakeDesktop : public Desktop {
 public:
  struct Call {
    std::string what;    // "error_box", "ask_yes_no", "open_url", "open_path", "reveal_file",
                         // "register_url_scheme", "debugger_output"
    std::string first;   // title, address, path, scheme or text
    // Empty for open_url, open_path, reveal_file and debugger_output, which carry one value.
    std::string second;  // the box's text, or the program path
  };

  // Scripted answers.
  bool yes_answer = false;
  // Stays in force until the test resets it; a call does not use it up. Even an empty text counts
  // as a failure.
  std::optional<std::string> open_error;      // makes open_url/open_path/reveal_file fail
  std::optional<std::string> register_error;  // makes register_url_scheme fail

  // Hands out a copy taken under the lock, so a test can walk it while other threads go on
  // recording.
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Matches the whole name exactly and keeps call order; an unknown name gives an empty list.
  std::vector<Call> calls_of(std::string_view what) const {
    std::lock_guard lock(mu_);
    std::vector<Call> out;
    for (const auto& c : calls_)
      if (c.what == what) out.push_back(c);
    return out;
  }

  void show_error_box(const std::string& title, const std::string& text) override { record("error_box", title, text); }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    record("ask_yes_no", title, text);
    return yes_answer;
  }
  std::expected<void, std::string> open_url(const std::string& url) override {
    record("open_url", url, "");
    return result(open_error);
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    record("open_path", path.string(), "");
    return result(open_error);
  }
  std::expected<void, std::string> reveal_file(const std::filesystem::path& path) override {
    record("reveal_file", path.string(), "");
    return result(open_error);
  }
  std::expected<void, std::string> register_url_scheme(const std::string& scheme,
                                                       const std::filesystem::path& program) override {
    record("register_url_scheme", scheme, program.string());
    return result(register_error);
  }
  void debugger_output(const std::string& text) override { record("debugger_output", text, ""); }

 private:
  void record(std::string what, std::string a, std::string b) {
    std::lock_guard lock(mu_);
    calls_.push_back({std::move(what), std::move(a), std::move(b)});
  }
  static std::expected<void, std::string> result(const std::optional<std::string>& error) {
    if (error) return std::unexpected(*error);
    return {};
  }
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace vo::platform
