// The waypoints: their group on the map, the list and the nearest one for the side panel,
// a right-click that asks for a name and adds one there, and "waypoints://changed".

import L from "leaflet";
import {
  addWaypointAtPixel,
  askYesNo,
  deleteWaypoint,
  listWaypointsPx,
  nearestWaypoint,
  onWaypointsChanged,
  renameWaypoint,
  setWaypointColor,
  type NearestWaypoint,
  type PositionPayload,
  type WaypointPx,
} from "../../lib/host/core";
import { t } from "../../lib/i18n";
import { fromLatLng } from "../geometry";
import { WaypointDrawing } from "../leaflet_layers";
import type { MapContext, MapLayer } from "./layer";
import WaypointControls from "./WaypointControls.svelte";

export class WaypointLayer implements MapLayer {
  list = $state.raw<WaypointPx[]>([]);
  nearest = $state.raw<NearestWaypoint | null>(null);
  /** The pixel a right-click asks a name for; null while no prompt is open. */
  pending = $state.raw<{ px: number; py: number } | null>(null);
  readonly controls = WaypointControls;

  private readonly group: L.FeatureGroup;
  private readonly drawing: WaypointDrawing;
  private nearestSeq = 0;
  /** The player's place when the nearest waypoint was last asked for after a move. */
  private nearestAt: string | null = null;

  constructor(private readonly ctx: MapContext) {
    this.group = L.featureGroup().addTo(ctx.map);
    this.drawing = new WaypointDrawing(this.group);
  }

  async start(): Promise<void> {
    try {
      await this.load();
    } finally {
      if (this.ctx.alive()) this.follow();
    }
  }

  private follow(): void {
    this.ctx.map.on("contextmenu", (e: L.LeafletMouseEvent) => {
      this.pending = fromLatLng(e.latlng.lat, e.latlng.lng);
    });
    this.ctx.disposer.add(onWaypointsChanged(() => void this.load().catch((e) => this.ctx.report(e))));
  }

  toFront(): void {
    this.group.bringToFront();
  }

  /** The nearest waypoint depends only on the player's place and the list: with no waypoint
   *  there is none, and a sample that did not move the player leaves it as it was. Each
   *  ask is a command and an answer more per sample. */
  positionChanged(p: PositionPayload): void {
    const at = `${p.xCm} ${p.yCm} ${p.px} ${p.py}`;
    if (this.list.length === 0 || at === this.nearestAt) return;
    this.nearestAt = at;
    void this.readNearest();
  }

  async load(): Promise<void> {
    const list = await listWaypointsPx();
    if (!this.ctx.alive()) return;
    this.list = Array.isArray(list) ? list : [];
    this.drawing.draw(this.list);
    await this.readNearest();
  }

  async readNearest(): Promise<void> {
    const seq = ++this.nearestSeq;
    const n = await nearestWaypoint();
    if (this.ctx.alive() && seq === this.nearestSeq) this.nearest = n;
  }

  /** The prompt's answer: an empty name takes the default name. */
  async confirm(name: string): Promise<void> {
    const at = this.pending;
    this.pending = null;
    if (!at) return;
    await addWaypointAtPixel(at.px, at.py, name === "" ? t("wp.new") : name);
    await this.load();
  }

  cancel(): void {
    this.pending = null;
  }

  async rename(id: string, name: string): Promise<void> {
    await renameWaypoint(id, name);
    await this.load();
  }

  async remove(wp: WaypointPx): Promise<void> {
    const yes = await askYesNo(t("wp.confirm_delete", { name: wp.name }), t("wp.title"), "warning");
    if (!yes) return;
    await deleteWaypoint(wp.id);
    await this.load();
  }

  async recolor(wp: WaypointPx, color: string): Promise<void> {
    await setWaypointColor(wp.id, color);
    await this.load();
  }
}

export const createWaypointLayer = (ctx: MapContext) => new WaypointLayer(ctx);
