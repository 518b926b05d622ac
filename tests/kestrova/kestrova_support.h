#pragma once
// A platform session against the fake platform: the token file in a temporary folder, data
// protection under a key of the test's own, the hand-driven clock.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "src/kestrova/session.h"
#include "src/platform/fake/fake_protection.h"
#include "tests/support/fake_platform.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace vo::kestrova::testing {

// "https://127.0.0.1:PORT" where nothing listens.
inline std::string unreachable_base_url() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

inline PlatformHttp http_for(const std::string& base_url) {
  PlatformHttp http;
  http.base_url = base_url;
  http.ca_file = test::HttpServer::ca_file();
  return http;
}

struct World {
  test::TempDir dir;
  std::unique_ptr<platform::DataProtection> protection = platform::make_fake_protection();
  test::ManualClock clock;
  test::FakePlatform platform;
  std::unique_ptr<Session> session = make_session(platform.base_url());

  std::filesystem::path token_file() const { return dir.path() / "local" / "vaelmorcorvan_auth_token.bin"; }
  std::unique_ptr<Session> make_session(const std::string& base_url) {
    return std::make_unique<Session>(http_for(base_url), TokenStore{token_file(), protection.get()}, clock);
  }
  // Points the session somewhere that does not answer.
  void make_unreachable() { session->http.base_url = unreachable_base_url(); }
};

}  // namespace vo::kestrova::testing
