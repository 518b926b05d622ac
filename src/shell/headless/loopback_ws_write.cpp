/*
 * Sends `text` as one complete message, marking the stream as text first so it does not go out as
 * binary.
 */
#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "src/shell/headless/loopback_ws_ops.h"

namespace vo::shell::loopback {
void ws_write_text(WsStream& ws, std::string_view text, WsMoved done) {
  ws.text(true);
  ws.async_write(boost::asio::buffer(text.data(), text.size()), std::move(done));
}
}  // namespace vo::shell::loopback
