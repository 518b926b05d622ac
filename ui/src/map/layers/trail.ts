// The trails: the previous session's, dashed, and the current one, which follows
// "trail://changed" (parked while the tab is hidden); a new node adds only itself.

import L from "leaflet";
import { clearTrail, getCurrentTrail, getPreviousTrail, onTrailChanged, type TrailPayload } from "../../lib/host/core";
import { OPEN_TRAIL_CHUNK, PREVIOUS_TRAIL_STYLE, TRAIL_STYLE, TrailDrawing } from "../leaflet_layers";
import { ensurePane, keepingSvg, OPEN_TRAIL_PANE, TRAIL_PANE } from "../renderers";
import type { MapContext, MapLayer } from "./layer";

export function createTrailLayer(ctx: MapContext) {
  const previous = L.featureGroup().addTo(ctx.map);
  const current = L.featureGroup().addTo(ctx.map);
  ensurePane(ctx.map, TRAIL_PANE, 440, false);
  const openPane = ensurePane(ctx.map, OPEN_TRAIL_PANE, 445, false);
  const frozen = keepingSvg({ pane: TRAIL_PANE });
  const previousTrail = new TrailDrawing(previous, PREVIOUS_TRAIL_STYLE, { frozen });
  const currentTrail = new TrailDrawing(
    current,
    TRAIL_STYLE,
    { frozen, open: keepingSvg({ pane: OPEN_TRAIL_PANE }) },
    OPEN_TRAIL_CHUNK,
  );

  function drawCurrent(trail: TrailPayload | null | undefined): void {
    currentTrail.draw(trail);
    // What the current trail shows (per segment its nodes, first and last), for whoever
    // looks at the page.
    openPane.dataset.trail = JSON.stringify(currentTrail.drawn());
  }

  function onTrail(trail: TrailPayload): void {
    const now = ctx.parking.trail(trail, ctx.visible());
    if (now) drawCurrent(now);
  }

  return {
    async start() {
      try {
        previousTrail.draw(await getPreviousTrail());
        if (!ctx.alive()) return;
        drawCurrent(await getCurrentTrail());
      } finally {
        if (ctx.alive()) ctx.disposer.add(onTrailChanged(onTrail));
      }
    },
    toFront() {
      previous.bringToFront();
      current.bringToFront();
    },
    shown(steps) {
      if (steps.trail) drawCurrent(steps.trail);
    },
    /** Clears the stored trail; the previous one goes from the map. */
    async clear() {
      await clearTrail();
      previousTrail.clear();
    },
  } satisfies MapLayer & Record<string, unknown>;
}
