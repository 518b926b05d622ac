// Renderers for layers of thousands of items. Leaflet's own renderers draw every path again
// at the end of each move, so following the player (a pan per sample) would redraw all the
// points, the trail and the room each time. These keep what they drew while the view still
// lies inside it at the same zoom, and draw again only when it does not. Zone labels draw
// on a canvas of their own in one pass, only those in view, without measuring any text.

import L from "leaflet";

/** How much of the view size every renderer draws beyond each edge: enough for the small
 *  pans of following the player, while a zoom step, which draws everything again, pays for
 *  an area only 1.44 times the view's. */
export const RENDER_PADDING = 0.1;

/** Leaflet's renderer members that decide a redraw (not part of its public types). */
interface RendererState {
  _map: L.Map;
  _bounds?: L.Bounds;
  _zoom?: number;
  _keptOrigin?: L.Point;
  _keptSize?: L.Point;
}

/** Whether the renderer's last drawing still covers the map's view unchanged. */
export function coversView(r: RendererState): boolean {
  const map = r._map;
  if (!map || !r._bounds || !r._keptOrigin || !r._keptSize || r._zoom !== map.getZoom()) return false;
  if (!map.getPixelOrigin().equals(r._keptOrigin) || !map.getSize().equals(r._keptSize)) return false;
  const size = map.getSize();
  const view = L.bounds(map.containerPointToLayerPoint([0, 0]), map.containerPointToLayerPoint([size.x, size.y]));
  return r._bounds.contains(view);
}

function keepWhileCovered<T extends typeof L.Renderer>(Base: T): T {
  const base = Base.prototype as unknown as { _update(): void; onAdd(map: L.Map): void };
  return (Base as unknown as { extend(props: object): T }).extend({
    onAdd(this: RendererState, map: L.Map) {
      // A container made anew holds nothing: draw it whole.
      delete this._bounds;
      base.onAdd.call(this, map);
    },
    _update(this: RendererState) {
      if (!(this._map as unknown as { _animatingZoom?: boolean })._animatingZoom && coversView(this)) return;
      base._update.call(this);
      if (!this._bounds) return;
      this._keptOrigin = this._map.getPixelOrigin();
      this._keptSize = this._map.getSize();
    },
  });
}

const KeepingCanvas = keepWhileCovered(L.Canvas);
const KeepingSvg = keepWhileCovered(L.SVG);

/** A canvas renderer that keeps its drawing while the view stays inside it. */
export function keepingCanvas(options: L.RendererOptions = {}): L.Canvas {
  return new KeepingCanvas({ padding: RENDER_PADDING, ...options }) as L.Canvas;
}

/** An SVG renderer that keeps its paths while the view stays inside them. */
export function keepingSvg(options: L.RendererOptions = {}): L.SVG {
  return new KeepingSvg({ padding: RENDER_PADDING, ...options }) as L.SVG;
}

/** The pane of the trails, waypoints and room shapes: over the point layers, which the
 *  overlay pane holds with the images. */
export const SHAPE_PANE = "voShapes";
/** The pane of the zone labels: over the markers, where tooltips lie. */
export const ZONE_LABEL_PANE = "voZoneLabels";

/** Makes the map's pane of that name once, at that stacking level. */
export function ensurePane(map: L.Map, name: string, zIndex: number, interactive = true): HTMLElement {
  const pane = map.getPane(name) ?? map.createPane(name);
  pane.style.zIndex = String(zIndex);
  if (!interactive) pane.style.pointerEvents = "none";
  return pane;
}

// ---------------------------------------------------------------------------------------
// Glyphs drawn on a canvas

interface CanvasPath {
  _renderer: { _ctx?: CanvasRenderingContext2D; _drawing?: boolean };
  _point: L.Point;
  _empty(): boolean;
  options: L.CircleMarkerOptions & { glyph?: string; glyphFont?: string };
}

export type GlyphMarkerOptions = L.CircleMarkerOptions & { glyph: string; glyphFont?: string };

/** A text glyph (an animal's emoji) at a point, drawn by a canvas renderer; its hit area is
 *  a circle of `radius` pixels, so it takes a tooltip like any circle marker. */
export const GlyphMarker = L.CircleMarker.extend({
  _updatePath(this: CanvasPath) {
    const r = this._renderer;
    const ctx = r._ctx;
    if (!ctx || !r._drawing || this._empty()) return;
    ctx.font = this.options.glyphFont ?? "14px sans-serif";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.globalAlpha = 1;
    ctx.fillStyle = "#fff";
    ctx.fillText(this.options.glyph ?? "", this._point.x, this._point.y);
  },
}) as unknown as new (at: L.LatLngExpression, options: GlyphMarkerOptions) => L.CircleMarker;

// ---------------------------------------------------------------------------------------
// Zone labels

export interface CanvasLabel {
  label: string;
  px: number;
  py: number;
}

export interface LabelStyle {
  font: string;
  color: string;
  /** The dark rim that stands for the text shadow, and its width. */
  rim: string;
  rimWidth: number;
}

export interface DrawnLabel {
  label: string;
  x: number;
  y: number;
}

/** How far a label's centre may lie outside the drawn area and still show a part of it. */
export const LABEL_MARGIN_PX = 120;

/** Where a map position lands as a layer point, for a map whose projection is linear (the
 *  map's flat one): `x = round(px * scaleX + offsetX)`, and likewise for y. */
export interface LinearPlacement {
  scaleX: number;
  scaleY: number;
  offsetX: number;
  offsetY: number;
}

/** The map's placement at its current zoom and origin, read from two projected positions. */
export function linearPlacement(map: L.Map): LinearPlacement {
  const origin = map.getPixelOrigin();
  const a = map.project([0, 0]);
  const b = map.project([-1, 1]);
  return { scaleX: b.x - a.x, scaleY: b.y - a.y, offsetX: a.x - origin.x, offsetY: a.y - origin.y };
}

/** The labels whose centre, as a layer point, lies inside `bounds` widened by the margin,
 *  with that point: the only ones a pass draws. Projects each label with plain arithmetic,
 *  as a zoom step passes over every label of the map. */
export function labelsInBounds(labels: readonly CanvasLabel[], place: LinearPlacement, bounds: L.Bounds): DrawnLabel[] {
  const minX = bounds.min!.x - LABEL_MARGIN_PX;
  const maxX = bounds.max!.x + LABEL_MARGIN_PX;
  const minY = bounds.min!.y - LABEL_MARGIN_PX;
  const maxY = bounds.max!.y + LABEL_MARGIN_PX;
  const out: DrawnLabel[] = [];
  for (const l of labels) {
    const x = Math.round(l.px * place.scaleX + place.offsetX);
    if (x < minX || x > maxX) continue;
    const y = Math.round(l.py * place.scaleY + place.offsetY);
    if (y < minY || y > maxY) continue;
    out.push({ label: l.label, x, y });
  }
  return out;
}

interface LabelCanvasState extends RendererState {
  _ctx?: CanvasRenderingContext2D;
  _container?: HTMLCanvasElement;
  _postponeUpdatePaths?: boolean;
  _labels: readonly CanvasLabel[];
  _style: LabelStyle;
  _drawn: DrawnLabel[];
}

const LabelCanvas = (KeepingCanvas as unknown as { extend(props: object): unknown }).extend({
  initialize(this: LabelCanvasState, labels: readonly CanvasLabel[], style: LabelStyle, options: object) {
    (L.Canvas.prototype as unknown as { initialize(o: object): void }).initialize.call(this, options);
    this._labels = labels;
    this._style = style;
    this._drawn = [];
  },
  _initContainer(this: LabelCanvasState) {
    // A canvas that takes no events: the labels are not interactive.
    const canvas = document.createElement("canvas");
    canvas.className = "zone-labels";
    canvas.style.pointerEvents = "none";
    this._container = canvas;
    this._ctx = canvas.getContext("2d") ?? undefined;
  },
  _destroyContainer(this: LabelCanvasState) {
    delete this._ctx;
    this._container?.remove();
    delete this._container;
  },
  // Leaflet draws a renderer's paths when it is added and after every update.
  _draw(this: LabelCanvasState & { _drawLabels(): void }) {
    this._drawLabels();
  },
  _redraw() {},
  _updatePaths(this: LabelCanvasState & { _drawLabels(): void }) {
    if (!this._postponeUpdatePaths) this._drawLabels();
  },
  _drawLabels(this: LabelCanvasState) {
    if (!this._bounds || !this._map) return;
    this._drawn = labelsInBounds(this._labels, linearPlacement(this._map), this._bounds);
    // How many it drew, for whoever looks at the page.
    if (this._container) this._container.dataset.drawn = String(this._drawn.length);
    const ctx = this._ctx;
    if (!ctx) return;
    const s = this._style;
    ctx.font = s.font;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.lineJoin = "round";
    ctx.lineWidth = s.rimWidth;
    ctx.strokeStyle = s.rim;
    ctx.fillStyle = s.color;
    // Every rim first, then every text, so no label's rim covers a neighbour's text.
    for (const d of this._drawn) ctx.strokeText(d.label, d.x, d.y);
    for (const d of this._drawn) ctx.fillText(d.label, d.x, d.y);
  },
});

/** A layer of zone labels on a canvas of its own (class `zone-labels`), each centred on its
 *  position, not interactive; `drawn()` names what its last pass drew. */
export interface ZoneLabelCanvas extends L.Layer {
  drawn(): DrawnLabel[];
}

export function zoneLabelCanvas(labels: readonly CanvasLabel[], style: LabelStyle): ZoneLabelCanvas {
  const Made = LabelCanvas as new (l: readonly CanvasLabel[], s: LabelStyle, o: object) => L.Layer;
  const layer = new Made(labels, style, { pane: ZONE_LABEL_PANE, padding: RENDER_PADDING });
  return Object.assign(layer, { drawn: () => (layer as unknown as LabelCanvasState)._drawn });
}
