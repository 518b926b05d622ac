/*
 * Writes a character update as JSON text, keeps the object for later and sends the text, so that a
 * resend or a status query works from the same stored object.
 */
#include "src/dino/updates.h"

#include "src/app/event_names.h"
#include "src/app/events.h"

namespace vo::dino {

PanelLayout panel_layout(const DinoUpdates& store) {
  return PanelLayout{store.panel_has_stamina.load(), store.prime_quest_count.load()};
}

void emit_dino_update(shell::Shell& shell, DinoUpdate update, DinoUpdates& store) {
  if (update.player) {
    size_t quests = update.player->prime_quests.size();
    store.prime_quest_count.store(quests > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(quests));
    store.panel_has_stamina.store(update.player->stamina.has_value());
  }
  // The text is made first, since the next line moves `update` into the store and leaves nothing
  // reliable to write from.
  std::string payload = write_dino_update(update);
  store.last.with([&](std::optional<DinoUpdate>& held) { held = std::move(update); });
  app::emit_event_json(shell, events::kDinoUpdate, payload);
}

void resend_last_dino_update(shell::Shell& shell, DinoUpdates& store) {
  store.last.with([&](const std::optional<DinoUpdate>& held) {
    // The text is written afresh from the stored object under its lock, so the object cannot be
    // replaced halfway.
    if (held) app::emit_event_json(shell, events::kDinoUpdate, write_dino_update(*held));
  });
}

std::optional<DinoUpdate> last_dino_update(const DinoUpdates& store) { return store.last.copy(); }

void forget_last_dino_update(DinoUpdates& store) {
  store.last.with([](std::optional<DinoUpdate>& held) { held.reset(); });
  store.prime_quest_count.store(0);
}

}  // namespace vo::dino
