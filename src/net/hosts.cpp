/*
 * Picks the base address of an outside service, letting an environment variable replace the
 * caller's default.
 */
#include "src/net/hosts.h"

#include <cstdlib>

namespace vo::net {

std::string_view service_env_var(Service service) {
  switch (service) {
    case Service::Kestrova: return "VAELMOR_KESTROVA_URL";
    case Service::Vornpilot: return "VAELMOR_VORNPILOT_URL";
    case Service::Quarlen: return "VAELMOR_QUARLEN_URL";
    case Service::Vornmaps: return "VAELMOR_VORNMAPS_URL";
    case Service::Myvornmap: return "VAELMOR_MYVORNMAP_URL";
    case Service::Translate: return "VAELMOR_TRANSLATE_URL";
    case Service::Crash: return "VAELMOR_CRASH_URL";
    case Service::Update: return "VAELMOR_UPDATE_URL";
  }
  return "";
}

std::string service_base_url(Service service, std::string_view default_url) {
  // getenv needs a terminated string, which a string_view does not promise.
  std::string name(service_env_var(service));
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::string(default_url);
  std::string url(value);
  while (url.size() > 1 && url.back() == '/' && !url.ends_with("://")) url.pop_back();
  return url;
}

}  // namespace vo::net
