#pragma once
// Bodies of the waypoint and trail commands. A change of the waypoint list is made under the
// `waypoints` lock; its save and the "waypoints://changed" event follow outside it (see
// waypoint_changes.h). The calibration is always read before a list or tracker lock, and
// `nearest_waypoint` is the one body that holds `position` while it takes `waypoints`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/commands/context.h"
#include "src/commands/reply.h"
#include "src/overlay/waypoints.h"

namespace vo::waypoints {

using commands::Context;
using commands::Reply;

Reply list_waypoints(Context& ctx);
Reply list_waypoints_px(Context& ctx);
Reply add_waypoint_here(Context& ctx, const std::string& name);
Reply add_waypoint_at_pixel(Context& ctx, double px, double py, const std::string& name);
Reply rename_waypoint(Context& ctx, const std::string& id, const std::string& name);
Reply set_waypoint_color(Context& ctx, const std::string& id, const std::optional<std::string>& color);
Reply delete_waypoint(Context& ctx, const std::string& id);
Reply nearest_waypoint(Context& ctx);
Reply get_current_trail(Context& ctx);
Reply get_previous_trail(Context& ctx);
Reply clear_trail(Context& ctx);
Reply open_trails_folder(Context& ctx);

// The compass sector of a bearing: "dir.N", "dir.NE", ... "dir.NW".
std::string_view bearing_compass_key(double bearing_deg);

// A "file://" address of a local folder or file, for the opener.
std::string file_url(const std::filesystem::path& p);

}  // namespace vo::waypoints
