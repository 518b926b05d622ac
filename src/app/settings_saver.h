#pragma once
// The settings saver: writes the newest queued settings document once no newer one has
// arrived for 1.2 s, so a slider dragged across its range (one patch per step) leads to a
// single write. A flush request writes a pending document at once; the exit paths use it so
// that quitting within the quiet period loses nothing. A write that fails keeps the document
// pending and tries again after a growing pause (2 s, doubling up to a minute), on a flush,
// and once more as the channel closes: a change is never dropped because the disk was full.
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "src/base/channel.h"
#include "src/base/clock.h"
#include "src/base/json.h"

namespace vo::app {

inline constexpr std::chrono::milliseconds kSaveQuietPeriod{1200};

// One message to the saver: a settings copy to save, or a flush request.
struct SaverMessage {
  std::optional<json::Value> document;
  // Set once every document sent before this message is on disk (or its write failed).
  std::shared_ptr<std::promise<void>> flushed;
};
using SettingsChannel = Channel<SaverMessage>;

using SaveFn = std::function<std::expected<void, std::string>(const json::Value&)>;

class SettingsSaver {
 public:
  SettingsSaver(std::shared_ptr<SettingsChannel> inbox, SaveFn save, Clock& clock);

  // One step at the clock's present time: takes every message already queued, then writes
  // the pending document when its quiet period is over. Returns false once the channel is
  // closed and drained; a document still pending then has been written.
  bool pump();
  // The thread body: waits for messages or the end of the quiet period and handles them,
  // until the channel is closed and drained.
  void run();

  bool has_pending() const { return pending_.has_value(); }

 private:
  void take(SaverMessage message, double now);
  bool due(double now) const;
  void save_pending(bool log_failure);
  void finish();

  std::shared_ptr<SettingsChannel> inbox_;
  SaveFn save_;
  Clock& clock_;
  std::optional<json::Value> pending_;
  double due_at_ = 0;
  int failures_ = 0;  // failed writes in a row
};

// Starts the saver on a thread of its own (not waited for). False when it could not start.
bool start_settings_saver_thread(std::shared_ptr<SettingsChannel> inbox, SaveFn save, Clock& clock);

// Asks the saver to write a pending document now and waits until it has, at most `timeout`.
// True when the saver confirmed; false when the channel is closed or the time ran out.
bool flush_settings_saver(SettingsChannel& channel, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vo::app
