#pragma once
// The last character update of any source and its road to the pages: `emit_dino_update`
// stores a copy, keeps the two values the minimap's panel layout reads (whether the panel
// has a stamina bar, how many prime quests it lists) and emits "dino://update";
// `resend_last_dino_update` emits the stored one again when a window is shown.
//
// The stored update has its own lock, held while it is replaced or read and, when resent,
// during the emission; the two layout values are plain atomics the minimap reads without a
// lock (`panel_layout`). Builders give their update away; nothing here fails towards the caller (a refused
// emission is logged by the event helper and the update stays stored).
#include <atomic>
#include <cstdint>
#include <optional>

#include "src/base/guarded.h"
#include "src/dino/panel.h"
#include "src/shell/shell.h"

namespace vo::dino {

struct DinoUpdates {
  Guarded<std::optional<DinoUpdate>> last;
  // The layout values of the last update with a panel.
  std::atomic<bool> panel_has_stamina{false};
  std::atomic<uint32_t> prime_quest_count{0};
};

// The two values the minimap's panel layout reads.
struct PanelLayout {
  bool has_stamina = false;
  uint32_t prime_quest_count = 0;
};
PanelLayout panel_layout(const DinoUpdates& store);

// An update with a panel sets both layout values first (one without leaves them); then the
// copy is stored and the update emitted to every window.
void emit_dino_update(shell::Shell& shell, DinoUpdate update, DinoUpdates& store);
// Emits the stored update again, when there is one; the layout values are not touched.
void resend_last_dino_update(shell::Shell& shell, DinoUpdates& store);
// A copy of the stored update (the companion status reports it).
std::optional<DinoUpdate> last_dino_update(const DinoUpdates& store);
// Sign-out of the companion: the stored update is emptied and the quest count set to 0; the
// stamina flag keeps its value.
void forget_last_dino_update(DinoUpdates& store);

}  // namespace vo::dino
