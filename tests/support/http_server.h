#pragma once
// A recording HTTP/1.1 fake server on 127.0.0.1 (ephemeral port), plain or TLS.
//
//   vo::test::HttpServer server(vo::test::HttpServer::Mode::Tls);
//   server.route("GET", "/v.json", vo::test::Reply::json(R"({"a":1})"));
//   request.url = server.url("/v.json");  request.ca_file = server.ca_file();
//   ... server.requests()[0].headers ...
//
// Every request is recorded raw (request line, headers in order as sent, body bytes)
// before its reply is produced. Each connection gets one answer and is then closed.
// TLS uses a certificate for 127.0.0.1 and localhost signed by a CA made at test time;
// `ca_file()` names a PEM file with that CA (for Request::ca_file or VAELMOR_CA_FILE).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string request_line;  // "GET /a?b=1 HTTP/1.1"
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target up to "?"
  std::string query;   // after "?", "" when none
  HeaderList headers;  // names and values as sent, in order
  std::string body;    // bytes after de-chunking
  std::string raw_head;

  // First header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the answer is sent
  bool chunked = false;                // Transfer-Encoding: chunked, in pieces of chunk_size
  size_t chunk_size = 1024;

  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply json(std::string body, int status = 200);
  static Reply redirect(int status, std::string location);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpServer {
 public:
  enum class Mode { Plain, Tls };
  explicit HttpServer(Mode mode = Mode::Plain);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" (no trailing "/").
  std::string base_url() const;
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  // Exact method and path (the target without its query). A later route for the same
  // method and path replaces the earlier one.
  void route(std::string method, std::string path, Reply reply);
  void route(std::string method, std::string path, Handler handler);
  // Answers requests no route takes (default: 404 "not found").
  void set_fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // Waits (up to `timeout`) until at least `n` requests were recorded.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // The CA certificate file for TLS servers (shared by all servers of the process).
  static const std::filesystem::path& ca_file();

  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port that refuses every connection at once, and that no other listener can take
// while the object lives: a socket bound to it that never listens. For "the service cannot be
// reached": the port of a stopped server is free again, and with test programs running side by
// side another one's server may take it meanwhile and keep a connection waiting.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The server certificate (for 127.0.0.1, ::1 and localhost) and its key, signed by the CA
// of HttpServer::ca_file(), for other fake servers of the tests.
const std::string& test_server_cert_pem();
const std::string& test_server_key_pem();

// `data` as a gzip stream (stored deflate blocks, no compression), for Content-Encoding tests.
std::string gzip_stored(std::string_view data);
// A gzip stream (best compression) that inflates to `decoded_bytes` zero bytes: about a
// thousandth of that on the wire, for answers that grow when decoded.
std::string gzip_of_zeros(uint64_t decoded_bytes);

}  // namespace vo::test
