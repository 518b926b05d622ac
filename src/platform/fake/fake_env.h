/*
 * Answers environment queries from a map and four optional folders, which start empty, so
 * known_folder yields none until a test fills something in. There is no locking, so finish the
 * setup before other threads read.
 */
#pragma once
// A scripted environment for tests: only the variables and folders a test sets exist.
#include <map>

#include "src/platform/env.h"

namespace vo::platform {

class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> system_temp;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::filesystem::path> exe;

  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> variables) : vars(std::move(variables)) {}

  // Replaces an earlier value and returns the object for chaining, as in set("TEMP",
  // "a").set("TMP", "b").
  FakeEnvironment& set(std::string name, std::string value) {
    vars[std::move(name)] = std::move(value);
    return *this;
  }
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  // Independent of vars: setting a HOME variable there does not change this answer.
  std::optional<std::filesystem::path> home_dir() const override { return home; }
  std::optional<std::filesystem::path> system_temp_dir() const override { return system_temp; }
  std::optional<std::filesystem::path> current_dir() const override { return cwd; }
  std::optional<std::filesystem::path> executable_path() const override { return exe; }
};

}  // namespace vo::platform
