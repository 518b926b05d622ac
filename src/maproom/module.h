#pragma once
// Map rooms and voice: the commands of the room page and the service they call (room state,
// marks, notes and lines, voice presence, the friends web API).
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

namespace vo::maproom {

using commands::Done;
using commands::JsonText;
using commands::MapPoint;

struct RoomService {
  std::function<void()> ensure_room_thread;
  std::function<void(const std::string& message_json)> send_room_message;
  std::function<std::string()> room_state_snapshot;  // MaproomState
  std::function<JsonText()> maproom_create;
  std::function<JsonText(const std::string& room)> maproom_join;
  std::function<Done()> maproom_leave;
  std::function<Done(const std::optional<std::string>& label)> maproom_add_mark;
  std::function<Done(double px, double py, const std::optional<std::string>& label)> maproom_add_mark_px;
  std::function<Done(double px, double py, const std::string& text)> maproom_add_note_px;
  std::function<Done(const std::vector<MapPoint>& points)> maproom_add_line_px;
  std::function<Done(const std::string& kind, const std::string& id)> maproom_remove_overlay;
  std::function<Done(const std::string& kind)> maproom_clear_overlays;
  std::function<Done(const std::string& color)> maproom_set_color;
  std::function<Done(const std::string& profile_id, bool loaded)> maproom_set_profile_loaded;
  std::function<Done(bool allow)> maproom_set_allow_profiles;
  std::function<Done(const std::string& payload)> maproom_send_json;
  std::function<Done()> maproom_friends_presence;
  std::function<Done(bool active, const std::string& range)> voice_set_presence;
  std::function<Done(const std::string& range)> voice_set_range;
  std::function<Done(const std::string& field, bool enabled)> voice_set_share;
  std::function<std::vector<std::string>()> voice_ptt_buttons;  // the mouse buttons push-to-talk can read
  std::function<JsonText(const std::string& method, const std::string& path, const std::optional<json::Value>& body)>
      friends_api_request;
};

// The entries of this subsystem's commands (they reach `RoomService`).
std::span<const commands::CommandEntry> command_entries();

// The module; without a service (the subsystem is not built yet) its commands answer
// "unavailable".
commands::Module module(std::shared_ptr<RoomService> service = nullptr);

}  // namespace vo::maproom
