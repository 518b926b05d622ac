// The companion service's live-map points, shown under their own layer switch once the
// service answers with them; otherwise the side panel says why they are missing.

import L from "leaflet";
import type { Settings } from "../../lib/host/core";
import { vornpilotOverlayMap } from "../../lib/host/vornpilot";
import { buildCompanionGroup } from "../leaflet_layers";
import { planCompanion } from "../poi_plan";
import { layerOn, layersOf } from "../settings_view";
import { keepingSvg } from "../renderers";
import type { MapContext, MapLayer } from "./layer";
import { show } from "./pois.svelte";

export class CompanionLayer implements MapLayer {
  /** Whether the service's points arrived. */
  loaded = $state(false);
  /** Text key of the note explaining why they did not. */
  noteKey = $state<string | null>(null);

  private group: L.LayerGroup | null = null;

  constructor(private readonly ctx: MapContext) {}

  start(): void {
    // The service may be slow; the other layers do not wait for it.
    void this.load();
  }

  syncVisibility(settings: Settings | null): void {
    if (this.group) show(this.ctx.map, this.group, layerOn(layersOf(settings), "vornpilot"));
  }

  private async load(): Promise<void> {
    let plan;
    try {
      plan = planCompanion(await vornpilotOverlayMap());
    } catch {
      return;
    }
    if (!this.ctx.alive()) return;
    if (plan.available) {
      // The service sends a handful of areas, spots and paths, not thousands: they stay
      // elements of their own (each with its tooltip) on a renderer that keeps them across pans.
      this.group = buildCompanionGroup(plan.shapes, keepingSvg());
      if (layerOn(layersOf(this.ctx.settings()), "vornpilot")) this.group.addTo(this.ctx.map);
      this.loaded = true;
      this.ctx.restack();
    } else {
      this.noteKey = plan.noteKey;
    }
  }
}

export const createCompanionLayer = (ctx: MapContext) => new CompanionLayer(ctx);
