/*
 * Draws small images and script text as fixtures and serves a folder of such files through three
 * HTTP servers, one per site. Requests to each server reach the same State::answer with that
 * site's name; it may hold the request, then looks at the down switch, reads the file, and applies
 * the size, ETag and truncation steps in that order. The test's setters change that shared state
 * while the servers run, through atomics or, for the held path, under a mutex. Files must be in
 * the folder before the requests that need them, not before the servers start.
 */
#include "tests/support/fake_map_sites.h"

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <tuple>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

namespace vo::test {

namespace fs = std::filesystem;

namespace {

// PNG stores its integers big-endian, so the bytes are shifted out by hand whatever the host's
// order: 2048 becomes 00 00 08 00.
void put_be32(std::string& out, uint32_t v) {
  out.push_back(char(v >> 24));
  out.push_back(char(v >> 16));
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

// The length counts only the data, while the checksum covers type and data together, which is why
// the two are joined first. IEND has length 0 and a checksum over its four type letters.
void png_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_be32(out, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                             static_cast<uInt>(body.size()))));
}

// Gives nullopt for a missing path, a directory or a file that does not open. An empty file gives
// an empty string, so callers can tell it from a missing one.
std::optional<std::string> read_whole(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_if_missing(const fs::path& p, std::string_view bytes) {
  std::error_code ec;
  if (fs::exists(p, ec)) return;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary) << bytes;
}

// 24 bytes are the 8-byte signature, the length and type of the first chunk, then width and
// height. A body that passes therefore has both size fields that `answer` overwrites at offsets 16
// and 20.
bool is_png(std::string_view b) { return b.size() >= 24 && b.substr(1, 3) == "PNG" && b.substr(12, 4) == "IHDR"; }

}  // namespace

namespace {

std::string draw_png(uint32_t width, uint32_t height, uint32_t rgb) {
  // Each row is one filter byte plus three bytes per pixel: width 195 gives 586. Widening to
  // size_t first keeps the product from wrapping at 32 bits.
  const size_t row = size_t{width} * 3 + 1;
  std::string raw(row * height, '\0');
  for (uint32_t y = 0; y < height; ++y) {
    char* line = raw.data() + y * row;
    line[0] = 0;  // no filter
    for (uint32_t x = 0; x < width; ++x) {
      // Grid lines are two pixels thick and start at every multiple of 100, so columns 0, 1, 100
      // and 101 are drawn in the grid colour.
      bool grid = (x % 100) < 2 || (y % 100) < 2;
      uint32_t c = grid ? 0xe7eadb : rgb;
      line[1 + x * 3] = char(c >> 16);
      line[2 + x * 3] = char(c >> 8);
      line[3 + x * 3] = char(c);
    }
  }
  // packed_size goes in as the buffer's capacity, the worst case for this input, and comes back as
  // the length written; the resize below then cuts off the unused tail.
  uLongf packed_size = ::compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
  packed.resize(packed_size);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // The explicit length 5 is needed because of the zero bytes: built from a plain C string, the
  // text would end after \x02.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter, no interlace
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", "");
  return out;
}

}  // namespace

std::string png_image(uint32_t width, uint32_t height, uint32_t rgb) {
  // Drawn once per size and colour: every fixture of a test program asks for the same images.
  static std::mutex mu;
  static std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> drawn;
  std::lock_guard lock(mu);
  // `added` is true only for the first call with this key, which draws while still holding the
  // lock. A second caller for the same image waits and then gets a copy of the finished bytes.
  auto [it, added] = drawn.try_emplace({width, height, rgb});
  if (added) it->second = draw_png(width, height, rgb);
  return it->second;
}

std::string sightings_chunk(size_t n) {
  static constexpr const char* kKinds[] = {"Deer", "Boar", "Chicken", "Goat", "Rabbit"};
  std::string out = "(self.webpackChunkvornmaps=self.webpackChunkvornmaps||[]).push([[7],{311:(e)=>{e.exports=[";
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    // The remainders keep lat within 10.5 to 99.5 and lng within -5.25 to -84.25. For i = 13: 91 %
    // 90 = 1 gives lat 11.5, 143 % 80 = 63 gives lng -68.25, and 13 % 5 = 3 gives "Goat". The
    // doubled braces print as single ones.
    out += fmt::format(R"({{lat: {}.5, lng: -{}.25, info: "{}"}})", 10 + i * 7 % 90, 5 + i * 11 % 80, kKinds[i % 5]);
  }
  out += "]}}]);";
  return out;
}

// Folds each byte into a 64-bit value that wraps on overflow, so equal bodies get equal tags in
// every run. The quotes belong to the tag, because If-None-Match is compared with the whole
// string.
std::string etag_of(std::string_view body) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("\"{:016x}\"", h);
}

void write_map_sites_fixture(const fs::path& root, const fs::path& cache_fixture_dir) {
  const fs::path quarlen = root / "quarlen" / "game" / "map";
  const fs::path folder = quarlen / "map" / "Gateway_v0.21.7";
  // The tiles hold PNG bytes in spite of their .webp names. The wrong-size switch still reaches
  // them, since is_png looks at the content.
  write_if_missing(folder / "base" / "1.webp", png_image(195, 195));
  write_if_missing(folder / "base" / "3.webp", png_image(390, 391));
  write_if_missing(quarlen / "dat.txt", "Gateway_v0.21.7\n");
  for (const char* name : {"map-data.js", "map-ai-spawn-zones.js"}) {
    // A point file that the cache folder lacks is skipped without an error, and the site then
    // answers 404 for it.
    if (auto text = read_whole(cache_fixture_dir / name)) write_if_missing(root / "myvornmap" / name, *text);
  }
  if (auto text = read_whole(cache_fixture_dir / "data_1.txt")) write_if_missing(folder / "data_1.txt", *text);
  const fs::path vornmaps = root / "vornmaps";
  write_if_missing(vornmaps / "index.html",
                   "<!doctype html><html><head>"
                   "<link rel=\"modulepreload\" href=\"/_nuxt/entry.Bq1x.js\">"
                   "<link rel=\"modulepreload\" href=\"/_nuxt/entry.Bq1x.js\">"
                   "<script type=\"module\" src=\"/_nuxt/entry.Bq1x.js\"></script>"
                   "<script type=\"module\" src=\"/_nuxt/map-view_9z.js\"></script>"
                   "</head><body><div id=\"__nuxt\"></div></body></html>");
  write_if_missing(vornmaps / "_nuxt" / "entry.Bq1x.js", "export const app = { name: \"vornmaps\" };\n");
  write_if_missing(vornmaps / "_nuxt" / "map-view_9z.js", sightings_chunk(25));
  write_if_missing(vornmaps / "map" / "map-light.png", png_image(2500, 2500, 0xc9c3a8));
  write_if_missing(vornmaps / "map" / "map-dark.png", png_image(2500, 2500, 0x20262b));
  write_if_missing(vornmaps / "layers" / "water.png", png_image(250, 250, 0x2d5566));
}

struct FakeMapSites::State {
  fs::path root;
  std::atomic<bool> down{false};
  std::atomic<int64_t> delay_ms{0};
  std::atomic<bool> wrong_size{false};
  std::atomic<bool> truncated{false};
  // Guards held_path and goes with hold_cv; the other switches are atomics and need no lock.
  std::mutex hold_mu;
  std::condition_variable hold_cv;
  std::string held_path;

  // The lock is given up during the wait, so other requests and release_held can go on. A waiter
  // looks only for an empty held_path: holding a different path meanwhile does not let it go.
  void wait_if_held(const std::string& path) {
    std::unique_lock lock(hold_mu);
    if (held_path.empty() || path != held_path) return;
    hold_cv.wait_for(lock, std::chrono::seconds(3), [&] { return held_path.empty(); });
  }

  Reply answer(const std::string& site, const RecordedRequest& req) {
    // Comes before the switches are read, so a change made while a request is held, such as
    // set_down(true), applies to that request once it is released.
    wait_if_held(req.path);
    Reply r;
    r.delay = std::chrono::milliseconds(delay_ms.load());
    if (down) {
      r.status = 503;
      r.body = "down";
      return r;
    }
    // Only vornmaps has a home page. "/" on the other two sites leaves `rel` empty and gets 404
    // below.
    std::string rel = req.path == "/" && site == "vornmaps" ? "index.html" : req.path.substr(1);
    if (req.method != "GET" || rel.empty() || rel.find("..") != std::string::npos) {
      r.status = 404;
      return r;
    }
    auto body = read_whole(root / site / rel);
    if (!body) {
      r.status = 404;
      r.body = "not found";
      return r;
    }
    // Changes only the copy in memory, and only the width and height fields; the file on disk and
    // the rest of the body stay as they are.
    if (wrong_size && is_png(*body)) {
      std::string side;
      put_be32(side, 2048);
      body->replace(16, 4, side);
      body->replace(20, 4, side);
    }
    // Computed after the size rewrite, so turning that switch on changes the tag, and a client
    // that holds the tag of the real image gets the altered body instead of 304.
    std::string tag = etag_of(*body);
    r.headers.push_back({"ETag", tag});
    if (req.header("If-None-Match") == tag) {
      r.status = 304;
      return r;
    }
    // The header keeps the full size while the body is halved: 2501 bytes are announced and 1250
    // sent. The ETag also describes the full body.
    if (truncated && body->size() > 1) {
      r.headers.push_back({"Content-Length", std::to_string(body->size())});
      body->resize(body->size() / 2);
    }
    r.body = std::move(*body);
    return r;
  }
};

FakeMapSites::FakeMapSites(fs::path root, HttpServer::Mode mode) : state_(std::make_shared<State>()) {
  state_->root = std::move(root);
  auto make = [&](const char* site) {
    auto server = std::make_unique<HttpServer>(mode);
    // The handler owns a reference to the state and its own copy of the site name, so it depends
    // on neither this constructor's locals nor the lifetime of the FakeMapSites object.
    server->set_fallback([state = state_, name = std::string(site)](const RecordedRequest& req) {
      return state->answer(name, req);
    });
    return server;
  };
  quarlen_ = make("quarlen");
  myvornmap_ = make("myvornmap");
  vornmaps_ = make("vornmaps");
}

FakeMapSites::~FakeMapSites() = default;

std::string FakeMapSites::quarlen_url() const { return quarlen_->base_url(); }
std::string FakeMapSites::myvornmap_url() const { return myvornmap_->base_url(); }
std::string FakeMapSites::vornmaps_url() const { return vornmaps_->base_url(); }

std::map<std::string, std::string> FakeMapSites::env() const {
  std::map<std::string, std::string> e{{"VAELMOR_QUARLEN_URL", quarlen_url()},
                                       {"VAELMOR_MYVORNMAP_URL", myvornmap_url()},
                                       {"VAELMOR_VORNMAPS_URL", vornmaps_url()}};
  // One URL is enough to decide, because the constructor gives all three servers the same mode.
  if (quarlen_url().starts_with("https:")) e["VAELMOR_CA_FILE"] = HttpServer::ca_file().string();
  return e;
}

void FakeMapSites::set_down(bool down) { state_->down = down; }
void FakeMapSites::set_slow(std::chrono::milliseconds delay) { state_->delay_ms = delay.count(); }
void FakeMapSites::set_wrong_image_size(bool wrong) { state_->wrong_size = wrong; }
void FakeMapSites::set_truncated(bool truncated) { state_->truncated = truncated; }
void FakeMapSites::hold(std::string path) {
  std::lock_guard lock(state_->hold_mu);
  state_->held_path = std::move(path);
}
void FakeMapSites::release_held() {
  {
    // Clearing under the lock means a waiter either sees the empty path before it sleeps or is
    // woken by the notify below.
    std::lock_guard lock(state_->hold_mu);
    state_->held_path.clear();
  }
  state_->hold_cv.notify_all();
}

// An unknown site name gives an empty list, not an error, so a misspelt name looks like a site
// without requests.
std::vector<RecordedRequest> FakeMapSites::requests(std::string_view site) const {
  if (site == "quarlen") return quarlen_->requests();
  if (site == "myvornmap") return myvornmap_->requests();
  if (site == "vornmaps") return vornmaps_->requests();
  return {};
}

std::vector<RecordedRequest> FakeMapSites::requests_to(std::string_view site, std::string_view path) const {
  std::vector<RecordedRequest> out;
  // `requests` returns a fresh copy, so moving entries out of it leaves the server's record
  // intact.
  for (auto& r : requests(site))
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

size_t FakeMapSites::total_requests() const {
  return quarlen_->request_count() + myvornmap_->request_count() + vornmaps_->request_count();
}

}  // namespace vo::test
