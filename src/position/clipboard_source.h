#pragma once
// The clipboard position source: a thread that watches the clipboard's sequence number,
// parses every new text as a game position and, while the platform access rule holds,
// applies it. Nothing of what it reads is ever shown or logged: clipboard text may hold
// anything the user copied.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "core/coords.h"
#include "src/base/clock.h"
#include "src/app/settings_defaults.h"
#include "src/base/json.h"
#include "src/platform/clipboard.h"
#include "src/position/pipeline.h"
#include "src/position/seams.h"

namespace vo::position {

inline constexpr std::chrono::milliseconds kDefaultClipboardPoll{app::defaults::kClipboardPollMs};
inline constexpr std::chrono::milliseconds kMinClipboardPoll{app::defaults::kMinClipboardPollMs};
// Longer texts are never parsed (Unicode scalar values, not bytes).
inline constexpr size_t kMaxClipboardChars = 4096;

// What one turn reads of the settings.
struct ClipboardPollSettings {
  std::chrono::milliseconds interval = kDefaultClipboardPoll;
  core::NumberStyle style = core::NumberStyle::Auto;
};

// `poll.clipboard_ms` (any JSON number, else 400), cut to whole milliseconds with negatives
// as 0 and saturation, then at least 100; `number_format` "us" or "eu" exactly, else Auto.
ClipboardPollSettings clipboard_poll_settings(const json::Value& settings);

// Not empty and at most 4096 Unicode scalar values.
bool clipboard_text_fits(std::string_view text);

// What one turn did; tests and benchmarks read it, the thread ignores it.
enum class ClipboardTurn {
  Unchanged,     // same sequence number as last time
  Busy,          // the clipboard could not be opened; the change is tried again next turn
  NoText,        // the change was consumed without effect
  Skipped,       // empty or too long
  NotAPosition,  // the text did not parse
  Refused,       // a position, but the access rule said no
  Applied,
};

// The poller's decision step over an injected clipboard, access rule and apply function.
class ClipboardPoller {
 public:
  using ApplyFn = std::function<void(double x_cm, double y_cm, double z_cm)>;

  // Takes the sequence number now, so a text already on the clipboard is never applied.
  ClipboardPoller(platform::Clipboard& clipboard, AccessRule access_allowed, ApplyFn apply);

  // One check of the clipboard with the given number style (no sleep). The access rule is
  // asked only after a successful parse.
  ClipboardTurn tick(core::NumberStyle style);

  uint32_t last_sequence() const { return last_; }
  // Returns once the clipboard changed since the last change this poller took (at once
  // while one is still to be tried again).
  void wait_for_change() { clipboard_.wait_for_change(last_); }

 private:
  platform::Clipboard& clipboard_;
  AccessRule access_allowed_;
  ApplyFn apply_;
  uint32_t last_;
};

// One whole turn of the thread: the wait for a clipboard change, the two settings under the
// settings lock (released at once), the sleep of the interval on the state's clock, then
// tick(). The interval thus still spaces the reads of a clipboard that keeps changing.
ClipboardTurn clipboard_poll_turn(ClipboardPoller& poller, app::AppState& state);

// Opens the system clipboard; the error text says why it cannot be had.
using ClipboardOpener = std::function<std::expected<std::unique_ptr<platform::Clipboard>, std::string>()>;

// The X11 clipboard of the display named by DISPLAY.
ClipboardOpener system_clipboard();

// The thread body: opens the clipboard on this thread (the poller's baseline sequence number
// is taken right after), then turns forever over apply_position. A clipboard that cannot be
// opened (no display) leaves the warning "clipboard unavailable: {}" and ends the thread;
// the other position sources go on.
void clipboard_poll_thread(PositionContext ctx, const ClipboardOpener& open, AccessRule access_allowed);

// Starts the clipboard thread for the rest of the process. False when the thread could not
// be created (start-up treats that as fatal).
[[nodiscard]] bool start_clipboard_poller(PositionContext ctx, AccessRule access_allowed,
                                          ClipboardOpener open = system_clipboard());

}  // namespace vo::position
