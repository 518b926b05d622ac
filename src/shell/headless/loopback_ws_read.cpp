/*
 * Reads one whole message into `buffer`, which must outlive the operation.
 */
#include <boost/beast/websocket.hpp>

#include "src/shell/headless/loopback_ws_ops.h"

namespace vo::shell::loopback {
void ws_read(WsStream& ws, boost::beast::flat_buffer& buffer, WsMoved done) { ws.async_read(buffer, std::move(done)); }
}  // namespace vo::shell::loopback
