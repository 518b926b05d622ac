// The position road, one sample at a time: apply_position with a recording event sink and a
// trail file on disk, and the clipboard step around it (sequence check, read, parse, access
// rule, apply). Costs are per sample.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "src/app/app_state.h"
#include "src/platform/fake/fake_clipboard.h"
#include "src/platform/fake/fake_env.h"
#include "src/position/clipboard_source.h"
#include "src/position/pipeline.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vo;

struct Bench {
  test::TempDir dir;
  platform::FakeEnvironment env;
  test::FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<position::PositionContext> ctx;

  Bench() {
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    app::AppStateConfig config;
    config.env = &env;
    config.start_saver_thread = false;
    state = app::build_app_state(std::move(config));
    ctx = std::make_unique<position::PositionContext>(
        position::PositionContext{*state, shell, position::presence_not_connected()});
  }
  // Keeps the recording sink and the trail from growing without bound; part of the cost.
  void trim(int64_t i, int64_t trail_nodes) {
    if (i % trail_nodes == trail_nodes - 1) state->position.with([](core::MovementTracker& t) { t.tracker_clear(); });
    if (i % 1024 == 1023) shell.clear_emitted();
  }
};

// Every sample 6 m on: a point line and both events, the trail holding up to range(0) nodes.
void BM_ApplyWalk(benchmark::State& s) {
  Bench b;
  const int64_t nodes = s.range(0);
  int64_t i = 0;
  for (auto _ : s) {
    position::apply_position(*b.ctx, 100000.0 + 600.0 * static_cast<double>(i % 100000), 200000.0, 0.0);
    b.trim(i++, nodes);
  }
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ApplyWalk)->Arg(1)->Arg(16)->Arg(256)->Arg(4096);

// Every sample 3 m on: a point line and the position event, no trail event.
void BM_ApplyStroll(benchmark::State& s) {
  Bench b;
  int64_t i = 0;
  for (auto _ : s) {
    position::apply_position(*b.ctx, 100000.0 + 300.0 * static_cast<double>(i % 2), 200000.0, 0.0);
    b.trim(i++, 1 << 30);
  }
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ApplyStroll);

// Standing still: the position event only, nothing written.
void BM_ApplyStandStill(benchmark::State& s) {
  Bench b;
  int64_t i = 0;
  for (auto _ : s) {
    position::apply_position(*b.ctx, 100000.0 + 0.1 * static_cast<double>(i % 2), 200000.0, 0.0);
    b.trim(i++, 1 << 30);
  }
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ApplyStandStill);

// One clipboard turn without the sleep: a new copy-location text, parsed and applied, 6 m on
// from the last, the trail holding up to range(0) nodes.
void BM_ClipboardStep(benchmark::State& s) {
  Bench b;
  const int64_t nodes = s.range(0);
  platform::FakeClipboard clipboard;
  position::ClipboardPoller poller(clipboard, [] { return true; }, [&](double x, double y, double z) {
    position::apply_position(*b.ctx, x, y, z);
  });
  std::vector<std::string> texts;
  for (int k = 0; k < 64; ++k)
    texts.push_back("Lat: " + std::to_string(100000 + 600 * k) + ".25 Long: 200000.5 Alt: 1200.5");
  int64_t i = 0;
  for (auto _ : s) {
    clipboard.set_text(texts[static_cast<size_t>(i % 64)]);
    benchmark::DoNotOptimize(poller.tick(core::NumberStyle::Auto));
    b.trim(i++, nodes);
  }
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ClipboardStep)->Arg(1)->Arg(16)->Arg(256);

// The copy-location text of sample k of a walk: 6 m a sample, back and forth along rows 2,000
// samples long and 6 m apart, so the trail never jumps and every value stays plausible.
std::string walk_text(int64_t k) {
  const int64_t row = (k / 2000) % 200, along = k % 2000;
  const int64_t x = 100000 + 600 * (row % 2 == 0 ? along : 1999 - along);
  return fmt::format("Lat: {}.25 Long: {}.5 Alt: 1200.5", x, 200000 + 600 * row);
}

// One clipboard turn that adds a node to a trail of about range(0) nodes: the trail is filled
// once, grows by a node with every sample, and is refilled outside the timing after a tenth of
// its length (at least 16 samples). A 1-node trail is cleared with every sample instead.
void BM_ClipboardStepTrail(benchmark::State& s) {
  Bench b;
  const int64_t nodes = s.range(0);
  const int64_t window = std::max<int64_t>(16, nodes / 10);
  platform::FakeClipboard clipboard;
  position::ClipboardPoller poller(clipboard, [] { return true; }, [&](double x, double y, double z) {
    position::apply_position(*b.ctx, x, y, z);
  });
  int64_t k = 0;
  auto text = [&] { return walk_text(k++); };
  auto refill = [&] {
    b.state->position.with([](core::MovementTracker& t) { t.tracker_clear(); });
    k = 0;
    for (int64_t n = 0; n < nodes; ++n) {  // straight through the road, so the kept text is warm
      clipboard.set_text(text());
      (void)poller.tick(core::NumberStyle::Auto);
      b.shell.clear_emitted();
    }
    b.shell.clear_emitted();
  };
  if (nodes > 1) refill();
  int64_t i = 0;
  int64_t applied = 0;
  size_t longest = 0;  // nodes of the trail at its longest
  for (auto _ : s) {
    clipboard.set_text(text());
    applied += poller.tick(core::NumberStyle::Auto) == position::ClipboardTurn::Applied;
    ++i;
    if (i % window == window - 1) {
      b.state->position.with([&](const core::MovementTracker& t) {
        size_t n = 0;
        for (const auto& seg : t.segments()) n += seg.size();
        longest = std::max(longest, n);
      });
    }
    // The recording sink keeps every payload: let go of it at once, as the shell does once it
    // has handed it to the page (held in batches, the freed memory goes back to the system
    // and every sample pays for page faults that the program does not have).
    b.shell.clear_emitted();
    if (nodes <= 1) {
      b.state->position.with([](core::MovementTracker& t) { t.tracker_clear(); });
    } else if (i % window == 0) {
      s.PauseTiming();
      refill();
      s.ResumeTiming();
    }
  }
  if (applied != s.iterations()) s.SkipWithError("a sample was not applied");
  s.counters["trail_nodes_max"] = static_cast<double>(longest);
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ClipboardStepTrail)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same turn on a trail of exactly range(0) nodes: each sample adds the node after the
// last, and the trail is put back as it was outside the timing. Every iteration then does the
// same work on buffers that no longer grow, so the figure is the road's cost at that length
// rather than where the allocator happens to be in its cycle.
void BM_ClipboardStepTrailFixed(benchmark::State& s) {
  Bench b;
  const int64_t nodes = s.range(0);
  platform::FakeClipboard clipboard;
  position::ClipboardPoller poller(clipboard, [] { return true; }, [&](double x, double y, double z) {
    position::apply_position(*b.ctx, x, y, z);
  });
  for (int64_t k = 0; k < nodes; ++k) {
    clipboard.set_text(walk_text(k));
    (void)poller.tick(core::NumberStyle::Auto);
    b.shell.clear_emitted();
  }
  const core::MovementTracker filled = b.state->position.with([](const core::MovementTracker& t) { return t; });
  const std::string next = walk_text(nodes);
  int64_t applied = 0;
  for (auto _ : s) {
    clipboard.set_text(next);
    applied += poller.tick(core::NumberStyle::Auto) == position::ClipboardTurn::Applied;
    s.PauseTiming();
    b.shell.clear_emitted();
    b.state->position.with([&](core::MovementTracker& t) { t = filled; });  // keeps the capacity it has
    s.ResumeTiming();
  }
  if (applied != s.iterations()) s.SkipWithError("a sample was not applied");
  size_t length = 0;
  for (const auto& seg : filled.segments()) length += seg.size();
  s.counters["trail_nodes"] = static_cast<double>(length);
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ClipboardStepTrailFixed)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// An unchanged clipboard: what the thread does on almost every wake-up.
void BM_ClipboardUnchanged(benchmark::State& s) {
  platform::FakeClipboard clipboard;
  position::ClipboardPoller poller(clipboard, [] { return true; }, [](double, double, double) {});
  for (auto _ : s) benchmark::DoNotOptimize(poller.tick(core::NumberStyle::Auto));
}
BENCHMARK(BM_ClipboardUnchanged);

}  // namespace
