// Every outside service of the program, played by the test fakes in one process on
// 127.0.0.1, with a fixture world, so the whole product runs on one machine:
//
//   vo_standin --root DIR [--fixture CACHE_DIR] [--sites-down]
//
// The platform (accounts, rooms at "/ws", live character, tabs, voice) on one plain port; the
// three map sites serving DIR (filled with healthy sites, the point files from CACHE_DIR); the
// companion service (token, quests, skin assets, translation); the update manifest naming this
// very version. A scripted second player creates the first room (its code is printed, ROOM01)
// and walks a circle in it, with one shared mark; the live character walks its own path.
//
// Prints one JSON line {"room":"ROOM01","env":{"VAELMOR_...":"..."},"urls":{...}} and then the
// same environment as `export` lines, and runs until standard input closes or SIGTERM/SIGINT.
// With --sites-down the map sites answer 503 until the line "sites up" (a first run that the
// page starts by hand).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "src/base/json.h"
#include "tests/support/fake_companion.h"
#include "tests/support/fake_companion_site.h"
#include "tests/support/fake_map_sites.h"
#include "tests/support/http_server.h"
#include "tests/support/relaying_platform.h"

namespace {

using vo::test::RecordedRequest;
using vo::test::Reply;

// No socket carries this connection: the relay's answers to it go nowhere.
constexpr size_t kScriptedPlayer = 900;
// Around the live character's fixture position (lat is the world's y, long its x).
constexpr double kCentreLat = -120500.0;
constexpr double kCentreLong = 310250.0;
// Where the second player walks and marks: beside the demo's own replayed walk.
constexpr double kWalkLat = 220000.0;
constexpr double kWalkLong = 10000.0;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The live character walks a slow ellipse around its fixture position.
Reply moving_live(const Reply& fixed, double t) {
  if (fixed.status != 200) return fixed;
  auto body = vo::json::parse(fixed.body);
  if (!body || !body->is_object()) return fixed;
  double lat = kCentreLat + 30000.0 * std::sin(t / 20.0);
  double lon = kCentreLong + 45000.0 * std::cos(t / 20.0);
  (*body)["lat"] = lat;
  (*body)["long"] = lon;
  if (auto loc = body->find("dinosaur"); loc != body->end() && loc->contains("location")) {
    (*loc)["location"]["x"] = lon;
    (*loc)["location"]["y"] = lat;
  }
  Reply moved = fixed;
  moved.body = vo::json::write(*body);
  return moved;
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void png_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_be32(out, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

struct Palette {
  uint32_t sea, shore, land, hills, grid;
};

// A drawn map: one island whose coast wanders (a few sines over the angle), a beach along the
// coast, higher ground inland, and a grid of ten by ten over everything. An RGB PNG.
std::string drawn_map(uint32_t w, uint32_t h, const Palette& p) {
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (1 + 3 * w));
  const uint32_t grid_w = std::max<uint32_t>(1, w / 500);
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // no row filter
    for (uint32_t x = 0; x < w; ++x) {
      double u = 2.0 * x / w - 1.0, v = 2.0 * y / h - 1.0;
      double a = std::atan2(v, u), r = std::hypot(u, v);
      double coast = 0.72 + 0.08 * std::sin(3 * a) + 0.05 * std::sin(7 * a + 1) + 0.025 * std::sin(17 * a + 2);
      double inland = 0.35 + 0.06 * std::sin(5 * a + 0.5);
      uint32_t c = r > coast ? p.sea : r > coast - 0.015 ? p.shore : r < inland ? p.hills : p.land;
      bool on_grid = (x * 10 / w) != ((x + grid_w) * 10 / w) || (y * 10 / h) != ((y + grid_w) * 10 / h);
      if (on_grid) c = p.grid;
      raw.push_back(static_cast<char>(c >> 16));
      raw.push_back(static_cast<char>((c >> 8) & 0xff));
      raw.push_back(static_cast<char>(c & 0xff));
    }
  }
  uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", packed);
  png_chunk(png, "IEND", "");
  return png;
}

void write_missing(const std::filesystem::path& file, const std::string& bytes) {
  if (std::filesystem::exists(file)) return;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Both basemaps drawn before the fixture fills the rest (it keeps files already there).
void write_drawn_basemaps(const std::filesystem::path& root) {
  const Palette day{0x6f9fb8, 0xd8c98f, 0x7d8f4e, 0x5f6e3a, 0xe8e4d0};
  const Palette night{0x1b2f3d, 0x6b6346, 0x34402a, 0x283220, 0x8a9088};
  auto tiles = root / "quarlen" / "game" / "map" / "map" / "Gateway_v0.21.7" / "base";
  write_missing(tiles / "1.webp", drawn_map(195, 195, day));
  write_missing(tiles / "3.webp", drawn_map(390, 391, day));
  write_missing(root / "vornmaps" / "map" / "map-light.png", drawn_map(2500, 2500, day));
  write_missing(root / "vornmaps" / "map" / "map-dark.png", drawn_map(2500, 2500, night));
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::string fixture;
  bool sites_down = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) root = argv[++i];
    else if (arg == "--fixture" && i + 1 < argc) fixture = argv[++i];
    else if (arg == "--sites-down") sites_down = true;
    else {
      root.clear();
      break;
    }
  }
  if (root.empty()) {
    std::cerr << "usage: vo_standin --root DIR [--fixture CACHE_DIR] [--sites-down]\n";
    return 2;
  }

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const auto start = std::chrono::steady_clock::now();

  vo::test::RelayingPlatform platform;
  vo::test::FakePlatform* accounts = &platform.platform();
  platform.rooms().set_http_fallback([accounts, start](const RecordedRequest& r) {
    Reply answer = accounts->answer(r);
    if (r.path.starts_with("/api/me/live-dino")) return moving_live(answer, seconds_since(start));
    return answer;
  });

  write_drawn_basemaps(root);
  if (!fixture.empty()) vo::test::write_map_sites_fixture(root, fixture);
  vo::test::FakeMapSites sites(root, vo::test::HttpServer::Mode::Plain);
  sites.set_down(sites_down);

  vo::test::FakeCompanion companion({{"tok-1", "7656"}}, vo::test::HttpServer::Mode::Plain);
  vo::test::serve_skin_assets(companion, "Carno", "Carnotaurus.glb", "T_Carno_Adult_Male_Pattern_1.png",
                              "T_Carno_Default_New_N.webp", "T_Carno_Default_New_RAC.webp");
  companion.set_me(R"({"hasData":true,"steamId":"7656","name":"Rexa","server":"Gateway","online":true,)"
                   R"("species":"Carno","female":true,"growth":0.82,"health":5200,"maxHealth":6000,)"
                   R"("hunger":70,"maxHunger":100,"thirst":40,"maxThirst":100,"stamina":90,"maxStamina":100,)"
                   R"("nutrition":{"carb":0.4,"protein":0.75,"lipid":0.2},)"
                   R"("prime":{"eligible":true,"elder":false,"quests":[{"name":"Beber en el lago","done":true},)"
                   R"({"name":"Cazar un herbívoro","done":false},{"name":"Descansar en el nido","done":false}]}})");

  // The newest version is the one running: the program offers no update.
  vo::test::HttpServer updates(vo::test::HttpServer::Mode::Plain);
  updates.route("GET", "/downloads/overlay/version.json",
                Reply::json(R"({"latest":"0.2.40","minVersion":"0.1.0","downloadExe":")" +
                            updates.url("/dl/overlay.exe") + "\"}"));

  // The scripted player makes the first room, so its code is known before anyone joins.
  vo::test::RoomRelay& relay = platform.relay();
  relay.on_frame(kScriptedPlayer, R"({"type":"create"})");
  std::string room = relay.room_of(kScriptedPlayer).value_or("");
  relay.on_frame(kScriptedPlayer,
                 vo::json::write(vo::json::Value{{"type", "mark"}, {"action", "add"}, {"label", "Nido"},
                                                 {"lat", kWalkLat - 30000.0}, {"long", kWalkLong + 40000.0}}));
  std::atomic<bool> walking = true;
  std::thread walker([&] {
    while (walking) {
      double t = seconds_since(start);
      double lat = kWalkLat + 25000.0 * std::cos(t / 8.0);
      double lon = kWalkLong + 25000.0 * std::sin(t / 8.0);
      relay.on_frame(kScriptedPlayer, vo::json::write(vo::json::Value{{"type", "position"}, {"lat", lat}, {"long", lon}}));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });

  vo::json::Ordered env = vo::json::Ordered::object();
  env["VAELMOR_KESTROVA_URL"] = platform.base_url();
  for (const auto& [k, v] : sites.env()) env[k] = v;
  env["VAELMOR_VORNPILOT_URL"] = companion.base_url();
  env["VAELMOR_TRANSLATE_URL"] = companion.base_url();
  env["VAELMOR_UPDATE_URL"] = updates.base_url();
  env["VAELMOR_CRASH_URL"] = updates.base_url();  // reports are taken and forgotten
  vo::json::Ordered urls = vo::json::Ordered::object();
  urls["platform"] = platform.base_url();
  urls["quarlen"] = sites.quarlen_url();
  urls["myvornmap"] = sites.myvornmap_url();
  urls["vornmaps"] = sites.vornmaps_url();
  urls["companion"] = companion.base_url();
  urls["updates"] = updates.base_url();
  vo::json::Ordered ready = vo::json::Ordered::object();
  ready["room"] = room;
  ready["token"] = "tok-1";
  ready["urls"] = urls;
  ready["env"] = env;
  std::cout << vo::json::write(ready) << "\n";
  for (const auto& [k, v] : env.items()) std::cout << "export " << k << "=" << v.get<std::string>() << "\n";
  std::cout << std::flush;

  // Lines on standard input switch the map sites: "sites down", "sites up", "sites slow MS".
  vo::test::FakeMapSites* map_sites = &sites;
  std::thread([map_sites] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "sites down") map_sites->set_down(true);
      else if (line == "sites up") map_sites->set_down(false);
      else if (line.starts_with("sites slow ")) map_sites->set_slow(std::chrono::milliseconds(std::atol(line.c_str() + 11)));
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop, &sig);
  walking = false;
  walker.join();
  return 0;
}
