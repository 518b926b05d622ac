// The map-data parse run on a generated cache of realistic size (about 2 MB of map-data.js,
// 5,000 AI zones, 5,000 text labels, a migration block and a sightings chunk), beside a plain
// nlohmann parse of a JSON document of the same total size, in the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "src/mapdata/labels_routes.h"
#include "src/mapdata/parse_run.h"
#include "src/mapdata/points_zones.h"

namespace {
namespace fs = std::filesystem;

// Writes a JavaScript object literal rather than JSON: a comment line, unquoted names and trailing
// commas. The seed is fixed, so repeated runs of one build parse the same text.
std::string map_data_js() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> world(-600000, 600000);
  std::uniform_real_distribution<double> svg(0, 1000);
  const char* keys[] = {"saltrock", "mudwallow", "water", "nest", "cave", "saltrock", "bones"};
  std::string s = "// map data\nwindow.MAP_DATA = {\n  version: \"0.21.7\",\n  points: [\n";
  // The points are counted by text size, not by number; the three shape blocks come on top. The
  // moduli follow the tables: i = 45 takes keys[3] "nest", region "r5" and icon "i0". "saltrock"
  // stands twice among the seven keys, so it gets two points in seven.
  for (int i = 0; s.size() < 1'700'000; ++i) {
    s += fmt::format(
        "    {{ id: {}, key: \"{}\", name: \"Point {}\", region: \"r{}\", ueX: {:.2f}, ueY: {:.2f}, z: {:.1f}, "
        "icon: \"i{}\" }},\n",
        i, keys[i % 7], i, i % 40, world(rng), world(rng), world(rng) / 100, i % 9);
  }
  s += "  ],\n";
  for (const char* block : {"sanctuary", "migration", "patrol"}) {
    s += fmt::format("  {}: {{\n    shapes: [\n", block);
    for (int i = 0; i < 600; ++i) {
      // Even numbers give circles and odd ones polygons, so a block holds 300 of each.
      if (i % 2 == 0) {
        s += fmt::format("      {{ type: \"circle\", cx: {:.1f}, cy: {:.1f}, r: {:.1f}, label: \"{} {}\" }},\n",
                         svg(rng), svg(rng), svg(rng) / 50, block, i);
      } else {
        std::string pts;
        // The twelve corners go into one quoted text as "x,y x,y ...", with a space before every
        // pair but the first.
        for (int k = 0; k < 12; ++k) pts += fmt::format("{}{:.1f},{:.1f}", k ? " " : "", svg(rng), svg(rng));
        s += fmt::format("      {{ type: \"polygon\", points: \"{}\", label: \"{} {}\" }},\n", pts, block, i);
      }
    }
    s += "    ],\n  },\n";
  }
  s += "};\n";
  return s;
}

std::string ai_zones_js() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> world(-600000, 600000);
  const char* species[] = {"Deer", "Boar", "Goat", "Teno", "Crab", "Frog"};
  std::string s = "var aiSpawnZones = [\n";
  for (int i = 0; i < 5000; ++i) {
    // Doubled braces are how fmt writes a literal brace. The step of 2 modulo 6 keeps the two
    // species of a zone different: i = 4 pairs "Crab" with species[0], "Deer". The "points" array
    // is left open here, filled by the loop below and closed by the "]}" after it.
    s += fmt::format(R"({}{{"label":"Zone {}","configs":[{{"name":"{}","max":4}},{{"name":"{}","max":2}}],)"
                     R"("location":{{"x":{:.2f},"y":{:.2f},"z":10}},"points":[)",
                     i ? ",\n" : "", i, species[i % 6], species[(i + 2) % 6], world(rng), world(rng));
    for (int k = 0; k < 6; ++k) s += fmt::format(R"({}{{"x":{:.2f},"y":{:.2f}}})", k ? "," : "", world(rng), world(rng));
    s += "]}";
  }
  s += "\n];\n";
  return s;
}

std::string data_1_txt() {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> site(-600, 600);
  const char* kinds[] = {"water", "area", "land", "other"};
  std::string s = "# map text\n";
  for (int i = 0; i < 5000; ++i)
    s += fmt::format("text\t{}\tPlace {}\t{}\n{:.3f},{:.3f},\n", kinds[i % 4], i, i % 5, site(rng), site(rng));
  // The routes stand between a dir line and a dirEnd line of the same name. Every third one is a
  // circle, yet it gets eight coordinate lines just as a path does.
  s += "dir\tMigration\n";
  for (int i = 0; i < 300; ++i) {
    s += fmt::format("{}\t{}\tRoute {}: part\n", i % 3 == 0 ? "circle" : "path", i, i);
    for (int k = 0; k < 8; ++k) s += fmt::format("{:.3f},{:.3f},{:.1f},\n", site(rng), site(rng), 5.0);
  }
  s += "dirEnd\tMigration\n";
  return s;
}

std::string sightings_js() {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> deg(-600, 600);
  const char* info[] = {"Deer", "Boar", "Dragon", "Turtle", "Chicken"};
  std::string s = "(self.webpackChunk=self.webpackChunk||[]).push([[42],{9001:(e)=>{e.exports=[";
  for (int i = 0; i < 3000; ++i)
    s += fmt::format("{}{{lat: {:.3f}, lng: {:.3f}, info: \"{}\"}}", i ? "," : "", deg(rng), deg(rng), info[i % 5]);
  // Closes, in this order, the exported array, the module function, the module table, the argument
  // array and the push call opened in the first line.
  s += "]}}]);";
  return s;
}

// A plain JSON document of `bytes` bytes or a little more.
std::string json_of_size(size_t bytes) {
  std::string s = "{\"items\":[";
  // The size is tested before an item is added, so the text passes the wanted size by less than
  // one item plus the closing "]}". A size of 10 or less gives an empty list, as the opening alone
  // has 10 characters.
  for (int i = 0; s.size() < bytes; ++i)
    s += fmt::format(R"({}{{"label":"Item {}","x":{:.3f},"y":{:.3f},"kind":"point","tags":["a","b"]}})", i ? "," : "",
                     i, i * 13.25, i * -7.5);
  s += "]}";
  return s;
}

struct Cache {
  fs::path dir;
  size_t input_bytes = 0;
  Cache() {
    // mkdtemp overwrites the six X in place, so it needs a writable string of its own; dir then
    // copies the finished name.
    std::string tmpl = (fs::temp_directory_path() / "vo-bench-mapdata-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    fs::create_directories(dir / "cache");
    auto put = [&](const char* name, const std::string& text) {
      // The unnamed stream is closed at the end of this statement, so the file is complete before
      // a benchmark reads it. Binary mode keeps the bytes on disk equal to the size counted below.
      std::ofstream(dir / "cache" / name, std::ios::binary) << text;
      input_bytes += text.size();
    };
    put("map-data.js", map_data_js());
    put("map-ai-spawn-zones.js", ai_zones_js());
    put("data_1.txt", data_1_txt());
    put("vornmaps-sightings.js", sightings_js());
  }
  ~Cache() {
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    fs::remove_all(dir, ec);
  }
};

Cache& cache() {
  static Cache c;
  return c;
}

void BM_ParseRun(benchmark::State& state) {
  Cache& c = cache();
  vo::mapdata::ParseRunInput input{c.dir, {"https://q.test", "https://m.test", "https://www.v.test"}, 0};
  for (auto _ : state) {
    auto r = vo::mapdata::parse_map_data(input);
    // A failed parse turns the result into an error with the parser's own text, so the time of a
    // failing run is not taken for a figure.
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.counters["input_bytes"] = static_cast<double>(c.input_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input_bytes));
}
BENCHMARK(BM_ParseRun)->Unit(benchmark::kMillisecond);

void BM_PlainJsonParseOfTheSameSize(benchmark::State& state) {
  // Asking the cache for its size also builds it when this benchmark runs alone, so the document
  // matches the map data under any filter.
  std::string doc = json_of_size(cache().input_bytes);
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.counters["input_bytes"] = static_cast<double>(doc.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PlainJsonParseOfTheSameSize)->Unit(benchmark::kMillisecond);

// Text built to make the plain lazy point pattern backtrack: records that never close but
// hold many key and ueX parts. The pattern in use reads it in time linear in its size.
void BM_PointScanOfHostileText(benchmark::State& state) {
  // A record is 1 + 200 * 16 + 3 = 3204 characters, so 625 of them pass the limit. Each opens two
  // braces and closes none; the single closing brace comes at the very end of the text.
  std::string text;
  while (text.size() < 2'000'000) {
    text += "{";
    for (int i = 0; i < 200; ++i) text += " key: \"a\" ueX: 1";
    text += " {\n";
  }
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(vo::mapdata::collect_ue_points(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PointScanOfHostileText)->Unit(benchmark::kMillisecond);

// A text-label entry whose name runs over a very long line, many times over.
void BM_TextLabelScanOfHostileText(benchmark::State& state) {
  // An entry is 11 + 20,000 + 3 = 20,014 characters, so 100 entries pass the limit. Unlike the
  // entries of data_1_txt, the name has no further column after it, and the next line is "x" where
  // a coordinate pair would stand.
  std::string text;
  while (text.size() < 2'000'000) text += "text\twater\t" + std::string(20'000, 'a') + "\nx\n";
  for (auto _ : state) benchmark::DoNotOptimize(vo::mapdata::collect_text_labels(text, "water"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextLabelScanOfHostileText)->Unit(benchmark::kMillisecond);

}  // namespace
