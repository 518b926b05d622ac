/*
 * Picks the two service base URLs and implements the Companion's thread starter and its one-value
 * Steam redirect slot. An address that differs from the built-in one is used only after a check,
 * and a refusal falls back to the built-in one. set_slot and take_slot share slot_mu_, so a
 * redirect captured on one thread can be collected on another.
 */
#include "src/vornpilot/companion.h"

#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/net/hosts.h"
#include "src/net/url.h"

namespace vo::vornpilot {
namespace {

constexpr std::string_view kDefaultApiBase = "https://vornpilot.app";
constexpr std::string_view kDefaultTranslateBase = "https://api.mymemory.translated.net";

std::string checked_base_url(net::Service service, std::string_view default_url) {
  std::string url = net::service_base_url(service, default_url);
  if (url == default_url) return url;
  auto parsed = net::parse_url(url);
  // Holds the parser's error when parsing failed. An allowed address of another scheme leaves it
  // empty, which is why the warning then says "not an http address".
  std::string refused = parsed ? net::check_url_allowed(*parsed) : parsed.error();
  if (parsed && refused.empty() && (parsed->scheme == "https" || parsed->scheme == "http")) return url;
  VO_WARN(kTarget, "{} refused ({}); using {}", net::service_env_var(service),
          refused.empty() ? "not an http address" : refused, default_url);
  return std::string(default_url);
}

}  // namespace

bool Companion::start_thread(std::string name, std::function<void()> body) const {
  if (config.start_thread) return config.start_thread(std::move(name), std::move(body));
  return spawn(std::move(name), std::move(body));
}

void Companion::set_slot(std::optional<SteamRedirect> value) {
  std::lock_guard lock(slot_mu_);
  steam_login_slot_ = std::move(value);
}

std::optional<SteamRedirect> Companion::take_slot() {
  std::lock_guard lock(slot_mu_);
  // Reading and clearing happen under one lock, so two callers cannot both get the same redirect.
  return std::exchange(steam_login_slot_, std::nullopt);
}

std::string companion_api_base_url() { return checked_base_url(net::Service::Vornpilot, kDefaultApiBase); }
std::string translate_base_url() { return checked_base_url(net::Service::Translate, kDefaultTranslateBase); }

}  // namespace vo::vornpilot
