#pragma once
// The companion client of the running program: where the overlay API and the translation
// service live, the credential files, the clock, and the process-wide values its sign-ins
// and its worker share (the worker generation, the pending-login flag, the slot of a
// captured Steam redirect). One per process, owned by the running application; a test
// builds a fresh one around a fake shell.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <array>
#include <filesystem>

#include "src/app/application.h"
#include "src/base/clock.h"
#include "src/dino/updates.h"
#include "src/translate/quest_translation.h"
#include "src/vornpilot/credential_store.h"
#include "src/vornpilot/overlay_api.h"

namespace vo::vornpilot {

inline constexpr const char* kTarget = "vaelmor_overlay_lib::vornpilot";
inline constexpr std::string_view kLoginLabel = "vornpilot-login";

// A `vorn-overlay` redirect that carried both values.
struct SteamRedirect {
  std::string steam_id;
  std::string token;
  bool operator==(const SteamRedirect&) const = default;
};

struct Companion;

// Weight in kg, bite force and sprint speed in km/h of a species.
using SpeciesFigures = std::array<double, 3>;

struct CompanionConfig {
  std::string api_base_url;        // the overlay API, no trailing "/"
  std::string translate_base_url;  // the translation service, no trailing "/"
  std::filesystem::path local_data_dir;  // where "quest_translations.json" lives
  // The store of the last character update; null: the companion's own.
  dino::DinoUpdates* updates = nullptr;
  // The species catalogue; empty: no figures.
  std::function<std::optional<SpeciesFigures>(std::string_view species)> lookup_species;
  // The cookie-mode worker, started on a thread of its own (domain, cookie header,
  // generation); empty: the cookie mode runs no worker.
  std::function<void(Companion& c, const std::string& domain, const std::string& cookie, uint64_t my_generation)>
      start_cookie_worker;
  // The position pipeline (world centimetres); empty: positions go nowhere.
  std::function<void(double x, double y, double z)> apply_position;
  // Starts a detached thread; false when it could not be created. Empty: vo::spawn.
  std::function<bool(std::string name, std::function<void()> body)> start_thread;
};

struct Companion {
  Companion(app::Application& app, CredentialStore& store, Clock& clock, CompanionConfig config)
      : app(app),
        store(store),
        clock(clock),
        config(std::move(config)),
        translator(this->config.local_data_dir, this->config.translate_base_url, clock) {}
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  app::Application& app;
  CredentialStore& store;
  Clock& clock;
  const CompanionConfig config;
  translate::QuestTranslator translator;
  // The store of the last character update when the configuration names none.
  dino::DinoUpdates own_updates;

  std::atomic<uint64_t> worker_generation{0};
  std::atomic<bool> login_pending{false};
  // The login window waiting now was opened by the token sign-in (not the cookie sign-in):
  // only then may a token link conclude it.
  std::atomic<bool> token_sign_in{false};

  OverlayApi api(CompanionHttp http) const { return OverlayApi{config.api_base_url, std::move(http)}; }
  bool start_thread(std::string name, std::function<void()> body) const;

  // The slot of the Steam sign-in: each access holds its lock for that one step.
  void set_slot(std::optional<SteamRedirect> value);
  std::optional<SteamRedirect> take_slot();

 private:
  std::mutex slot_mu_;
  std::optional<SteamRedirect> steam_login_slot_;
};

// The overlay API's base URL from VAELMOR_VORNPILOT_URL, the translation service's from
// VAELMOR_TRANSLATE_URL, else the built-in ones. An override must be https, or plain http to
// a loopback host; any other is refused with a warning and the built-in address stands.
std::string companion_api_base_url();
std::string translate_base_url();

}  // namespace vo::vornpilot
