/*
 * Serves scripted HTTP answers on loopback sockets and makes the certificates and gzip bodies such
 * tests need. An acceptor thread gives each connection a worker thread, which does the TLS
 * handshake if wanted, reads one request, records it, picks a handler, sends the reply and closes.
 * Routes, recordings and open sockets are shared with the test under one mutex, and a condition
 * variable announces new recordings and stopping. Shutting down ends the acceptor before the
 * workers, so no new worker can appear while they are joined. The TLS identity is made once per
 * process, on first use.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "src/net/status_phrase.h"

namespace vo::test {
namespace {

// Compares without regard to case. The casts matter because std::tolower is undefined for negative
// values, which a plain char above 0x7f can be.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---- the test CA and the server certificate ----

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The data pointer belongs to the BIO, so the bytes are copied out before it is freed.
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

std::string private_key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no passphrase: the key is written unencrypted and can be read back without a
  // prompt.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

// Adds one extension from its OpenSSL text form. The context carries issuer and subject because
// values such as "hash" and "keyid" are computed from those certificates.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test certificate extension failed");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the local extension is still ours to free.
  X509_EXTENSION_free(ext);
}

// Builds and signs a certificate that the caller must free. With a null issuer it is self-signed:
// the subject is also the issuer name, and `key` signs.
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool is_ca) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial within eight bytes: DER integers are signed, so a first
  // byte such as 0xff would need a zero byte in front, while 0x7f does not.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Starting an hour in the past keeps the certificate valid for a clock that runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  // The key has to be in place before the extensions, since the "hash" identifier is computed from
  // it.
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* iss = issuer != nullptr ? issuer : cert;
  if (is_ca) {
    add_ext(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, iss, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, iss, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, iss, NID_key_usage, "critical,digitalSignature");
    add_ext(cert, iss, NID_ext_key_usage, "serverAuth");
    add_ext(cert, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,IP:::1");
    // Copied from the issuer's subject key identifier, so the CA must have been given its own
    // first.
    add_ext(cert, iss, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers all the fields set above.
  X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return cert;
}

// The CA and server certificate of this process. The CA's private key is freed at the end of the
// constructor and not kept, so no further certificate can be signed by it.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
  std::filesystem::path ca_file;

  TlsIdentity() {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
    if (ca_key == nullptr || leaf_key == nullptr) throw std::runtime_error("test key generation failed");
    X509* ca = make_cert(ca_key, "Vaelmor test CA", nullptr, nullptr, true);
    X509* leaf = make_cert(leaf_key, "127.0.0.1", ca, ca_key, false);
    cert_pem = to_pem(leaf);
    key_pem = key_pem_of(leaf_key);
    unsigned char r[6];
    RAND_bytes(r, sizeof r);
    char tag[32];
    // Process id and random bytes keep test programs that run side by side from sharing a file:
    // pid 4242 with bytes 0a 1b 2c 3d gives "vo_test_ca_4242_0a1b2c3d.pem".
    std::snprintf(tag, sizeof tag, "%d_%02x%02x%02x%02x", static_cast<int>(getpid()), r[0], r[1], r[2], r[3]);
    ca_file = std::filesystem::temp_directory_path() / (std::string("vo_test_ca_") + tag + ".pem");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(ca_file, std::ios::binary) << to_pem(ca);
    X509_free(ca);
    X509_free(leaf);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(leaf_key);
  }
  ~TlsIdentity() {
    std::error_code ec;
    // The error_code overload does not throw on a file system error, which would be fatal in a
    // destructor.
    std::filesystem::remove(ca_file, ec);
  }
  static std::string key_pem_of(EVP_PKEY* k) { return private_key_pem(k); }
};

// A function-local static is built by the first caller while other threads wait, and is destroyed
// at normal process exit, which removes the CA file.
const TlsIdentity& identity() {
  static TlsIdentity id;
  return id;
}

SSL_CTX* make_server_ctx() {
  const TlsIdentity& id = identity();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  BIO* cb = BIO_new_mem_buf(id.cert_pem.data(), static_cast<int>(id.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(id.key_pem.data(), static_cast<int>(id.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  if (cert == nullptr || key == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key) != 1)
    throw std::runtime_error("test TLS context failed");
  // The context holds its own references to certificate and key, so the local ones are released.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

// ---- one connection ----

struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;

  // End of stream, time-out and error all come back as -1, so callers need only test for a
  // positive count.
  long read_some(char* buf, size_t n) {
    if (ssl != nullptr) {
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : -1;
    }
    ssize_t r = ::recv(fd, buf, n, 0);
    return r > 0 ? static_cast<long>(r) : -1;
  }
  // Loops because a single write may take only part of the data. MSG_NOSIGNAL turns a write to a
  // closed plain socket into an error return instead of SIGPIPE.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      long r;
      if (ssl != nullptr) r = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
      else r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (r <= 0) return false;
      data.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }
};

// Reads from `c` into `buf` until `buf` holds at least `n` bytes past `from`.
bool fill(Conn& c, std::string& buf, size_t need) {
  char tmp[16384];
  while (buf.size() < need) {
    long r = c.read_some(tmp, sizeof tmp);
    if (r <= 0) return false;
    buf.append(tmp, static_cast<size_t>(r));
  }
  return true;
}

// Sets `pos` to the first marker at or after `from`. The search restarts at `from` after each
// read, so a marker split between two reads is found. `limit` is checked only while the marker is
// absent, so `buf` can pass it by up to one read.
bool read_until(Conn& c, std::string& buf, std::string_view marker, size_t from, size_t& pos, size_t limit) {
  char tmp[16384];
  for (;;) {
    pos = buf.find(marker, from);
    if (pos != std::string::npos) return true;
    if (buf.size() > limit) return false;
    long r = c.read_some(tmp, sizeof tmp);
    if (r <= 0) return false;
    buf.append(tmp, static_cast<size_t>(r));
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.body = std::move(body);
  return r;
}

Reply Reply::json(std::string body, int status) { return text(status, std::move(body), "application/json"); }

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

struct HttpServer::Impl {
  // The mode, listening socket and TLS context are set before the acceptor thread starts, which is
  // why the threads read them without the lock.
  Mode mode;
  int listen_fd = -1;
  uint16_t port = 0;
  SSL_CTX* ctx = nullptr;
  std::thread acceptor;
  std::atomic<bool> stopping{false};

  // Guards the routes, fallback, recordings, open sockets and worker list.
  mutable std::mutex mu;
  mutable std::condition_variable cv;  // new recordings, stop
  std::map<std::pair<std::string, std::string>, Handler> routes;
  Handler fallback = [](const RecordedRequest&) { return Reply::text(404, "not found"); };
  std::vector<RecordedRequest> recorded;
  std::set<int> open_fds;
  // Finished workers stay here until stop() joins them.
  std::vector<std::thread> workers;

  void accept_loop() {
    for (;;) {
      int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) {
        // stop() shuts the listening socket down to wake this accept, so an error while stopping
        // is the normal way out.
        if (stopping) return;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::lock_guard lock(mu);
      // Checked again under the lock: a connection accepted just as stop() began is dropped here.
      if (stopping) {
        ::close(fd);
        return;
      }
      open_fds.insert(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    // Ten seconds for each blocking read or write, so a silent client cannot hold its worker for
    // ever.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Conn c{fd, nullptr};
    if (mode == Mode::Tls) {
      c.ssl = SSL_new(ctx);
      SSL_set_fd(c.ssl, fd);
      // A client that rejects the certificate ends up here, and nothing is recorded for it.
      if (SSL_accept(c.ssl) != 1) {
        ERR_clear_error();
        finish(c);
        return;
      }
    }
    handle_one(c);
    finish(c);
  }

  void finish(Conn& c) {
    if (c.ssl != nullptr) {
      SSL_shutdown(c.ssl);
      SSL_free(c.ssl);
      ERR_clear_error();
    }
    // Erasing and closing under one lock keeps stop() from shutting down a descriptor number that
    // has already been given to another socket.
    std::lock_guard lock(mu);
    open_fds.erase(c.fd);
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
  }

  void handle_one(Conn& c) {
    std::string buf;
    size_t head_end = 0;
    if (!read_until(c, buf, "\r\n\r\n", 0, head_end, 1 << 20)) return;
    RecordedRequest req;
    // The extra 4 keeps the blank line that ends the head.
    req.raw_head = buf.substr(0, head_end + 4);
    std::string_view head(req.raw_head);
    size_t line_end = head.find("\r\n");
    req.request_line = std::string(head.substr(0, line_end));
    {
      std::string_view rl(req.request_line);
      // The target lies between the first and last space. In "GET /a?b=1 HTTP/1.1" these are at 3
      // and 10, giving the 6 characters "/a?b=1", then path "/a" and query "b=1". With fewer than
      // two spaces the connection closes with nothing recorded.
      size_t a = rl.find(' ');
      size_t b = rl.rfind(' ');
      if (a == std::string_view::npos || b == a) return;
      req.method = std::string(rl.substr(0, a));
      req.target = std::string(rl.substr(a + 1, b - a - 1));
      size_t q = req.target.find('?');
      req.path = req.target.substr(0, q);
      if (q != std::string::npos) req.query = req.target.substr(q + 1);
    }
    size_t pos = line_end + 2;
    // The last header's line break sits at head_end, so the loop stops before the blank line. A
    // line without a colon remains only in raw_head.
    while (pos < head_end) {
      size_t e = head.find("\r\n", pos);
      std::string_view line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos)
        req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
      pos = e + 2;
    }
    // A client that sent this header may hold its body back until the interim answer arrives.
    if (auto expect = req.header("Expect"); expect && iequals(*expect, "100-continue"))
      c.write_all("HTTP/1.1 100 Continue\r\n\r\n");

    size_t body_start = head_end + 4;
    auto te = req.header("Transfer-Encoding");
    // Chunked coding is looked at first, so a Content-Length beside it is ignored. With neither
    // header the body stays empty.
    if (te && iequals(*te, "chunked")) {
      size_t p = body_start;
      for (;;) {
        size_t le = 0;
        if (!read_until(c, buf, "\r\n", p, le, 64u << 20)) return;
        // `p` is an offset into `buf`. For "5\r\nhello\r\n" at 100, the size line ends at 101, the
        // data starts at 103, fill waits for 110 bytes, and the next size line starts at 110.
        // Parsing stops at the first non-hex character, so a chunk extension after ";" has no
        // effect.
        size_t size = std::stoul(buf.substr(p, le - p), nullptr, 16);
        p = le + 2;
        if (size == 0) {
          size_t end = 0;
          if (!read_until(c, buf, "\r\n", p, end, 64u << 20)) return;
          break;
        }
        if (!fill(c, buf, p + size + 2)) return;
        req.body.append(buf, p, size);
        p += size + 2;
      }
    } else if (auto cl = req.header("Content-Length")) {
      size_t n = std::stoul(*cl);
      if (!fill(c, buf, body_start + n)) return;
      req.body = buf.substr(body_start, n);
    }

    // The handler is copied under the lock but called outside it, so it may use the server's own
    // route and request functions without deadlock.
    Handler handler;
    {
      std::lock_guard lock(mu);
      recorded.push_back(req);
      auto it = routes.find({req.method, req.path});
      handler = it != routes.end() ? it->second : fallback;
    }
    cv.notify_all();
    Reply reply = handler(req);
    if (reply.delay.count() > 0) {
      std::unique_lock lock(mu);
      // Stopping cuts the delay short and drops the reply; wake-ups for other recordings just
      // resume the wait.
      if (cv.wait_for(lock, reply.delay, [this] { return stopping.load(); })) return;
    }
    send_reply(c, req, reply);
  }

  void send_reply(Conn& c, const RecordedRequest& req, const Reply& r) {
    std::string reason = r.reason.empty() ? std::string(vo::net::status_reason_phrase(r.status)) : r.reason;
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason + "\r\n";
    // A Content-Length given by the reply is kept as it is, so a test can announce a length that
    // differs from the body.
    bool has_length = false;
    for (const auto& [k, v] : r.headers) {
      out += k + ": " + v + "\r\n";
      if (iequals(k, "Content-Length")) has_length = true;
    }
    if (r.chunked) out += "Transfer-Encoding: chunked\r\n";
    else if (!has_length) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // HEAD gets the headers, including the length, but no body.
    if (!c.write_all(out) || req.method == "HEAD") return;
    if (!r.chunked) {
      c.write_all(r.body);
      return;
    }
    size_t step = r.chunk_size == 0 ? 1024 : r.chunk_size;
    for (size_t i = 0; i < r.body.size(); i += step) {
      std::string_view piece = std::string_view(r.body).substr(i, step);
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      if (!c.write_all(size_line) || !c.write_all(piece) || !c.write_all("\r\n")) return;
    }
    c.write_all("0\r\n\r\n");
  }
};

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("refusing port: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // No SO_REUSEADDR: nobody else may bind the port while it is ours.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("refusing port: bind failed");
  }
  port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

HttpServer::HttpServer(Mode mode) : impl_(std::make_unique<Impl>()) {
  // A TLS close to a client that already hung up (a client time-out) writes to a dead
  // socket: that must end the connection, not the test process.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  impl_->mode = mode;
  if (mode == Mode::Tls) impl_->ctx = make_server_ctx();
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listen_fd < 0) throw std::runtime_error("test server: socket failed");
  int one = 1;
  setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0)
    throw std::runtime_error("test server: bind/listen failed");
  socklen_t len = sizeof addr;
  getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  // Started last, once everything the thread reads is set. Clients can connect even before it
  // runs, because the listening socket already queues them.
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

HttpServer::~HttpServer() {
  stop();
  // Freed only after stop() has joined the workers, which create their TLS sessions from it.
  if (impl_->ctx != nullptr) SSL_CTX_free(impl_->ctx);
}

// Only the first call does the work. It must not come from a handler, which runs on one of the
// threads joined here.
void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  ::close(impl_->listen_fd);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mu);
    // Wakes workers blocked on their sockets; each still closes its own descriptor in finish().
    for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    workers.swap(impl_->workers);
  }
  impl_->cv.notify_all();
  // Joined without the lock, because workers need it to finish.
  for (auto& t : workers) t.join();
}

uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::base_url() const {
  return std::string(impl_->mode == Mode::Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

void HttpServer::route(std::string method, std::string path, Reply reply) {
  route(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void HttpServer::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpServer::set_fallback(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

size_t HttpServer::request_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded.size();
}

// Returns at once if enough requests are already recorded, and false if the time runs out first.
bool HttpServer::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

const std::filesystem::path& HttpServer::ca_file() { return identity().ca_file; }

const std::string& test_server_cert_pem() { return identity().cert_pem; }
const std::string& test_server_key_pem() { return identity().key_pem; }

// Writes a fixed header, the data in stored blocks, then the CRC-32 and the length, both
// little-endian.
std::string gzip_stored(std::string_view data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  crc ^= 0xFFFFFFFFu;

  // The explicit length is needed because the literal contains zero bytes.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t pos = 0;
  // A stored block has a 16-bit length, followed by its complement. 70000 bytes become blocks of
  // 65535 and 4465, the second marked last with length bytes 71 11 and complement 8e ee. Empty
  // data still gets one final block, as the body runs once.
  do {
    size_t n = std::min<size_t>(65535, data.size() - pos);
    bool last = pos + n == data.size();
    out.push_back(static_cast<char>(last ? 1 : 0));
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le32(crc);
  // The gzip trailer keeps the size modulo 2^32, which the cast gives.
  le32(static_cast<uint32_t>(data.size()));
  return out;
}

std::string gzip_of_zeros(uint64_t decoded_bytes) {
  z_stream z{};
  // 15 + 16: a gzip wrapper around the deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // The same 64 KiB block is fed again and again, so memory use does not grow with the decoded
  // size.
  const std::string zeros(1 << 16, '\0');
  std::string out;
  char buf[1 << 14];
  uint64_t left = decoded_bytes;
  int flush = Z_NO_FLUSH;
  do {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    left -= n;
    // The last piece carries Z_FINISH: 100000 bytes go in as 65536 and then 34464 with the finish
    // flag. For zero bytes the first pass finishes at once.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      // A full output buffer means deflate may have more to give, so it is called again until
      // space is left over.
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace vo::test
