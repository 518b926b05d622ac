// What the map room shares: the other players, their marks, notes and lines, drawn from the
// page's one room state (the same the map-room panel shows), and the panel's drawing tools
// (a mark or a note where the user clicks, a line drawn with the mouse held).

import L from "leaflet";
import {
  maproomAddLinePx,
  maproomAddMarkPx,
  maproomAddNotePx,
  maproomRemoveOverlay,
  type MaproomState,
} from "../../lib/host/maproom";
import { roomState } from "../../lib/room_state.svelte";
import { addLinePoint, fromLatLng, toLatLng } from "../geometry";
import { linePreviewStyle, RoomDrawing } from "../leaflet_layers";
import { memberColor, readRoomState, ROOM_FALLBACK_COLOR, type RoomTool, type RoomView } from "../room";
import { RoomRenderers } from "../room_renderers";
import type { MapContext, MapLayer } from "./layer";
import RoomControls from "./RoomControls.svelte";

export class RoomLayer implements MapLayer {
  tool = $state<RoomTool>("none");
  /** The pixel a mark or note prompt is open for, and which of the two. */
  pending = $state.raw<{ px: number; py: number; kind: "mark" | "note" } | null>(null);
  readonly controls = RoomControls;

  private readonly overlays: L.FeatureGroup;
  private readonly players: L.FeatureGroup;
  private readonly drawing: RoomDrawing;
  private readonly renderers: RoomRenderers;
  private room: RoomView | null = null;
  private line: { px: number; py: number }[] | null = null;
  private linePreview: L.Polyline | null = null;

  constructor(readonly ctx: MapContext) {
    this.overlays = L.featureGroup().addTo(ctx.map);
    this.players = L.featureGroup().addTo(ctx.map);
    this.renderers = new RoomRenderers(ctx.map);
    this.drawing = new RoomDrawing(
      this.overlays,
      this.players,
      { removeOwn: (kind, id) => void maproomRemoveOverlay(kind, id).catch((e) => this.ctx.alert(e)) },
      this.renderers,
    );
  }

  start(): void {
    this.installHandlers(this.ctx.map);
    if (this.room) this.redraw();
    const room = roomState.follow(
      (s) => {
        if (this.ctx.alive()) this.onState(s);
      },
      (e) => this.ctx.report(e),
    );
    this.ctx.disposer.add(room.release);
  }

  setTool(next: RoomTool): void {
    this.tool = next;
    this.endLineQuietly();
    if (next === "line") this.ctx.map.dragging.disable();
    else this.ctx.map.dragging.enable();
    this.ctx.container.style.cursor = next === "none" ? "" : "crosshair";
  }

  onState(state: MaproomState): void {
    this.room = readRoomState(state);
    this.redraw();
  }

  confirm(text: string): void {
    const at = this.pending;
    this.pending = null;
    if (!at) return;
    const fail = (e: unknown) => this.ctx.alert(e);
    if (at.kind === "mark") void maproomAddMarkPx(at.px, at.py, text === "" ? null : text).catch(fail);
    else if (text !== "") void maproomAddNotePx(at.px, at.py, text).catch(fail);
  }

  cancel(): void {
    this.pending = null;
  }

  private redraw(): void {
    if (!this.room) return;
    this.drawing.draw(this.room);
  }

  private endLineQuietly(): void {
    this.linePreview?.remove();
    this.linePreview = null;
    this.line = null;
  }

  private finishLine(): void {
    const points = this.line;
    this.endLineQuietly();
    if (points && points.length >= 2) void maproomAddLinePx(points).catch((e) => this.ctx.alert(e));
  }

  private installHandlers(m: L.Map): void {
    m.on("click", (e: L.LeafletMouseEvent) => {
      if (this.tool !== "mark" && this.tool !== "note") return;
      this.pending = { ...fromLatLng(e.latlng.lat, e.latlng.lng), kind: this.tool };
    });
    m.on("mousedown", (e: L.LeafletMouseEvent) => {
      if (this.tool !== "line") return;
      this.endLineQuietly();
      this.line = [fromLatLng(e.latlng.lat, e.latlng.lng)];
      const color = this.room ? memberColor(this.room, this.room.playerId) : ROOM_FALLBACK_COLOR;
      this.linePreview = this.renderers.onTop(L.polyline([e.latlng], linePreviewStyle(color))).addTo(m);
    });
    m.on("mousemove", (e: L.LeafletMouseEvent) => {
      if (!this.line || !this.linePreview) return;
      if (addLinePoint(this.line, fromLatLng(e.latlng.lat, e.latlng.lng), m.getZoom())) {
        this.linePreview.setLatLngs(this.line.map((p) => toLatLng(p.px, p.py)));
      }
    });
    m.on("mouseup", () => {
      if (this.line) this.finishLine();
    });
    m.on("mouseout", () => {
      if (this.line) this.finishLine();
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && this.tool !== "none") this.setTool("none");
    };
    window.addEventListener("keydown", onKey);
    this.ctx.disposer.add(() => window.removeEventListener("keydown", onKey));
  }
}

export const createRoomLayer = (ctx: MapContext) => new RoomLayer(ctx);
