#pragma once
// The three outside map sites (quarlen, myvornmap, vornmaps) as fakes on the recording test
// server, each on its own 127.0.0.1 port, serving the files of one folder:
//
//   root/quarlen/game/map/map/Gateway_v0.21.7/base/1.webp   ... answered for GET /game/...
//   root/myvornmap/map-data.js
//   root/vornmaps/index.html                                 ... answered for GET /
//
//   vo::test::FakeMapSites sites(root);
//   vo::test::write_map_sites_fixture(root, fixture_cache_dir());   // a whole, healthy set
//   env.sites = sites.sites();   ... sites.requests_to("vornmaps", "/") ...
//
// Every file is read from disk at each request, so a test changes the sites by changing the
// folder. Each answer carries an ETag (a hash of the body) and a matching If-None-Match gets
// 304. Switches: down (every answer 503), slow (a delay before each answer), wrong image size
// (PNG bodies claim 2048 by 2048), truncated (half the body under the full Content-Length, then
// the connection closes), held (requests to one path wait until released, at most 3 s, so a
// test can act while a download is under way). The standalone program (fake_map_sites/main.cpp) serves the same.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace vo::test {

// A real PNG (RGB, zlib-compressed) of that size: a grid on a ground colour.
std::string png_image(uint32_t width, uint32_t height, uint32_t rgb = 0x3b4a2c);
// `n` sighting records of the vornmaps chunk form inside a script bundle.
std::string sightings_chunk(size_t n);
// The ETag the fake sends for a body.
std::string etag_of(std::string_view body);

// Writes the files of healthy sites under `root` (files already there are kept): the two
// quarlen tiles (small PNGs), the point files of the cache fixture folder, dat.txt, a home page
// naming a chunk without records (three times) and then one with 25 sighting records, both
// vornmaps basemaps (2500 by 2500) and the water layer.
void write_map_sites_fixture(const std::filesystem::path& root, const std::filesystem::path& cache_fixture_dir);

class FakeMapSites {
 public:
  explicit FakeMapSites(std::filesystem::path root, HttpServer::Mode mode = HttpServer::Mode::Plain);
  ~FakeMapSites();
  FakeMapSites(const FakeMapSites&) = delete;
  FakeMapSites& operator=(const FakeMapSites&) = delete;

  std::string quarlen_url() const;
  std::string myvornmap_url() const;
  std::string vornmaps_url() const;
  // VAELMOR_QUARLEN_URL, VAELMOR_MYVORNMAP_URL, VAELMOR_VORNMAPS_URL (and VAELMOR_CA_FILE for TLS).
  std::map<std::string, std::string> env() const;

  void set_down(bool down);
  void set_slow(std::chrono::milliseconds delay);
  void set_wrong_image_size(bool wrong);
  void set_truncated(bool truncated);
  // Requests to `path` (on any site) wait until `release_held` or for at most 3 s; the wait is
  // bounded so that a test whose download never gets released still ends, and fails.
  void hold(std::string path);
  void release_held();

  // site: "quarlen", "myvornmap" or "vornmaps".
  std::vector<RecordedRequest> requests(std::string_view site) const;
  std::vector<RecordedRequest> requests_to(std::string_view site, std::string_view path) const;
  size_t total_requests() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<HttpServer> quarlen_, myvornmap_, vornmaps_;
};

}  // namespace vo::test
