/*
 * Answers an HTTP upgrade request that was already read, completing the server's side of the
 * handshake.
 */
#include <boost/beast/websocket.hpp>

#include "src/shell/headless/loopback_ws_ops.h"

namespace vo::shell::loopback {
void ws_accept(WsStream& ws, const boost::beast::http::request<boost::beast::http::empty_body>& req, WsDone done) {
  ws.async_accept(req, std::move(done));
}
}  // namespace vo::shell::loopback
