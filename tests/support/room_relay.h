#pragma once
// A small room service for the fake servers: rooms under six-character codes with their
// players, marks, notes and lines, spoken over the room protocol the program reads.
//
//   create                 -> "created" to the sender (a new room, the sender in it)
//   join {room}            -> "joined" to the sender, "player_joined" to the others;
//                             an unknown code: "error" ROOM_NOT_FOUND
//   room_leave, a closed connection -> "player_left" to the others
//   mark/note/line add     -> the item with a new id to everyone in the room
//   mark/note remove       -> "remove" with the id to everyone; clear: "clear" by player
//   position {lat,long}    -> "update" to the others (with the sender's `dinosaur` text, if any)
//   color {color}          -> "color_changed" to everyone
// Everything else (presence, voice) is taken and left unanswered. The state lives only as
// long as the relay: a restarted service knows no room.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.h"

namespace vo::test {

class RoomRelay {
 public:
  using Send = std::function<void(size_t connection, const std::string& text)>;
  explicit RoomRelay(Send send) : send_(std::move(send)) {}

  void on_frame(size_t connection, const std::string& text);
  void on_close(size_t connection);

  // The code of the connection's room, if it is in one.
  std::optional<std::string> room_of(size_t connection) const;

 private:
  struct Player {
    size_t connection = 0;
    std::string id;
    std::string name;
    std::optional<double> lat, lon;
  };
  struct RoomData {
    std::vector<Player> players;
    std::vector<json::Value> marks, notes, lines;
  };

  void enter(size_t connection, const std::string& code, const std::string& reply_type);
  void leave(size_t connection);
  void item(size_t connection, const std::string& type, const json::Value& msg);
  // To every player of the room but `except`.
  void to_room(const RoomData& room, const json::Value& msg, std::optional<size_t> except = std::nullopt);
  json::Value player_json(const Player& p) const;

  Send send_;
  mutable std::mutex mu_;
  std::map<std::string, RoomData> rooms_;
  std::map<size_t, std::string> room_of_;
  int next_room_ = 1;
  int next_item_ = 1;
};

}  // namespace vo::test
