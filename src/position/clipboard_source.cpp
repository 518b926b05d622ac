/*
 * Turns copied text into player positions on a thread of its own. Each turn blocks until the
 * clipboard changes, reads the settings, sleeps the interval and then makes one check, which
 * compares sequence numbers, reads the text, limits its length, parses it and asks the access rule
 * before applying. The last sequence number taken is the only state carried between turns. It
 * moves on as soon as a read gets through, whatever becomes of the text, so one change is handled
 * at most once.
 */
#include "src/position/clipboard_source.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "src/app/settings_view.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/session.h"

namespace vo::position {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::clipboard";

}  // namespace

ClipboardPollSettings clipboard_poll_settings(const json::Value& settings) {
  const app::SettingsView view(settings);
  return {view.clipboard_poll(), view.number_style()};
}

bool clipboard_text_fits(std::string_view text) {
  if (text.empty()) return false;
  if (text.size() <= kMaxClipboardChars) return true;  // never more characters than bytes
  size_t chars = 0;
  for (unsigned char c : text) {
    // Continuation bytes (10xxxxxx) are not counted, so 3000 two-byte characters fill 6000 bytes
    // yet count as 3000 and fit.
    if ((c & 0xC0) != 0x80 && ++chars > kMaxClipboardChars) return false;
  }
  return true;
}

ClipboardPoller::ClipboardPoller(platform::Clipboard& clipboard, AccessRule access_allowed, ApplyFn apply)
    : clipboard_(clipboard),
      access_allowed_(std::move(access_allowed)),
      apply_(std::move(apply)),
      last_(clipboard.sequence_number()) {}

ClipboardTurn ClipboardPoller::tick(core::NumberStyle style) {
  // Sampled before the text is read: if the clipboard changes in between, the newer number still
  // differs from the stored one and the next tick looks again.
  const uint32_t seq = clipboard_.sequence_number();
  if (seq == last_) return ClipboardTurn::Unchanged;

  platform::ClipboardRead read = clipboard_.read_text();
  switch (read.kind) {
    case platform::ClipboardRead::Kind::CouldNotOpen:
      return ClipboardTurn::Busy;  // `last_` stays: the same change is tried again
    case platform::ClipboardRead::Kind::NoText:
      last_ = seq;
      return ClipboardTurn::NoText;
    case platform::ClipboardRead::Kind::Text:
      break;
  }
  last_ = seq;
  if (!clipboard_text_fits(read.text)) return ClipboardTurn::Skipped;
  auto pos = core::parse_coordinates(read.text, style);
  if (!pos) return ClipboardTurn::NotAPosition;
  // An empty rule refuses, so a poller built without one never applies anything.
  if (!access_allowed_ || !access_allowed_()) return ClipboardTurn::Refused;
  if (apply_) apply_(pos->x, pos->y, pos->z);
  return ClipboardTurn::Applied;
}

ClipboardTurn clipboard_poll_turn(ClipboardPoller& poller, app::AppState& state) {
  poller.wait_for_change();
  // Read after the wait, which can last long, so that settings edited meanwhile count for this
  // turn.
  const ClipboardPollSettings s = state.settings.with([](const json::Value& doc) { return clipboard_poll_settings(doc); });
  state.clock.sleep_for(s.interval);
  return poller.tick(s.style);
}

ClipboardOpener system_clipboard() {
  return platform::session_platform().open_clipboard;
}

void clipboard_poll_thread(PositionContext ctx, const ClipboardOpener& open, AccessRule access_allowed) {
  std::expected<std::unique_ptr<platform::Clipboard>, std::string> clipboard =
      std::unexpected(std::string("no clipboard"));
  if (open) clipboard = open();
  // An opener may succeed with a null pointer; it is turned into an error here because the poller
  // below takes a reference.
  if (clipboard && !*clipboard) clipboard = std::unexpected(std::string("no clipboard"));
  if (!clipboard) {
    // The reason only (no display, no extension); never anything read from the clipboard.
    VO_WARN(kTarget, "clipboard unavailable: {}", clipboard.error());
    return;
  }
  // The poller refers to the clipboard and to `ctx`, both owned by this call, whose loop never
  // ends.
  ClipboardPoller poller(**clipboard, std::move(access_allowed),
                         [&ctx](double x, double y, double z) { apply_position(ctx, x, y, z); });
  for (;;) (void)clipboard_poll_turn(poller, ctx.state);
}

bool start_clipboard_poller(PositionContext ctx, AccessRule access_allowed, ClipboardOpener open) {
  return spawn("clipboard", [ctx = std::move(ctx), open = std::move(open), access = std::move(access_allowed)]() mutable {
    clipboard_poll_thread(std::move(ctx), open, std::move(access));
  });
}

}  // namespace vo::position
