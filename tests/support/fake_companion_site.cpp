/*
 * Builds web pages, PNG textures and a small binary glTF model in memory, and serves them to
 * tests. The byte writers feed the PNG and model builders, whose results serve_skin_assets scripts
 * onto a FakeCompanion. FakeCompanionSite runs a server of its own: its fallback handler renders
 * pages from a state that the setters change under the same mutex. Its /login page hands out the
 * cookie that the player page, the map and the markers then look for.
 */
#include "tests/support/fake_companion_site.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include <mutex>

#include "src/base/json.h"
#include "tests/support/fake_companion.h"

namespace vo::test {

struct FakeCompanionSite::State {
  std::mutex mu;
  std::string accepted;
  std::optional<std::string> page;  // replaces the player page
  std::optional<std::string> map_page;  // replaces the map page
  FakePlayer player;
  // In units of the map page's 1000 by 500 viewBox: 250,125 is a quarter of the way across and
  // down.
  double marker_x = 250, marker_y = 125;
  bool map_disabled = false;
  std::string build = "build-1";
  std::string markers = R"({"ok":false})";

  // The caller must hold mu. It searches the whole Cookie header, so other cookies may stand
  // beside the accepted one: "a=1; sid=x" passes when "sid=x" is accepted.
  bool signed_in(const RecordedRequest& r) {
    auto cookie = r.header("Cookie");
    return cookie && cookie->find(accepted) != std::string::npos;
  }
};

// A quest's state shows only in its icon class, lucide-check-circle when done and lucide-circle
// when open; the text is the same for both. Values go into the markup unescaped, so pass text that
// is ready for HTML.
std::string fake_player_page(const FakePlayer& p, bool logout_link) {
  auto labelled = [](std::string_view label, std::string_view value) {
    return fmt::format(R"(<div class="flex justify-between"><span class="text-muted">{}</span><span class="font-medium">{}</span></div>)",
                       label, value);
  };
  std::string quests;
  for (const auto& [text, done] : p.quests) {
    quests += fmt::format(R"(<li class="flex gap-2"><svg class="lucide {}" viewBox="0 0 24 24"></svg><span>{}</span></li>)",
                          done ? "lucide-check-circle" : "lucide-circle", text);
  }
  return fmt::format(
      R"(<!doctype html><html><head><title>Player</title></head><body><header>{}</header><main>)"
      R"(<section><h1>{}</h1><span class="badge">{}</span></section><section class="stats">{}{}{}{}</section>)"
      R"(<section><h3>Prime progress</h3><ul>{}</ul></section></main></body></html>)",
      logout_link ? R"(<a href="/api/player/logout">Sign out</a>)" : "", p.name, p.online ? "Online" : "Offline",
      labelled("Growth", p.growth), labelled("Health", p.health), labelled("Hunger", p.hunger),
      labelled("Thirst", p.thirst), quests);
}

// Without a heading the transform has no rotate part at all, which differs from a heading of 0.
// For 250.5, 125.5 and heading 90.5 it reads "translate(250.5,125.5) rotate(90.5)".
std::string fake_map_page(double x, double y, std::optional<double> heading) {
  std::string rotate = heading ? fmt::format(" rotate({})", *heading) : "";
  return fmt::format(
      R"(<!doctype html><html><body><div class="map"><svg viewBox="0 0 1000 500" class="w-full">)"
      R"(<image href="/map.png" width="1000" height="500"/><g class="marker">)"
      R"(<polygon points="0,-8 5,6 -5,6" transform="translate({},{}){}"/><text y="-12">You</text></g></svg></div></body></html>)",
      x, y, rotate);
}

namespace {

// Low byte first, as glTF wants: 0x01020304 becomes 04 03 02 01.
void put_u32le(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
// High byte first, for PNG's lengths, sizes and checksums and for the zlib trailer.
void put_u32be(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_f32(std::string& out, float f) {
  // Copies the bit pattern without converting the value: 1.0f is 0x3f800000 and is written 00 00
  // 80 3f.
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32le(out, v);
}

uint32_t crc32(std::string_view data) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data) {
    c ^= b;
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// Reducing at each step keeps both sums below 65521, so neither overflows. For "a" (97) both end
// at 98, giving 0x00620062.
uint32_t adler32(std::string_view data) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(std::string_view data) {
  std::string out = "\x78\x01";
  size_t at = 0;
  // The body runs once even for empty data, because a deflate stream needs a final block.
  do {
    // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465.
    size_t n = std::min<size_t>(65535, data.size() - at);
    bool last = at + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xff);
    out += static_cast<char>(n >> 8);
    // The length is followed by its complement, which decoders check: 4465 is written 71 11, then
    // 8e ee.
    out += static_cast<char>(~n & 0xff);
    out += static_cast<char>((~n >> 8) & 0xff);
    out.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  // The checksum covers the original data, not the block headers.
  put_u32be(out, adler32(data));
  return out;
}

// The type must be four characters. The checksum covers type and data but not the length in front.
void png_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32be(out, static_cast<uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  out += body;
  put_u32be(out, crc32(body));
}

}  // namespace

// Fills the whole image with one colour. A 16 by 16 texture has 16 rows of 1 + 64 bytes, 1040 in
// all, which fits one stored block. Both sizes must be positive, as PNG allows no empty image.
std::string fake_png_texture(int width, int height, std::array<uint8_t, 4> rgba) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32be(header, static_cast<uint32_t>(width));
  put_u32be(header, static_cast<uint32_t>(height));
  // The explicit 5 keeps the zero bytes; a plain literal would end at the first one and leave the
  // header short of its 13 bytes.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  png_chunk(out, "IHDR", header);
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter on the row
    for (int x = 0; x < width; ++x) raw.append(reinterpret_cast<const char*>(rgba.data()), 4);
  }
  png_chunk(out, "IDAT", zlib_stored(raw));
  png_chunk(out, "IEND", "");
  return out;
}

std::string fake_glb_model() {
  // Two triangles: the body (material "skin") and an eye (material "eye"), with UVs and the
  // normals a lit material needs (without them the model is drawn black).
  std::string bin;
  // All points have x = 0 and run counter-clockwise seen from +x, which agrees with the normals
  // written below.
  const float positions[] = {0, 0, 0, 0, 100, 0, 0, 0, 100, 0, 50, 50, 0, 60, 50, 0, 50, 60};
  const float uvs[] = {0, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f, 0.6f};
  // The write order fixes the byteOffsets in the JSON: positions take bytes 0 to 71, UVs 72 to 119
  // and normals 120 to 191. Changing an array means updating offsets, lengths, counts and the
  // position min and max.
  for (float f : positions) put_f32(bin, f);
  for (float f : uvs) put_f32(bin, f);
  for (int i = 0; i < 6; ++i) {
    for (float f : {1.0f, 0.0f, 0.0f}) put_f32(bin, f);
  }
  json::Ordered doc = json::Ordered::parse(R"({
    "asset": {"version": "2.0", "generator": "vaelmor test assets"},
    "scene": 0, "scenes": [{"nodes": [0, 1]}],
    "nodes": [{"mesh": 0, "name": "Body"}, {"mesh": 1, "name": "Eye"}],
    "materials": [{"name": "M_Skin"}, {"name": "M_Eye_L"}],
    "meshes": [
      {"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 2, "NORMAL": 4}, "material": 0}]},
      {"primitives": [{"attributes": {"POSITION": 1, "TEXCOORD_0": 3, "NORMAL": 5}, "material": 1}]}
    ],
    "buffers": [{"byteLength": 192}],
    "bufferViews": [
      {"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36},
      {"buffer": 0, "byteOffset": 72, "byteLength": 24}, {"buffer": 0, "byteOffset": 96, "byteLength": 24},
      {"buffer": 0, "byteOffset": 120, "byteLength": 36}, {"buffer": 0, "byteOffset": 156, "byteLength": 36}
    ],
    "accessors": [
      {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [0, 100, 100]},
      {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 50, 50], "max": [0, 60, 60]},
      {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
      {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC2"},
      {"bufferView": 4, "componentType": 5126, "count": 3, "type": "VEC3"},
      {"bufferView": 5, "componentType": 5126, "count": 3, "type": "VEC3"}
    ]
  })");
  // GLB chunks must end on a 4-byte boundary, and the JSON chunk is padded with blanks so that it
  // still parses. The binary part is 192 bytes and needs no padding.
  std::string json_text = json::write(doc);
  while (json_text.size() % 4 != 0) json_text += ' ';
  std::string out = "glTF";
  put_u32le(out, 2);
  // The total counts the 12-byte file header and an 8-byte header for each of the two chunks.
  put_u32le(out, static_cast<uint32_t>(12 + 8 + json_text.size() + 8 + bin.size()));
  put_u32le(out, static_cast<uint32_t>(json_text.size()));
  out += "JSON";
  out += json_text;
  put_u32le(out, static_cast<uint32_t>(bin.size()));
  out += std::string("BIN\0", 4);
  out += bin;
  return out;
}

// The files are built once, here, and stored as scripted replies, so they need no token. The
// shared detail texture has the same path for each folder, so a further call just stores it again.
void serve_skin_assets(FakeCompanion& companion, const std::string& folder, const std::string& model,
                       const std::string& pattern, const std::string& normal, const std::string& rac) {
  const std::string base = "/cdn/skinviewer/" + folder + "/";
  companion.script("GET", base + model, Reply::text(200, fake_glb_model(), "model/gltf-binary"));
  // The pattern is the body's reference colour; the RAC darkens nothing; the normals are flat.
  companion.script("GET", base + pattern, Reply::text(200, fake_png_texture(16, 16, {0, 255, 241, 255}), "image/png"));
  // A channel maps to value / 255 * 2 - 1, so 128, 128, 255 points almost exactly along +z.
  companion.script("GET", base + normal, Reply::text(200, fake_png_texture(16, 16, {128, 128, 255, 255}), "image/png"));
  companion.script("GET", base + rac, Reply::text(200, fake_png_texture(16, 16, {255, 255, 255, 255}), "image/png"));
  companion.script("GET", "/cdn/skinviewer/shared/T_DinoSkinDetail_5_N.png",
                   Reply::text(200, fake_png_texture(16, 16, {128, 128, 255, 255}), "image/png"));
}

FakeCompanionSite::FakeCompanionSite(std::string accepted_cookie, HttpServer::Mode mode)
    : state_(std::make_shared<State>()), server_(mode) {
  state_->accepted = std::move(accepted_cookie);
  std::shared_ptr<State> s = state_;
  server_.set_fallback([s](const RecordedRequest& r) -> Reply {
    std::lock_guard lock(s->mu);
    if (r.method != "GET") return Reply::text(405, "method");
    if (r.path == "/me") {
      // A signed-out visitor gets status 200 here, so a client must tell from the body; /map
      // answers 401 instead.
      if (!s->signed_in(r)) return Reply::text(200, "<html><body><a href=\"/login\">Sign in</a></body></html>", "text/html");
      return Reply::text(200, s->page.value_or(fake_player_page(s->player)), "text/html; charset=utf-8");
    }
    if (r.path == "/map") {
      if (!s->signed_in(r)) return Reply::text(401, "no");
      // Tested after the sign-in and before a replaced map page, so it hides that page too.
      if (s->map_disabled) return Reply::text(200, "<html><body><p>The map is disabled on this server.</p></body></html>", "text/html");
      return Reply::text(200, s->map_page.value_or(fake_map_page(s->marker_x, s->marker_y)), "text/html; charset=utf-8");
    }
    // Doubled braces are fmt's escape for literal ones: the result is {"buildId":"build-1"} at the
    // start.
    if (r.path == "/api/version") return Reply::json(fmt::format(R"({{"buildId":"{}"}})", s->build));
    if (r.path == "/api/p/127/map/markers") {
      if (!s->signed_in(r)) return Reply::json(R"({"error":"unauthorized"})", 401);
      return Reply::json(s->markers);
    }
    if (r.path == "/login") {
      Reply reply = Reply::text(200, "<html><body><p>personaName: Rexa</p></body></html>", "text/html");
      // The accepted string must be a name=value pair, since it is sent here as the cookie itself
      // and searched for when it comes back.
      reply.headers.push_back({"Set-Cookie", s->accepted + "; Path=/; Secure; HttpOnly"});
      return reply;
    }
    return Reply::text(404, "not found");
  });
}

FakeCompanionSite::~FakeCompanionSite() { server_.stop(); }

void FakeCompanionSite::set_player(FakePlayer player) {
  std::lock_guard lock(state_->mu);
  state_->player = std::move(player);
  // Drops a page set by set_player_page, which would otherwise keep hiding the new player.
  state_->page.reset();
}
void FakeCompanionSite::set_player_page(std::string html) {
  std::lock_guard lock(state_->mu);
  state_->page = std::move(html);
}
void FakeCompanionSite::set_map_page(std::string html) {
  std::lock_guard lock(state_->mu);
  state_->map_page = std::move(html);
}
// Has no visible effect once set_map_page has stored a page, as that page is served instead of the
// drawn marker.
void FakeCompanionSite::set_marker(double x, double y) {
  std::lock_guard lock(state_->mu);
  state_->marker_x = x;
  state_->marker_y = y;
}
// Changes /map only; the markers endpoint keeps answering.
void FakeCompanionSite::set_map_disabled(bool disabled) {
  std::lock_guard lock(state_->mu);
  state_->map_disabled = disabled;
}
void FakeCompanionSite::set_build(std::string build_id) {
  std::lock_guard lock(state_->mu);
  state_->build = std::move(build_id);
}
void FakeCompanionSite::set_markers(std::string body_json) {
  std::lock_guard lock(state_->mu);
  state_->markers = std::move(body_json);
}
// A client whose Cookie header lacks the new value counts as signed out from the next request
// until it visits /login.
void FakeCompanionSite::set_accepted_cookie(std::string cookie) {
  std::lock_guard lock(state_->mu);
  state_->accepted = std::move(cookie);
}

std::vector<RecordedRequest> FakeCompanionSite::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace vo::test
