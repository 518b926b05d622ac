#include "src/app/settings_saver.h"

#include <algorithm>

#include "src/base/log.h"
#include "src/base/retry_delay.h"
#include "src/base/thread.h"

namespace vo::app {

namespace {
constexpr const char* kTarget = "vaelmor_overlay_lib::state";
constexpr double kQuietSeconds = std::chrono::duration<double>(kSaveQuietPeriod).count();
// Clock readings are doubles: a deadline reached up to a microsecond early counts as reached.
constexpr double kSlackSeconds = 1e-6;
}  // namespace

SettingsSaver::SettingsSaver(std::shared_ptr<SettingsChannel> inbox, SaveFn save, Clock& clock)
    : inbox_(std::move(inbox)), save_(std::move(save)), clock_(clock) {}

void SettingsSaver::take(SaverMessage message, double now) {
  if (message.document) {
    pending_ = std::move(message.document);
    due_at_ = now + kQuietSeconds;
  }
  if (message.flushed) {
    save_pending(true);
    message.flushed->set_value();
  }
}

bool SettingsSaver::due(double now) const { return now + kSlackSeconds >= due_at_; }

void SettingsSaver::save_pending(bool log_failure) {
  if (!pending_) return;
  std::expected<void, std::string> r;
  try {
    r = save_(*pending_);
  } catch (const std::exception& e) {  // nothing may escape the saver thread
    r = std::unexpected(std::string(e.what()));
  }
  if (r) {
    pending_.reset();
    failures_ = 0;
    return;
  }
  // The change stays pending: the disk may take it later (space freed, folder writable again).
  ++failures_;
  due_at_ = clock_.monotonic_seconds() + retry_delay_seconds(failures_);
  if (log_failure) VO_WARN(kTarget, "settings save failed: {}", r.error());
}

void SettingsSaver::finish() {
  // Closed: nothing can arrive any more; take what is left, then write the last document.
  double now = clock_.monotonic_seconds();
  while (auto m = inbox_->try_receive()) take(std::move(*m), now);
  save_pending(false);
}

bool SettingsSaver::pump() {
  double now = clock_.monotonic_seconds();
  while (auto m = inbox_->try_receive()) take(std::move(*m), now);
  if (inbox_->closed()) {
    finish();
    return false;
  }
  if (pending_ && due(now)) save_pending(true);
  return true;
}

void SettingsSaver::run() {
  for (;;) {
    std::optional<SaverMessage> m;
    if (!pending_) {
      m = inbox_->receive();
    } else {
      double wait_s = std::max(0.0, due_at_ - clock_.monotonic_seconds());
      // Rounded up so the wait never ends just before the deadline.
      m = inbox_->receive_for(std::chrono::milliseconds(static_cast<int64_t>(wait_s * 1000.0) + 1));
    }
    if (m) {
      take(std::move(*m), clock_.monotonic_seconds());
    } else if (inbox_->closed()) {
      finish();
      return;
    }
    if (pending_ && due(clock_.monotonic_seconds())) save_pending(true);
  }
}

bool start_settings_saver_thread(std::shared_ptr<SettingsChannel> inbox, SaveFn save, Clock& clock) {
  auto saver = std::make_shared<SettingsSaver>(std::move(inbox), std::move(save), clock);
  return spawn("settings-saver", [saver] { saver->run(); });
}

bool flush_settings_saver(SettingsChannel& channel, std::chrono::milliseconds timeout) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  if (!channel.send(SaverMessage{std::nullopt, done})) return false;
  return future.wait_for(timeout) == std::future_status::ready;
}

}  // namespace vo::app
