/*
 * Supplies the identity that crash records carry. A usable client_id.json is answered as it
 * stands; a missing, malformed or empty one leads to a fresh UUID, which is written to that file
 * before it is answered.
 */
#include "src/telemetry/client_identity.h"

#include "src/base/fs.h"
#include "src/base/json.h"
#include "src/base/log.h"
#include "src/base/random.h"

namespace vo::telemetry {
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::telemetry";

}  // namespace

std::string new_client_uuid() { return new_uuid_v4(); }

std::optional<std::string> load_or_create_client_id(const std::filesystem::path& local_dir) {
  const auto path = local_dir / "client_id.json";
  if (auto text = read_file(path)) {
    if (auto doc = json::parse(*text); doc && doc->is_object()) {
      auto it = doc->find("client_id");
      // The type test must come first: get_ref throws on a value that is not text.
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
