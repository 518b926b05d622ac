// The map's layers, one line each, bottom to top: the core starts them in this order and
// stacks their groups in it. A layer is a file beside this one (and, when it draws
// controls over the map, their component).

import type { MapInfo } from "../../lib/host/map";
import { createCompanionLayer } from "./companion.svelte";
import type { MapContext, MapLayer } from "./layer";
import { createPoiLayer } from "./pois.svelte";
import { createRoomLayer } from "./room.svelte";
import { createTrailLayer } from "./trail";
import { createWaypointLayer } from "./waypoints.svelte";

export const LAYERS = {
  pois: createPoiLayer,
  companion: createCompanionLayer,
  trail: createTrailLayer,
  waypoints: createWaypointLayer,
  room: createRoomLayer,
} satisfies Record<string, (ctx: MapContext, info: MapInfo) => MapLayer>;

export type MapLayers = { [K in keyof typeof LAYERS]: ReturnType<(typeof LAYERS)[K]> };

/** Creates every layer on the map, in order. */
export function createLayers(ctx: MapContext, info: MapInfo): MapLayers {
  const out: Partial<Record<string, MapLayer>> = {};
  for (const [name, create] of Object.entries(LAYERS)) out[name] = create(ctx, info);
  return out as MapLayers;
}
