#include "src/mapdata/module.h"

#include "src/commands/context.h"
#include "src/mapdata/map_info.h"
#include "src/mapdata/pois_render.h"

namespace vo::mapdata {

namespace {

using namespace commands;

Reply w_get_map_info(Context& ctx, const Args&) { return get_map_info(ctx); }
Reply w_get_basemap_paths(Context& ctx, const Args&) { return get_basemap_paths(ctx); }
Reply w_data_status(Context& ctx, const Args&) { return data_status(ctx); }
Reply w_get_pois(Context& ctx, const Args&) { return get_pois(ctx); }
Reply w_get_pois_render(Context& ctx, const Args&) { return get_pois_render(ctx); }

constexpr CommandEntry kEntries[] = {
    {"get_map_info", Kind::Sync, false, w_get_map_info},
    {"get_basemap_paths", Kind::Sync, false, w_get_basemap_paths},
    {"data_status", Kind::Sync, false, w_data_status},
    {"get_pois", Kind::Sync, false, w_get_pois},
    // Asynchronous: a cold answer reads, parses and places tens of thousands of items, which
    // must not hold the event loop (a cached answer comes back as fast from the pool).
    {"get_pois_render", Kind::Async, false, w_get_pois_render},
};

}  // namespace

std::span<const CommandEntry> command_entries() { return kEntries; }

}  // namespace vo::mapdata
