// Leaflet layers of the main map, built from the plans of poi_plan.ts and room.ts. The
// option objects are named here so the styles are stated once.

import L from "leaflet";
import { COLORS, findEmojiPrefix, POINT_STYLE } from "../lib/constants";
import type { TrailPayload, WaypointPx } from "../lib/host/core";
import { noteIconContent, playerTooltipContent, textSpan } from "./dom";
import { toLatLng, type LatLngPair } from "./geometry";
import type { CompanionShape, PoiDrawing, PoiGroupPlan, PxPair } from "./poi_plan";
import {
  AreaCircle,
  AreaPolygon,
  GlyphMarker,
  PointMarker,
  textLabelCanvas,
  zoneLabelCanvas,
  type LabelStyle,
  type ZoneLabelCanvas,
} from "./renderers";
import {
  isOwn,
  lineColor,
  markTooltip,
  memberColor,
  otherPlayers,
  ROOM_PLAYER_COLOR,
  type RoomLine,
  type RoomMark,
  type RoomNote,
  type RoomPlayer,
  type RoomView,
} from "./room";

const ll = (p: PxPair): LatLngPair => toLatLng(p[0], p[1]);

export const TRAIL_STYLE: L.PolylineOptions = { color: COLORS.trail, weight: 2, opacity: 0.9, interactive: false };
export const PREVIOUS_TRAIL_STYLE: L.PolylineOptions = { ...TRAIL_STYLE, opacity: 0.35, dashArray: "6 6" };

export function areaStyle(color: string): L.PathOptions {
  return { color, weight: 1.6, opacity: POINT_STYLE.strokeOpacity, fillColor: color, fillOpacity: POINT_STYLE.fillOpacity };
}

export function pointStyle(color: string): L.CircleMarkerOptions {
  return { radius: POINT_STYLE.pointRadius, color: "rgba(0,0,0,0.63)", weight: 1, fillColor: color, fillOpacity: 1 };
}

export function waypointStyle(color: string | null): L.CircleMarkerOptions {
  return {
    radius: POINT_STYLE.waypointRadius,
    color: "rgba(0,0,0,0.78)",
    weight: 1.2,
    fillColor: color || COLORS.waypoint,
    fillOpacity: 1,
  };
}

export function roomLineStyle(color: string): L.PolylineOptions {
  return { color, weight: 3, opacity: 0.9, interactive: false };
}

export function roomMarkStyle(ownerColor: string): L.CircleMarkerOptions {
  return { radius: 7, color: "#1b1b1b", weight: 2, fillColor: ownerColor, fillOpacity: 0.95 };
}

export function roomPlayerStyle(color: string | null): L.CircleMarkerOptions {
  return { radius: 7, color: "#111", weight: 2, fillColor: color || ROOM_PLAYER_COLOR, fillOpacity: 0.95 };
}

export function linePreviewStyle(color: string): L.PolylineOptions {
  return { color, weight: 3, dashArray: "4 4", interactive: false };
}

function withTooltip<T extends L.Layer>(layer: T, text: string, options?: L.TooltipOptions): T {
  if (text !== "") layer.bindTooltip(textSpan(text), options);
  return layer;
}

type ShapeDrawing = Exclude<PoiDrawing, { kind: "label" }>;
type LabelDrawing = Extract<PoiDrawing, { kind: "label" }>;

function poiLayer(d: ShapeDrawing, color: string, renderer: L.Renderer): L.Layer {
  switch (d.kind) {
    case "polygon":
      return withTooltip(new AreaPolygon(d.points.map(ll), { ...areaStyle(color), renderer }), d.label, { sticky: true });
    case "circle":
      return withTooltip(new AreaCircle(toLatLng(d.px, d.py), { ...areaStyle(color), radius: d.radiusPx, renderer }), d.label, {
        sticky: true,
      });
    case "glyph":
      return withTooltip(new GlyphMarker(toLatLng(d.px, d.py), { ...GLYPH_STYLE, glyph: d.glyph, renderer }), d.label);
    case "point":
      return withTooltip(new PointMarker(toLatLng(d.px, d.py), { ...pointStyle(color), renderer }), d.label);
  }
}

/** An animal's glyph: 14 px text in a hit circle of the old 18 x 18 marker. */
export const GLYPH_STYLE: L.CircleMarkerOptions & { glyphFont: string } = {
  radius: 9,
  stroke: false,
  fill: false,
  glyphFont: "14px sans-serif",
};

/** The zone labels' look: the bold 11 px text in the category colour with a dark rim. */
export function zoneLabelStyle(color: string, fontFamily: string): LabelStyle {
  return { font: `600 11px ${fontFamily || "sans-serif"}`, color, rim: "rgba(0,0,0,0.85)", rimWidth: 3 };
}

/** The group of one point layer, its shapes drawn by `renderer` (a canvas) and its text
 *  labels on the map's label canvas, and, for a zone layer, its zone labels there too. */
export function buildPoiGroups(
  plan: PoiGroupPlan,
  renderer: L.Renderer,
  fontFamily = "",
): { group: L.LayerGroup; zoneGroup: ZoneLabelCanvas | null } {
  const shapes = plan.drawings.filter((d): d is ShapeDrawing => d.kind !== "label");
  const labels = plan.drawings.filter((d): d is LabelDrawing => d.kind === "label");
  const layers = shapes.map((d) => poiLayer(d, plan.color, renderer));
  // The text labels of a layer lie on the map's label canvas, shown and hidden with its group.
  if (labels.length > 0) layers.push(textLabelCanvas(labels, plan.key));
  const group = L.layerGroup(layers);
  const zoneGroup = plan.zoneLabels ? zoneLabelCanvas(plan.zoneLabels, zoneLabelStyle(plan.color, fontFamily)) : null;
  return { group, zoneGroup };
}

/** The companion service's points: areas, lines and single points. */
export function buildCompanionGroup(shapes: readonly CompanionShape[], renderer?: L.Renderer): L.LayerGroup {
  const on = renderer ? { renderer } : {};
  const layers = shapes.map((s) => {
    if (s.type === "polygon") return withTooltip(L.polygon(s.points.map(ll), { ...areaStyle(s.color), ...on }), s.tooltip, { sticky: true });
    if (s.type === "polyline") {
      const style = { color: s.color, weight: 2, opacity: POINT_STYLE.strokeOpacity, ...on };
      return withTooltip(L.polyline(s.points.map(ll), style), s.tooltip, { sticky: true });
    }
    return withTooltip(L.circleMarker(ll(s.points[0] as PxPair), { ...pointStyle(s.color), ...on }), s.tooltip);
  });
  return L.layerGroup(layers);
}

/** The most nodes one polyline of a trail holds: a new node redraws only the open one. */
export const TRAIL_CHUNK = 256;
/** The same for the current trail, which grows with every position: the open polyline is
 *  drawn again with each new node, so it is kept short; a full one goes to the frozen
 *  renderer once. */
export const OPEN_TRAIL_CHUNK = 32;

const samePair = (a: PxPair | undefined, b: PxPair | undefined): boolean =>
  a !== undefined && b !== undefined && a[0] === b[0] && a[1] === b[1];

interface DrawnSegment {
  nodes: number;
  first: PxPair | undefined;
  last: PxPair | undefined;
  lines: L.Polyline[];
}

/** Where a trail's polylines are drawn: the open one (the last of the last segment, which
 *  every new node changes) apart from the others, which stay as they are until the trail is
 *  cleared. Either left out: the map's own renderer. */
export interface TrailRenderers {
  frozen?: L.Renderer;
  open?: L.Renderer;
}

/**
 * A trail drawn into a group as polylines of at most `chunk` nodes per segment. The whole
 * trail arrives with every change, but the tracker only appends nodes, opens segments and
 * clears: while the new trail begins with what is drawn, only the new nodes are added, to the
 * open polyline; anything else draws it anew. The open polyline lies on a renderer of its own,
 * so that a new node repaints only it and not the whole trail.
 */
export class TrailDrawing {
  private segments: DrawnSegment[] = [];

  constructor(
    private readonly group: L.LayerGroup,
    private readonly style: L.PolylineOptions,
    private readonly renderers: TrailRenderers = {},
    private readonly chunk = TRAIL_CHUNK,
  ) {}

  draw(trail: TrailPayload | null | undefined): void {
    const segments = (trail && Array.isArray(trail.segmentsPx) ? trail.segmentsPx : []).map((seg) =>
      Array.isArray(seg) ? seg : [],
    );
    if (!this.continues(segments)) this.clear();
    segments.forEach((seg, i) => this.extend(i, seg));
    this.settle();
  }

  clear(): void {
    this.group.clearLayers();
    this.segments = [];
  }

  /** Each segment drawn: its number of nodes, its first and its last. */
  drawn(): { nodes: number; first: PxPair | undefined; last: PxPair | undefined }[] {
    return this.segments.map(({ nodes, first, last }) => ({ nodes, first, last }));
  }

  private continues(segments: PxPair[][]): boolean {
    const drawn = this.segments;
    if (drawn.length > segments.length) return false;
    return drawn.every((d, i) => {
      const seg = segments[i]!;
      const open = i === drawn.length - 1;
      if (open ? seg.length < d.nodes : seg.length !== d.nodes) return false;
      return d.nodes === 0 || (samePair(seg[0], d.first) && samePair(seg[d.nodes - 1], d.last));
    });
  }

  private extend(index: number, seg: PxPair[]): void {
    const d = (this.segments[index] ??= { nodes: 0, first: undefined, last: undefined, lines: [] });
    if (seg.length === d.nodes) return;
    if (seg.length >= 2) {
      let line = d.lines.at(-1);
      let points = line ? (line.getLatLngs() as L.LatLng[]).slice() : [L.latLng(ll(seg[0]!))];
      let grown = false;
      for (let k = line ? d.nodes : 1; k < seg.length; k++) {
        if (points.length >= this.chunk) {
          // The full polyline stays as it is; the next one starts at its last node.
          if (!line) this.add(points, d);
          else if (grown) line.setLatLngs(points);
          line = undefined;
          points = [points[points.length - 1]!];
        }
        points.push(L.latLng(ll(seg[k]!)));
        grown = true;
      }
      if (!line) this.add(points, d);
      else if (grown) line.setLatLngs(points);
    }
    d.nodes = seg.length;
    d.first = seg[0];
    d.last = seg[seg.length - 1];
  }

  private add(points: L.LatLng[], d: DrawnSegment): L.Polyline {
    const { frozen } = this.renderers;
    const line = L.polyline(points, frozen ? { ...this.style, renderer: frozen } : this.style);
    d.lines.push(line);
    this.group.addLayer(line);
    return line;
  }

  /** Puts the trail's last polyline on the open renderer and every other on the frozen one. */
  private settle(): void {
    const { frozen, open } = this.renderers;
    if (!open || open === frozen) return;
    const last = [...this.segments].reverse().find((d) => d.lines.length > 0)?.lines.at(-1);
    for (const d of this.segments) for (const line of d.lines) this.place(line, line === last ? open : frozen);
  }

  private place(line: L.Polyline, renderer: L.Renderer | undefined): void {
    if (line.options.renderer === renderer) return;
    // A path keeps the renderer it was added with: it goes and comes back, the same layer
    // in the same place of the group.
    this.group.removeLayer(line);
    line.options.renderer = renderer;
    this.group.addLayer(line);
  }
}

/** A key for each item of a list from outside: its kind and id, with a count added to an id
 *  seen before, so that repeated ids stay apart. */
export function uniqueKeys<T>(items: readonly T[], kind: string, id: (item: T) => string): [string, T][] {
  return items.map(keyer(kind, id));
}

/** Keys items one after another as `uniqueKeys` keys a list of them. */
function keyer<T>(kind: string, id: (item: T) => string): (item: T) => [string, T] {
  const seen = new Map<string, number>();
  return (item) => {
    const base = `${kind}:${id(item)}`;
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return [n === 0 ? base : `${base}#${n}`, item];
  };
}

interface Drawn {
  layer: L.Layer;
  /** What the layer shows apart from its position; another look makes it anew. */
  look: string;
}

/**
 * Layers of a group kept by key: `sync` adds what is new, moves what moved, makes anew what
 * looks different and removes what is gone, and leaves the rest untouched.
 */
export class KeyedLayers<T> {
  private readonly drawn = new Map<string, Drawn>();

  constructor(
    private readonly group: L.LayerGroup,
    private readonly make: (item: T) => L.Layer,
    private readonly look: (item: T) => string,
    private readonly place: (item: T) => LatLngPair | null,
  ) {}

  sync(items: readonly [string, T][], seen = new Set<string>()): Set<string> {
    for (const [key, item] of items) {
      seen.add(key);
      const look = this.look(item);
      const old = this.drawn.get(key);
      if (old && old.look === look) {
        const at = this.place(item);
        const marker = old.layer as L.Layer & { getLatLng?(): L.LatLng; setLatLng?(p: LatLngPair): void };
        if (at && marker.getLatLng && marker.setLatLng) {
          const now = marker.getLatLng();
          if (now.lat !== at[0] || now.lng !== at[1]) marker.setLatLng(at);
        }
        continue;
      }
      if (old) this.group.removeLayer(old.layer);
      const layer = this.make(item);
      this.drawn.set(key, { layer, look });
      this.group.addLayer(layer);
    }
    return seen;
  }

  /** Removes every layer whose key `seen` lacks. */
  prune(seen: Set<string>): void {
    for (const [key, d] of this.drawn) {
      if (seen.has(key)) continue;
      this.group.removeLayer(d.layer);
      this.drawn.delete(key);
    }
  }

  get size(): number {
    return this.drawn.size;
  }
}

function waypointLayer(w: WaypointPx): L.Layer {
  const at = toLatLng(w.px, w.py);
  const glyph = findEmojiPrefix(w.name);
  const layer = glyph
    ? L.marker(at, {
        icon: L.divIcon({ className: "wp-glyph", html: textSpan(glyph), iconSize: [22, 22], iconAnchor: [11, 11] }),
        keyboard: false,
      })
    : L.circleMarker(at, waypointStyle(w.color));
  return withTooltip(layer, w.name);
}

/** The waypoint group, kept by id: an emoji glyph for names that begin with one, else a circle. */
export class WaypointDrawing {
  private readonly layers: KeyedLayers<WaypointPx>;

  constructor(group: L.LayerGroup) {
    this.layers = new KeyedLayers<WaypointPx>(
      group,
      waypointLayer,
      (w) => JSON.stringify([w.name, w.color]),
      (w) => toLatLng(w.px, w.py),
    );
  }

  draw(waypoints: readonly WaypointPx[]): void {
    this.layers.prune(this.layers.sync(uniqueKeys(waypoints, "wp", (w) => String(w.id))));
  }
}

export interface RoomHandlers {
  /** A right-click on one of the user's own marks or notes. */
  removeOwn(kind: "mark" | "note", id: string): void;
}

/** Where the room's shapes draw: each line and mark is handed to `overlay`, each player's dot
 *  to `onTop`, before it is added. */
export interface RoomShapeRenderers {
  overlay<T extends L.Path>(shape: T): T;
  onTop<T extends L.Path>(shape: T): T;
}

const mapRenderer: RoomShapeRenderers = { overlay: (shape) => shape, onTop: (shape) => shape };

/** The keyed items of one room list drawn last time. */
class LastDrawn<T> {
  private items: readonly T[] = [];
  private byKey = new Map<string, T>();
  /** Keys the next item as the last list's keys went on. */
  private key: (item: T) => [string, T];

  constructor(
    private readonly kind: string,
    private readonly id: (item: T) => string,
  ) {
    this.key = keyer(kind, id);
  }

  /**
   * The items to draw again, keyed as `uniqueKeys` keys them, and whether some drawn before
   * may be gone. With `same`, a list that is the one drawn last time with items after it
   * gives only those (a room state of one mark more costs one mark, not the room); else,
   * with `same`, the items that are not the very item drawn last time under their key, whose
   * keys go to `seen` instead; else all of them, their keys in `seen`.
   */
  changed(items: readonly T[], same: boolean, seen: Set<string>): { draw: [string, T][]; gone: boolean } {
    const before = this.items;
    this.items = items;
    if (same && items.length >= before.length && before.every((item, i) => items[i] === item)) {
      const draw = items.slice(before.length).map(this.key);
      for (const [key, item] of draw) this.byKey.set(key, item);
      return { draw, gone: false };
    }
    const last = this.byKey;
    this.key = keyer(this.kind, this.id);
    const keyed = items.map(this.key);
    this.byKey = new Map(keyed);
    for (const [key] of keyed) seen.add(key);
    return { draw: same ? keyed.filter(([key, item]) => last.get(key) !== item) : keyed, gone: true };
  }
}

/** Draws what changed of one room list; true when some overlay drawn before may be gone, its
 *  group to be pruned to `seen`. */
function syncRoomList<T>(layers: KeyedLayers<T>, drawn: LastDrawn<T>, items: readonly T[], same: boolean, seen: Set<string>): boolean {
  const { draw, gone } = drawn.changed(items, same, seen);
  layers.sync(draw, seen);
  return gone;
}

/**
 * The room groups kept by id: a new room state adds, moves and removes only the lines,
 * marks, notes and players that changed.
 */
export class RoomDrawing {
  private view: RoomView | null = null;
  private context = "";
  private readonly drawnLines = new LastDrawn<RoomLine>("line", (l) => l.id ?? "");
  private readonly drawnMarks = new LastDrawn<RoomMark>("mark", (m) => m.id);
  private readonly drawnNotes = new LastDrawn<RoomNote>("note", (n) => n.id);
  private readonly lines: KeyedLayers<RoomLine>;
  private readonly marks: KeyedLayers<RoomMark>;
  private readonly notes: KeyedLayers<RoomNote>;
  private readonly players: KeyedLayers<RoomPlayer & { px: number; py: number }>;

  constructor(overlays: L.LayerGroup, players: L.LayerGroup, handlers: RoomHandlers, shapes: RoomShapeRenderers = mapRenderer) {
    const view = () => this.view!;
    const ownRemoval = (layer: L.Layer, kind: "mark" | "note", id: string, playerId: string | null) => {
      if (!isOwn(view(), playerId)) return layer;
      return layer.on("contextmenu", (e: L.LeafletEvent) => {
        L.DomEvent.stop(e as L.LeafletMouseEvent);
        handlers.removeOwn(kind, id);
      });
    };
    const at = (p: { px: number; py: number }) => toLatLng(p.px, p.py);
    this.lines = new KeyedLayers<RoomLine>(
      overlays,
      (l) => shapes.overlay(L.polyline(l.points.map(at), roomLineStyle(lineColor(view(), l)))),
      (l) => JSON.stringify([lineColor(view(), l), l.points]),
      () => null,
    );
    this.marks = new KeyedLayers<RoomMark>(
      overlays,
      (m) =>
        ownRemoval(
          withTooltip(shapes.overlay(L.circleMarker(at(m), roomMarkStyle(memberColor(view(), m.playerId)))), markTooltip(m)),
          "mark",
          m.id,
          m.playerId,
        ),
      (m) => JSON.stringify([memberColor(view(), m.playerId), markTooltip(m), m.id, isOwn(view(), m.playerId)]),
      at,
    );
    this.notes = new KeyedLayers<RoomNote>(
      overlays,
      (n) => {
        const layer = L.marker(at(n), {
          icon: L.divIcon({ className: "room-note", html: noteIconContent(memberColor(view(), n.playerId)), iconSize: [24, 24], iconAnchor: [12, 12] }),
          keyboard: false,
        });
        withTooltip(layer, n.text, { direction: "top", className: "room-note-tip" });
        return ownRemoval(layer, "note", n.id, n.playerId);
      },
      (n) => JSON.stringify([memberColor(view(), n.playerId), n.text, n.id, isOwn(view(), n.playerId)]),
      at,
    );
    this.players = new KeyedLayers<RoomPlayer & { px: number; py: number }>(
      players,
      (p) =>
        shapes.onTop(L.circleMarker(at(p), roomPlayerStyle(p.color))).bindTooltip(playerTooltipContent(p.name, p.dinosaur), {
          permanent: true,
          direction: "right",
          offset: [8, 0],
          className: "room-player-tip",
        }),
      (p) => JSON.stringify([p.color, p.name, p.dinosaur]),
      at,
    );
  }

  draw(view: RoomView): void {
    // What the looks of the lines, marks and notes take from the rest of the room: while it
    // stays, an overlay that is the very item drawn last time is left as it is.
    const context = JSON.stringify([view.playerId, view.players.map((p) => [p.id, p.color])]);
    const same = context === this.context;
    this.view = view;
    this.context = context;
    const lines = view.lines.filter((l) => l.points.length >= 2);
    const overlays = new Set<string>();
    const linesGone = syncRoomList(this.lines, this.drawnLines, lines, same, overlays);
    const marksGone = syncRoomList(this.marks, this.drawnMarks, view.marks, same, overlays);
    const notesGone = syncRoomList(this.notes, this.drawnNotes, view.notes, same, overlays);
    if (linesGone) this.lines.prune(overlays);
    if (marksGone) this.marks.prune(overlays);
    if (notesGone) this.notes.prune(overlays);
    this.players.prune(this.players.sync(uniqueKeys(otherPlayers(view), "player", (p) => p.id)));
  }
}

/** The player's marker around the arrow's element. */
export function playerMarker(at: LatLngPair, element: HTMLElement): L.Marker {
  return L.marker(at, {
    icon: L.divIcon({ className: "player-arrow", html: element, iconSize: [28, 28], iconAnchor: [14, 14] }),
    interactive: false,
    keyboard: false,
  });
}

export const LOCATE_PULSE_MS = 2600;

/** The short pulse shown where a place was located. */
export function locatePulse(at: LatLngPair): L.Marker {
  return L.marker(at, {
    icon: L.divIcon({ className: "locate-pulse", html: textSpan("", "locate-pulse-ring"), iconSize: [18, 18], iconAnchor: [9, 9] }),
    interactive: false,
    keyboard: false,
  });
}
