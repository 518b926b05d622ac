#pragma once
// The three WebSocket operations of a loopback page's session, each compiled in a unit of
// its own: one composed operation of Boost.Beast is most of what such a unit costs, and
// apart they build side by side. The handlers are type-erased so each operation is
// instantiated once.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <functional>
#include <string_view>

namespace vo::shell::loopback {

// No permessage-deflate: the pages do not ask for it, and its code is half of what the
// stream costs to compile.
using WsStream = boost::beast::websocket::stream<boost::beast::tcp_stream, false>;
using WsDone = std::function<void(boost::beast::error_code)>;
using WsMoved = std::function<void(boost::beast::error_code, size_t)>;

void ws_accept(WsStream& ws, const boost::beast::http::request<boost::beast::http::empty_body>& req, WsDone done);
void ws_read(WsStream& ws, boost::beast::flat_buffer& buffer, WsMoved done);
// `text` must stay alive until `done` runs.
void ws_write_text(WsStream& ws, std::string_view text, WsMoved done);

}  // namespace vo::shell::loopback
