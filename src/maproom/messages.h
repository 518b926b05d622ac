#pragma once
// The room server's messages: each received text is applied to the room record and
// announced. Voice and friends messages are only forwarded to the pages as events.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"
#include "src/maproom/room_state.h"

namespace vo::maproom {

// Applies one received text; text that is not a known message is ignored silently.
void handle_room_message(Room& room, std::string_view text);

// The stored text for a server error code (absent code: "ERROR").
std::string room_error_text(const std::optional<std::string>& code);

// Item readers: build the record (converting before the room lock), then upsert it when the
// record exists. A value that does not give a record changes nothing.
void upsert_room_mark(Room& room, const json::Value& v);
void upsert_room_note(Room& room, const json::Value& v);
void upsert_room_line(Room& room, const json::Value& v);
MaproomPlayer read_room_player(const Room& room, const json::Value& v);

std::optional<std::string> message_opt_string(const json::Value& msg, std::string_view key);
std::vector<std::string> message_string_list(const json::Value& msg, std::string_view key);

}  // namespace vo::maproom
