#pragma once
// The community platform client: sign-in, account state, the graveyard and storage of the
// character, the library pages and the chat, as the commands reach them.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/base/json.h"
#include "src/commands/args.h"
#include "src/commands/module.h"
#include "src/commands/reply.h"

namespace vo::kestrova {

using commands::Done;
using commands::JsonText;
using commands::MapPoint;

struct PlatformService {
  std::function<std::string()> platform_base_url;      // scheme and host, no trailing "/"
  std::function<std::string()> login_url;              // the login page; begins a pending sign-in
  std::function<std::string(bool force)> auth_state;   // AuthState; may ask the platform
  std::function<JsonText(const std::string& code)> exchange_auth_code;  // AuthState
  std::function<Done()> platform_logout;
  std::function<std::string()> platform_cached_state;  // PlatformDinoState
  std::function<std::optional<std::string>()> load_platform_token;
  std::function<JsonText(const std::string& token, bool history)> fetch_graveyard;
  std::function<JsonText(const std::string& token, const std::string& action, const std::string& grave_id)>
      graveyard_action;
  std::function<JsonText(const std::string& token, const std::string& action, const std::string& slot,
                         const std::optional<std::string>& mode)>
      storage_action;
  // None when no token is stored or the fetch failed.
  std::function<std::optional<std::string>(bool sync)> refresh_storage;  // StoragePayload
  std::function<std::optional<std::string>()> refresh_live;             // LiveDinoPayload (full fetch)
  std::function<JsonText(const std::string& message, const std::string& page_context)> tolv_chat;
  std::function<JsonText(const std::string& path)> platform_get_public;
  std::function<JsonText(const std::string& cat, const std::optional<std::string>& section,
                         const std::optional<std::string>& entry, const std::string& locale)>
      pergaminos_query;
};

// The entries of this subsystem's commands (they reach `PlatformService`).
std::span<const commands::CommandEntry> command_entries();

// The module; without a service (the subsystem is not built yet) its commands answer
// "unavailable".
commands::Module module(std::shared_ptr<PlatformService> service = nullptr);

}  // namespace vo::kestrova
