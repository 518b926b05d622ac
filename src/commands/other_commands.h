#pragma once
// Bodies of the commands that hand their work to another part and add what the page needs:
// a result, an event or a feature count (settings, fullscreen mode, crash reports, feature
// tracking and the updater).
#include <optional>
#include <string>

#include "src/commands/context.h"
#include "src/commands/reply.h"

namespace vo::commands {

Reply get_settings(Context& ctx);
Reply patch_settings(Context& ctx, const json::Value& patch);
Reply get_fullscreen_mode(Context& ctx);
Reply submit_crash(Context& ctx, const std::string& message, const std::optional<std::string>& stack);
Reply submit_feedback(const std::string& category, const std::string& body, const std::optional<std::string>& contact);
Reply track_feature(Context& ctx, const std::string& name);
Reply overlay_update_status(Context& ctx);
Reply overlay_install_update(Context& ctx);

}  // namespace vo::commands
