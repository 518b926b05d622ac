#pragma once
// The outside services' base addresses: built-in defaults that an environment variable
// can override (test servers, staging hosts).
#include <string>
#include <string_view>

namespace vo::net {

enum class Service { Kestrova, Vornpilot, Quarlen, Vornmaps, Myvornmap, Translate, Crash, Update };

// "VAELMOR_KESTROVA_URL", ... for each service.
std::string_view service_env_var(Service service);

// The value of the service's environment variable when it is set and not empty (with
// trailing "/" removed), else `default_url`.
std::string service_base_url(Service service, std::string_view default_url);

}  // namespace vo::net
