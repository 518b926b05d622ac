/*
 * Runs HTTP requests over libcurl and returns the answer in memory or streams a 2xx body to a
 * file. Both public calls go through run, which checks the URL, loads an extra CA file if one is
 * named, then loops over hops. Each hop is one run_hop call with a fresh handle and a fresh
 * Transfer, which on_header and on_body fill while curl_easy_perform blocks. Redirects are
 * followed by run rather than libcurl, so each target is checked before it is contacted. The
 * callbacks cannot return an error text, so they set flags in Transfer that run turns into a
 * DownloadError.
 */
#include "src/net/http.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "src/net/status_phrase.h"

namespace vo::net {
namespace {

using Clock = std::chrono::steady_clock;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (l(a[i]) != l(b[i])) return false;
  }
  return true;
}

// The right end also loses CR and LF, because libcurl hands on_header each line with its ending.
// The result is a view into s.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// curl_global_init has to run before the first handle is made; call_once keeps two threads from
// entering it together.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one hop (one easy handle run).
struct Transfer {
  // Head of the answer.
  int status = 0;
  std::string reason;
  Headers headers;
  // Body handling.
  bool discard_redirect_body = false;
  std::string body;
  uint64_t max_body = 0;
  bool body_too_large = false;
  // Streaming to a file (download only).
  const std::filesystem::path* target = nullptr;
  const DownloadOptions* options = nullptr;
  std::ofstream file;
  bool file_opened = false;
  bool file_failed = false;
  bool create_failed = false;
  std::string file_error;
  uint64_t written = 0;
  std::optional<uint64_t> total;
  // Borrowed from run_hop during the transfer so that on_body can ask for the content length.
  CURL* handle = nullptr;
};

// Called for each header line. It must return the full byte count or libcurl aborts; lines without
// a colon, such as the blank one ending the head, are skipped.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a 1xx, or the only one): start its head afresh.
    t->headers.clear();
    t->reason.clear();
    // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found". HTTP/2 sends no reason, so
    // it stays empty and run fills in a standard phrase.
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    auto sp = rest.find(' ');
    std::string_view code = rest.substr(0, sp);
    t->status = 0;
    for (char c : code) {
      if (c < '0' || c > '9') break;
      t->status = t->status * 10 + (c - '0');
    }
    if (sp != std::string_view::npos) t->reason = std::string(trim(rest.substr(sp + 1)));
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    t->headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Returning len claims the bytes without storing them, so a redirect's body cannot trip
  // max_body.
  if (t->discard_redirect_body && t->status >= 300 && t->status <= 399) return len;
  bool to_file = t->target != nullptr && t->status >= 200 && t->status <= 299;
  if (to_file) {
    if (!t->file_opened) {
      t->file_opened = true;
      t->file.open(*t->target, std::ios::binary | std::ios::trunc);
      if (!t->file) {
        t->file_failed = true;
        t->create_failed = true;
        t->file_error = fmt::format("cannot create {}", t->target->string());
        // A count other than len makes curl_easy_perform fail with a write error; the flags let
        // run report the real cause.
        return 0;
      }
      curl_off_t cl = -1;
      if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
        t->total = static_cast<uint64_t>(cl);
    }
    // Checked before writing, so the file never grows past max_bytes: with a cap of 100 and 90
    // written, a chunk of 10 passes and one of 11 stops the transfer.
    if (t->written + len > t->options->max_bytes) {
      t->body_too_large = true;
      return 0;
    }
    t->file.write(data, static_cast<std::streamsize>(len));
    if (!t->file) {
      t->file_failed = true;
      t->file_error = fmt::format("cannot write {}", t->target->string());
      return 0;
    }
    t->written += len;
    if (t->options->progress) t->options->progress(t->written, t->total);
    return len;
  }
  if (t->body.size() + len > t->max_body) {
    t->body_too_large = true;
    return 0;
  }
  t->body.append(data, len);
  return len;
}

struct CaContext {
  std::string pem;
};

// libcurl calls this while preparing TLS. The certificates join those already in the store, so
// hosts under the usual authorities still verify. A file without a readable certificate fails the
// hop.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  auto* ca = static_cast<CaContext*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  BIO* bio = BIO_new_mem_buf(ca->pem.data(), static_cast<int>(ca->pem.size()));
  if (bio == nullptr) return CURLE_OUT_OF_MEMORY;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a duplicate of a system certificate is harmless
    X509_free(cert);
    ++added;
  }
  BIO_free(bio);
  // The loop ends when no further certificate can be read, which leaves an error in OpenSSL's
  // per-thread queue; a later TLS call could mistake it for its own.
  ERR_clear_error();
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The request's own file wins over the environment variable, which otherwise applies to every
// request.
std::optional<std::filesystem::path> extra_ca_file(const Request& r) {
  if (r.ca_file) return r.ca_file;
  const char* env = std::getenv("VAELMOR_CA_FILE");
  if (env != nullptr && *env != '\0') return std::filesystem::path(env);
  return std::nullopt;
}

bool has_header(const Headers& h, std::string_view name) {
  for (const auto& x : h)
    if (iequals(x.name, name)) return true;
  return false;
}

struct HopResult {
  CURLcode code = CURLE_OK;
  std::string error;
  std::string redirect_url;
};

// Runs one request without following redirects.
HopResult run_hop(const std::string& method, const std::string& url, const Url& parsed, const Headers& headers,
                  const std::string& body, std::optional<Clock::time_point> deadline, const Request& req,
                  const CaContext* ca, Transfer& t) {
  HopResult out;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    out.code = CURLE_FAILED_INIT;
    out.error = "cannot create an HTTP handle";
    return out;
  }
  CURL* h = handle.get();
  t.handle = h;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (is_loopback_host(parsed.host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
  // libcurl undoes the gzip before it calls on_body, so the size caps count decoded bytes.
  if (req.accept_gzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (ca != nullptr) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<CaContext*>(ca));
  }
  if (req.connect_timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // libcurl reads 0 as no limit, so a deadline already reached becomes 1 ms.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
  }

  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // Other methods keep their name through CUSTOMREQUEST; a PUT with a body uses the POST options
    // under its own name.
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // libcurl does not copy these bytes, so body must stay unchanged until curl_easy_perform
      // returns.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
  }

  curl_slist* list = nullptr;
  for (const auto& hd : headers) {
    // In libcurl's header syntax "Name;" sends a header with an empty value, while "Name:" would
    // remove it.
    std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
    list = curl_slist_append(list, line.c_str());
  }
  // libcurl's own additions that no peer expects from us.
  list = curl_slist_append(list, "Expect:");
  // Otherwise libcurl would label a POST body application/x-www-form-urlencoded.
  if (!has_header(headers, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
  std::unique_ptr<curl_slist, SlistDeleter> header_list(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  out.code = curl_easy_perform(h);
  if (out.code != CURLE_OK) {
    out.error = errbuf[0] != '\0' ? std::string(trim(errbuf)) : std::string(curl_easy_strerror(out.code));
    if (out.code == CURLE_OPERATION_TIMEDOUT) out.error = "operation timed out: " + out.error;
  } else {
    char* location = nullptr;
    // libcurl has already resolved a relative Location into an absolute URL. The string belongs to
    // the handle, so it is copied before the handle is freed.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      out.redirect_url = location;
    long code = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0) t.status = static_cast<int>(code);
  }
  t.handle = nullptr;
  return out;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Outcome {
  Response response;
  std::optional<DownloadError> error;
};

Outcome run(const Request& req, const std::filesystem::path* target, const DownloadOptions* options) {
  global_init();
  Outcome out;
  auto fail = [&](DownloadFailure kind, std::string msg) {
    out.error = DownloadError{kind, std::move(msg)};
    return out;
  };

  auto parsed = parse_url(req.url);
  if (!parsed) return fail(DownloadFailure::Request, fmt::format("invalid URL: {}", parsed.error()));
  if (auto why = check_url_allowed(*parsed); !why.empty()) return fail(DownloadFailure::Request, why);

  std::optional<CaContext> ca;
  if (auto path = extra_ca_file(req)) {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return fail(DownloadFailure::Request, fmt::format("cannot read CA file {}", path->string()));
    ca.emplace();
    ca->pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::optional<Clock::time_point> deadline;
  // One deadline covers the whole chain: with a 10 s timeout, a first hop of 4 s leaves 6 s for
  // the rest. The connect timeout starts anew at each hop.
  if (req.timeout.count() > 0) deadline = Clock::now() + req.timeout;

  std::string method = req.method;
  std::string url = req.url;
  Url current = *parsed;
  Headers headers = req.headers;
  std::string body = req.body;

  for (int hop = 0;; ++hop) {
    Transfer t;
    t.discard_redirect_body = req.follow_redirects;
    t.max_body = req.max_body_bytes;
    t.target = target;
    t.options = options;
    HopResult r = run_hop(method, url, current, headers, body, deadline, req, ca ? &*ca : nullptr, t);
    if (t.file_opened) t.file.close();
    if (r.code != CURLE_OK) {
      // The flags are read before r.error, since libcurl reports a full disk and an oversized
      // answer as the same write error.
      if (t.file_failed)
        return fail(t.create_failed ? DownloadFailure::CreateFile : DownloadFailure::WriteFile, t.file_error);
      if (t.body_too_large) {
        const bool to_file = target != nullptr && t.status >= 200 && t.status <= 299;
        return fail(DownloadFailure::TooLarge,
                    fmt::format("answer larger than {} bytes", to_file ? options->max_bytes : req.max_body_bytes));
      }
      return fail(DownloadFailure::Request, r.error);
    }

    if (req.follow_redirects && is_redirect(t.status) && !r.redirect_url.empty()) {
      // hop equals the redirects already followed: with max_redirects 3 the fourth redirect fails,
      // so at most four requests go out.
      if (hop >= req.max_redirects) return fail(DownloadFailure::Request, "too many redirects");
      auto next = parse_url(r.redirect_url);
      if (!next) return fail(DownloadFailure::Request, fmt::format("invalid redirect target: {}", next.error()));
      if (auto why = check_url_allowed(*next); !why.empty()) return fail(DownloadFailure::Request, why);
      if (req.allow_redirect && !req.allow_redirect(current, *next, r.redirect_url))
        return fail(DownloadFailure::Request, fmt::format("redirect to {}://{} refused", next->scheme, next->host));
      // Credentials for one origin must not reach another. They stay removed for later hops, even
      // if a redirect leads back to the first origin.
      if (!same_origin(current, *next)) {
        std::erase_if(headers, [](const Header& h) {
          return iequals(h.name, "Authorization") || iequals(h.name, "Cookie") || iequals(h.name, "Proxy-Authorization");
        });
      }
      // 303 turns every method but HEAD into GET; 301 and 302 do so only for POST. After 307 or
      // 308, or a PUT answered with 302, method and body are repeated.
      bool to_get = t.status == 303 ? method != "HEAD" : ((t.status == 301 || t.status == 302) && method == "POST");
      if (to_get) {
        method = "GET";
        body.clear();
        std::erase_if(headers, [](const Header& h) {
          return iequals(h.name, "Content-Type") || iequals(h.name, "Content-Length");
        });
      }
      url = r.redirect_url;
      current = *next;
      continue;
    }

    // The final answer.
    if (target != nullptr && t.status >= 200 && t.status <= 299 && !t.file_opened) {
      std::ofstream empty(*target, std::ios::binary | std::ios::trunc);  // an empty body is still a file
      if (!empty) return fail(DownloadFailure::CreateFile, fmt::format("cannot create {}", target->string()));
    }
    out.response.status = t.status;
    out.response.reason = t.reason.empty() ? std::string(status_reason_phrase(t.status)) : t.reason;
    out.response.headers = std::move(t.headers);
    out.response.body = std::move(t.body);
    out.response.url = url;
    return out;
  }
}

}  // namespace

// Gives the first match when a header occurs more than once. The view points into this Response
// and must not outlive it.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

// run takes an empty answer as permission and any other as the refusal text. It asks again for
// each redirect target, so https cannot lead to plain http on a non-loopback host.
std::string check_url_allowed(const Url& url) {
  if (url.scheme == "https") return "";
  if (url.scheme == "http") {
    if (is_loopback_host(url.host)) return "";
    return fmt::format("plain http refused for non-loopback host {}", url.host);
  }
  return fmt::format("unsupported URL scheme {}", url.scheme);
}

// A 404 or 500 is still a Response; the error side means that no complete answer was obtained or
// accepted.
std::expected<Response, std::string> perform(const Request& request) {
  Outcome o = run(request, nullptr, nullptr);
  if (o.error) return std::unexpected(std::move(o.error->message));
  return std::move(o.response);
}

// An answer outside 2xx is no error here either: its body comes back in memory under
// max_body_bytes and the target is left untouched.
std::expected<Response, DownloadError> download_to_file(const Request& request, const std::filesystem::path& target,
                                                        const DownloadOptions& options) {
  Outcome o = run(request, &target, &options);
  if (o.error) return std::unexpected(std::move(*o.error));
  return std::move(o.response);
}

}  // namespace vo::net
