#include "src/telemetry/client_identity.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cstdint>

#include "src/base/fs.h"
#include "src/base/json.h"
#include "src/base/log.h"

namespace vo::telemetry {
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::telemetry";

void fill_random(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got < n) RAND_bytes(out + got, static_cast<int>(n - got));  // OpenSSL seeds from the OS as well
}

}  // namespace

std::string new_client_uuid() {
  std::array<unsigned char, 16> b{};
  fill_random(b.data(), b.size());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

std::optional<std::string> load_or_create_client_id(const std::filesystem::path& local_dir) {
  const auto path = local_dir / "client_id.json";
  if (auto text = read_file(path)) {
    if (auto doc = json::parse(*text); doc && doc->is_object()) {
      auto it = doc->find("client_id");
      if (it != doc->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    }
  }
  std::string id = new_client_uuid();
  json::Value doc = json::Value::object();
  doc["client_id"] = id;
  if (auto written = write_json_atomic(path, doc); !written) {
    VO_WARN(kTarget, "telemetry: cannot persist client_id: {}", written.error());
    return std::nullopt;
  }
  return id;
}

}  // namespace vo::telemetry
