// The trails: the previous session's, dashed, and the current one, which follows
// "trail://changed" (parked while the tab is hidden).

import L from "leaflet";
import { clearTrail, getCurrentTrail, getPreviousTrail, onTrailChanged, type TrailPayload } from "../../lib/host/core";
import { drawTrail } from "../leaflet_layers";
import type { MapContext, MapLayer } from "./layer";

export function createTrailLayer(ctx: MapContext) {
  const previous = L.featureGroup().addTo(ctx.map);
  const current = L.featureGroup().addTo(ctx.map);

  function onTrail(trail: TrailPayload): void {
    const now = ctx.parking.trail(trail, ctx.visible());
    if (now) drawTrail(current, now, false);
  }

  return {
    async start() {
      try {
        drawTrail(previous, await getPreviousTrail(), true);
        if (!ctx.alive()) return;
        drawTrail(current, await getCurrentTrail(), false);
      } finally {
        if (ctx.alive()) ctx.disposer.add(onTrailChanged(onTrail));
      }
    },
    toFront() {
      previous.bringToFront();
      current.bringToFront();
    },
    shown(steps) {
      if (steps.trail) drawTrail(current, steps.trail, false);
    },
    /** Clears the stored trail; the previous one goes from the map. */
    async clear() {
      await clearTrail();
      previous.clearLayers();
    },
  } satisfies MapLayer & Record<string, unknown>;
}
