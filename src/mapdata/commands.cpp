#include "src/mapdata/module.h"

#include "src/commands/context.h"
#include "src/mapdata/pois_render.h"

namespace vo::mapdata {

namespace {

using namespace commands;

Reply w_get_pois_render(Context& ctx, const Args&) { return get_pois_render(ctx); }

// Asynchronous: a cold answer reads, parses and places tens of thousands of items, which
// must not hold the event loop (a cached answer comes back as fast from the pool).
constexpr CommandEntry kEntries[] = {
    {"get_pois_render", Kind::Async, false, w_get_pois_render},
};

}  // namespace

std::span<const CommandEntry> command_entries() { return kEntries; }

}  // namespace vo::mapdata
