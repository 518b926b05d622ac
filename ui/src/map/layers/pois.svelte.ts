// The points of interest: the overlay images of the map (freshwater and the like), the
// point, area and label groups of the point document with their zone labels, and the
// places the side panel searches. Rebuilt when the map data were downloaded again.

import L from "leaflet";
import type { Settings } from "../../lib/host/core";
import { getPoisRender, type MapInfo, type MapOverlayUrl, type PoiLayer } from "../../lib/host/map";
import { overlayBounds } from "../geometry";
import { buildPoiGroups } from "../leaflet_layers";
import { placesOf, planPoiGroups, type Place } from "../poi_plan";
import { layerOn, layersOf, zoneLabelsOn } from "../settings_view";
import { keepingCanvas, prestartDrawWorkers } from "../renderers";
import type { MapContext, MapLayer } from "./layer";

export class PointLayer implements MapLayer {
  places = $state.raw<Place[]>([]);
  /** The layer switches this layer has data for: the point layers and the overlay images. */
  poiKeys = $state.raw<string[]>([]);
  overlayKeys = $state.raw<string[]>([]);

  private readonly overlayGroups = new Map<string, L.LayerGroup>();
  private readonly overlayImages: L.ImageOverlay[] = [];
  private readonly poiGroups = new Map<string, L.LayerGroup>();
  private readonly zoneGroups = new Map<string, L.Layer>();
  /** One canvas draws every point layer. */
  private readonly renderer = keepingCanvas();

  constructor(
    private readonly ctx: MapContext,
    info: MapInfo,
  ) {
    this.addOverlays(info.overlays);
  }

  async start(): Promise<void> {
    // The point canvas and the label canvas each take a worker once the points are in.
    prestartDrawWorkers(2);
    this.build(await readPois());
  }

  async reload(info: MapInfo): Promise<void> {
    this.addOverlays(info.overlays);
    const pois = await readPois();
    if (this.ctx.alive()) this.build(pois);
  }

  syncVisibility(settings: Settings | null): void {
    const layers = layersOf(settings);
    const zones = zoneLabelsOn(settings);
    for (const [key, g] of this.overlayGroups) show(this.ctx.map, g, layerOn(layers, key));
    for (const [key, g] of this.poiGroups) show(this.ctx.map, g, layerOn(layers, key));
    for (const [key, g] of this.zoneGroups) show(this.ctx.map, g, layerOn(layers, key) && zones);
  }

  toBack(): void {
    for (let i = this.overlayImages.length - 1; i >= 0; i--) {
      const img = this.overlayImages[i];
      if (img && this.ctx.map.hasLayer(img)) img.bringToBack();
    }
  }

  private addOverlays(overlays: readonly MapOverlayUrl[]): void {
    const layers = layersOf(this.ctx.settings());
    for (const o of Array.isArray(overlays) ? overlays : []) {
      if (this.overlayGroups.has(o.key)) continue;
      const img = L.imageOverlay(o.url, overlayBounds(o.boundsPx), { opacity: 0.9, interactive: false });
      this.overlayImages.push(img);
      const group = L.layerGroup([img]);
      this.overlayGroups.set(o.key, group);
      if (layerOn(layers, o.key)) group.addTo(this.ctx.map);
    }
    this.overlayKeys = [...this.overlayGroups.keys()];
    this.ctx.restack();
  }

  // The page's timeline shows when the points arrived and when they were drawn.
  private build(list: PoiLayer[]): void {
    performance.mark("vo:pois-received");
    for (const g of this.poiGroups.values()) g.remove();
    for (const g of this.zoneGroups.values()) g.remove();
    this.poiGroups.clear();
    this.zoneGroups.clear();
    // The labels take the map's font, read once for all of them.
    const fontFamily = getComputedStyle(this.ctx.container).fontFamily;
    for (const plan of planPoiGroups(list)) {
      const { group, zoneGroup } = buildPoiGroups(plan, this.renderer, fontFamily);
      this.poiGroups.set(plan.key, group);
      if (zoneGroup) this.zoneGroups.set(plan.key, zoneGroup);
    }
    this.poiKeys = (Array.isArray(list) ? list : []).map((l) => l.key);
    this.places = placesOf(list);
    this.ctx.syncVisibility(true);
    performance.mark("vo:pois-drawn");
  }
}

async function readPois(): Promise<PoiLayer[]> {
  try {
    return await getPoisRender();
  } catch {
    // Without the point document the point layers stay empty.
    return [];
  }
}

/** Adds or removes a group so that it shows exactly when `on`. */
export function show(map: L.Map, g: L.Layer, on: boolean): void {
  if (on && !map.hasLayer(g)) g.addTo(map);
  else if (!on && map.hasLayer(g)) g.remove();
}

export const createPoiLayer = (ctx: MapContext, info: MapInfo) => new PointLayer(ctx, info);
