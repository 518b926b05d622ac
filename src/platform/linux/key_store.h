#pragma once
// Where the per-user data-protection key lives on Linux.
//  - The Secret Service (libsecret), when one is running on the session bus. It is asked
//    only when it already owns its bus name (no daemon is started for us), and every call
//    runs under a time limit, so a missing or hung daemon never blocks the program.
//  - Otherwise a key file readable by the user alone (mode 0600 in a 0700 folder), outside
//    the data folders that pages can reach through the asset protocol.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "src/platform/env.h"
#include "src/platform/protect.h"

namespace vo::platform {

// The key file: "data-protection.key" in "vaelmor-corvan-overlay-keys" beside the roaming
// data folder (inside the roaming base, or the working folder when there is none).
std::filesystem::path default_key_file(const Environment& env);

// The folders pages can read through the asset protocol (the program's folder in the
// local data base), and the roaming data folder: a key file must lie outside all of them.
std::vector<std::filesystem::path> page_reachable_folders(const Environment& env);

class FileKeySource : public KeySource {
 public:
  FileKeySource(std::filesystem::path path, std::vector<std::filesystem::path> forbidden_folders);
  std::string name() const override;
  std::expected<std::optional<DataKey>, std::string> load() override;
  std::expected<void, std::string> store(const DataKey& key) override;

 private:
  std::expected<void, std::string> check_place() const;
  std::filesystem::path path_;
  std::vector<std::filesystem::path> forbidden_;
};

class SecretServiceKeySource : public KeySource {
 public:
  // The session bus is taken from DBUS_SESSION_BUS_ADDRESS, else XDG_RUNTIME_DIR/bus.
  SecretServiceKeySource(const Environment& env, std::chrono::milliseconds time_limit);
  std::string name() const override { return "Secret Service"; }
  std::expected<std::optional<DataKey>, std::string> load() override;
  std::expected<void, std::string> store(const DataKey& key) override;

 private:
  std::expected<void, std::string> check_running();
  std::optional<std::string> bus_address_;
  std::chrono::milliseconds limit_;
  std::optional<std::string> unavailable_;  // remembered once seen
  bool checked_ = false;
};

struct UserProtectionOptions {
  std::optional<std::filesystem::path> key_file;   // default: default_key_file(env)
  bool use_secret_service = true;
  std::chrono::milliseconds secret_service_time_limit{3000};
};

// The current user's data protection: the Secret Service's key where one runs, else the
// key file's.
std::unique_ptr<DataProtection> make_user_data_protection(const Environment& env, UserProtectionOptions options = {});

}  // namespace vo::platform
