/*
 * Runs one plain loopback server whose websocket frames go to a RoomRelay and whose other HTTP
 * requests go to the fixture accounts. Each start builds a new server and relay, while the
 * accounts outlive a stop.
 */
#include "tests/support/relaying_platform.h"

namespace vo::test {

RelayingPlatform::RelayingPlatform(std::vector<FakeAccount> accounts, uint16_t port)
    : accounts_(std::move(accounts), HttpServer::Mode::Plain), port_(port) {
  start();
}

RelayingPlatform::~RelayingPlatform() { stop(); }

std::string RelayingPlatform::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RelayingPlatform::start() {
  if (server_) return;
  server_ = std::make_unique<RoomServer>(RoomServer::Mode::Plain, port_);
  // With port 0 the system picks one; storing it makes a later start bind the same port.
  port_ = server_->port();
  RoomServer* server = server_.get();
  relay_ = std::make_unique<RoomRelay>([server](size_t c, const std::string& text) { server->send_to(c, text); });
  RoomRelay* relay = relay_.get();
  server_->set_router([relay](size_t c, const std::string& text) { relay->on_frame(c, text); });
  server_->set_on_close([relay](size_t c) { relay->on_close(c); });
  server_->set_http_fallback([this](const RecordedRequest& r) { return accounts_.answer(r); });
}

void RelayingPlatform::stop() {
  if (!server_) return;
  server_->stop();  // the relay's last calls (closed connections) run before this returns
  // The callbacks hold bare pointers to both objects.
  server_.reset();
  relay_.reset();
}

}  // namespace vo::test
