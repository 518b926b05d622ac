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

/** What a canvas context was last given: a pass over thousands of shapes of a few styles
 *  sets each only when it changes, as every set of a colour or a font costs the page a parse.
 *  One record of fixed fields, read and written by name: a table looked up by a key that
 *  varies costs a pass over thousands of shapes more than the drawing itself. */
interface PaintState {
  alpha: unknown;
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: unknown;
  lineCap: unknown;
  lineJoin: unknown;
  dash: string | undefined;
  font: unknown;
  textAlign: unknown;
  textBaseline: unknown;
}

const freshPaint = (): PaintState => ({
  alpha: undefined,
  fillStyle: undefined,
  strokeStyle: undefined,
  lineWidth: undefined,
  lineCap: undefined,
  lineJoin: undefined,
  dash: undefined,
  font: undefined,
  textAlign: undefined,
  textBaseline: undefined,
});

interface PaintingCanvas {
  _paint: PaintState;
}

interface PathOptions extends L.PathOptions {
  _dashArray?: number[];
}

/** A path as a canvas renderer holds it, in its drawing order. */
interface DrawnPath {
  options: PathOptions;
  _pxBounds?: L.Bounds;
  _project(): void;
  _update(): void;
  _updatePath(): void;
  /** The shape of a path of the point layers, which the renderer's pass draws itself; absent
   *  or null for any other path, which draws itself. */
  _shape?: "circle" | "polygon" | null;
}

/** A path of the point layers: a circle or a closed polygon. */
interface ShapePath extends DrawnPath {
  _point: L.Point;
  _radius: number;
  _radiusY?: number;
  _parts: L.Point[][];
  _empty?(): boolean;
}

interface DrawOrder {
  layer: DrawnPath;
  next: DrawOrder | null;
}

interface DrawingCanvas extends PaintingCanvas, RendererState {
  _ctx: CanvasRenderingContext2D;
  _drawFirst: DrawOrder | null;
  _drawing: boolean;
  _redrawBounds: L.Bounds | null;
  _redrawRequest: number | null;
  _postponeUpdatePaths?: boolean;
  _redraw(): void;
}

/** Fills and outlines the context's path as Leaflet's canvas does, setting what changed. */
function fillStroke(r: PaintingCanvas, ctx: CanvasRenderingContext2D, o: PathOptions): void {
  const st = r._paint;
  if (o.fill) {
    if (st.alpha !== o.fillOpacity) ctx.globalAlpha = st.alpha = o.fillOpacity as number;
    const fill = o.fillColor || o.color;
    if (st.fillStyle !== fill) ctx.fillStyle = st.fillStyle = fill as string;
    ctx.fill((o.fillRule as CanvasFillRule | undefined) || "evenodd");
  }
  if (o.stroke && o.weight !== 0) {
    const dash = o._dashArray ?? [];
    const dashKey = dash.length === 0 ? "" : dash.join(",");
    if (st.dash !== dashKey) {
      st.dash = dashKey;
      ctx.setLineDash(dash);
    }
    if (st.alpha !== o.opacity) ctx.globalAlpha = st.alpha = o.opacity as number;
    if (st.lineWidth !== o.weight) ctx.lineWidth = st.lineWidth = o.weight as number;
    if (st.strokeStyle !== o.color) ctx.strokeStyle = st.strokeStyle = o.color as string;
    if (st.lineCap !== o.lineCap) ctx.lineCap = st.lineCap = o.lineCap as CanvasLineCap;
    if (st.lineJoin !== o.lineJoin) ctx.lineJoin = st.lineJoin = o.lineJoin as CanvasLineJoin;
    ctx.stroke();
  }
}

/** Draws a circle or polygon of the point layers as Leaflet's canvas draws it, without
 *  going through its renderer's calls for each path. */
function drawShape(r: PaintingCanvas, ctx: CanvasRenderingContext2D, layer: ShapePath): void {
  if (layer._shape === "circle") {
    // An ellipse (a circle on a curved projection) is Leaflet's own to draw.
    if (layer._radiusY !== undefined) return layer._updatePath();
    if (layer._empty?.()) return;
    const p = layer._point;
    ctx.beginPath();
    ctx.arc(p.x, p.y, Math.max(Math.round(layer._radius), 1), 0, Math.PI * 2, false);
  } else {
    const parts = layer._parts;
    if (parts.length === 0) return;
    ctx.beginPath();
    for (const part of parts) {
      for (let j = 0; j < part.length; j++) {
        const p = part[j]!;
        if (j) ctx.lineTo(p.x, p.y);
        else ctx.moveTo(p.x, p.y);
      }
      ctx.closePath();
    }
  }
  fillStroke(r, ctx, layer.options);
}

const KeepingCanvas = (keepWhileCovered(L.Canvas) as unknown as { extend(props: object): typeof L.Canvas }).extend({
  // The paths are walked in their drawing order rather than by Leaflet's table of them:
  // walking a table of thousands of keys is slower than the work done on each.
  _onZoomEnd(this: DrawingCanvas) {
    for (let o = this._drawFirst; o; o = o.next) o.layer._project();
  },
  _updatePaths(this: DrawingCanvas) {
    if (this._postponeUpdatePaths) return;
    // This pass draws everything: a redraw asked for a frame later would only repeat it, or
    // run once the renderer is gone.
    if (this._redrawRequest !== null) L.Util.cancelAnimFrame(this._redrawRequest);
    this._redrawRequest = null;
    this._redrawBounds = null;
    // A circle marker's update only draws it, which the pass below does.
    for (let o = this._drawFirst; o; o = o.next) if (!(o.layer instanceof L.CircleMarker)) o.layer._update();
    this._redraw();
  },
  // Leaflet's pass, with the point layers' circles and polygons drawn by the pass itself.
  _draw(this: DrawingCanvas) {
    // The pass saves and restores the context around itself: it begins from scratch.
    this._paint = freshPaint();
    const ctx = this._ctx;
    const bounds = this._redrawBounds;
    ctx.save();
    if (bounds) {
      const size = bounds.getSize();
      ctx.beginPath();
      ctx.rect(bounds.min!.x, bounds.min!.y, size.x, size.y);
      ctx.clip();
    }
    this._drawing = true;
    for (let order = this._drawFirst; order; order = order.next) {
      const layer = order.layer;
      if (bounds && !(layer._pxBounds && layer._pxBounds.intersects(bounds))) continue;
      if (layer._shape) drawShape(this, ctx, layer as ShapePath);
      else layer._updatePath();
    }
    this._drawing = false;
    ctx.restore();
  },
  _fillStroke(this: PaintingCanvas, ctx: CanvasRenderingContext2D, layer: { options: PathOptions }) {
    fillStroke(this, ctx, layer.options);
  },
});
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
  _renderer: PaintingCanvas & { _ctx?: CanvasRenderingContext2D; _drawing?: boolean };
  _point: L.Point;
  _empty(): boolean;
  options: L.CircleMarkerOptions & { glyph?: string; glyphFont?: string };
}

export type GlyphMarkerOptions = L.CircleMarkerOptions & { glyph: string; glyphFont?: string };

/** The placement of the map's current zoom and origin, made again only when they change:
 *  a zoom step projects thousands of points in one pass. */
const placements = new WeakMap<L.Map, { zoom: number; origin: L.Point; place: LinearPlacement }>();

function currentPlacement(map: L.Map): LinearPlacement {
  const zoom = map.getZoom();
  const origin = map.getPixelOrigin();
  let kept = placements.get(map);
  if (!kept || kept.zoom !== zoom || !kept.origin.equals(origin)) {
    kept = { zoom, origin, place: linearPlacement(map) };
    placements.set(map, kept);
  }
  return kept.place;
}

interface ProjectedMarker {
  _map: L.Map;
  _latlng: L.LatLng;
  _point: L.Point;
  _radius: number;
  _pxBounds: L.Bounds;
  _clickTolerance(): number;
}

/** Sets a circle's centre to (x, y) and its bounds to `r` about it, in the point and bounds
 *  it has, which Leaflet reads afresh each time: a zoom step places thousands of circles,
 *  and new objects for each cost the page a collection of them after. */
function placeCircle(m: { _point?: L.Point; _pxBounds?: L.Bounds }, x: number, y: number, r: number): void {
  const p = m._point;
  if (p) {
    p.x = x;
    p.y = y;
  } else m._point = L.point(x, y);
  const b = m._pxBounds;
  if (b?.min && b.max) {
    b.min.x = x - r;
    b.min.y = y - r;
    b.max.x = x + r;
    b.max.y = y + r;
  } else m._pxBounds = L.bounds([x - r, y - r], [x + r, y + r]);
}

const circleMarkerProject = (L.CircleMarker.prototype as unknown as { _project(): void })._project;

/** A circle marker of the point layers, projected by plain arithmetic on the map's flat
 *  projection, where the map places it. */
export const PointMarker = L.CircleMarker.extend({
  _shape: "circle",
  _project(this: ProjectedMarker) {
    if (this._map.options.crs !== L.CRS.Simple) return circleMarkerProject.call(this);
    const p = currentPlacement(this._map);
    const x = placeX(p, this._latlng.lng);
    const y = placeY(p, -this._latlng.lat);
    placeCircle(this, x, y, this._radius + this._clickTolerance());
  },
}) as unknown as new (at: L.LatLngExpression, options: L.CircleMarkerOptions) => L.CircleMarker;

interface ProjectedArea {
  _map: L.Map;
  _renderer: { _bounds: L.Bounds };
  _latlngs: L.LatLng[] | L.LatLng[][];
  _bounds: L.LatLngBounds;
  _rings: L.Point[][];
  _parts: L.Point[][];
  _rawPxBounds?: L.Bounds;
  _pxBounds?: L.Bounds;
  options: L.PolylineOptions;
  _updateBounds(): void;
}

const polygonPrototype = L.Polygon.prototype as unknown as { _project(): void; _clipPoints(): void };

/** Where `latlngs` (nested as Leaflet holds them) land as layer points, rounded as the map
 *  rounds them, pushed as rings onto `rings`; `box` (least x and y, most x and y) grows to
 *  hold them. */
function placeRings(latlngs: L.LatLng[] | L.LatLng[][], p: LinearPlacement, rings: L.Point[][], box: number[]): void {
  if (latlngs.length === 0 || !(latlngs[0] instanceof L.LatLng)) {
    for (const inner of latlngs as L.LatLng[][]) placeRings(inner, p, rings, box);
    return;
  }
  const ring: L.Point[] = [];
  for (const ll of latlngs as L.LatLng[]) {
    const x = placeX(p, ll.lng);
    const y = placeY(p, -ll.lat);
    ring.push(L.point(x, y));
    if (x < box[0]!) box[0] = x;
    if (y < box[1]!) box[1] = y;
    if (x > box[2]!) box[2] = x;
    if (y > box[3]!) box[3] = y;
  }
  rings.push(ring);
}

/** A polygon of the point layers (an area), projected by plain arithmetic on the map's flat
 *  projection where the map places it; one that lies wholly in the drawn area is not clipped,
 *  which would give back its own points. */
export const AreaPolygon = L.Polygon.extend({
  _shape: "polygon",
  _project(this: ProjectedArea) {
    if (this._map.options.crs !== L.CRS.Simple) return polygonPrototype._project.call(this);
    this._rings = [];
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    placeRings(this._latlngs, currentPlacement(this._map), this._rings, box);
    if (this._bounds.isValid() && box[0]! <= box[2]!) {
      this._rawPxBounds = L.bounds([box[0]!, box[1]!], [box[2]!, box[3]!]);
      this._updateBounds();
    }
  },
  _clipPoints(this: ProjectedArea) {
    const raw = this._rawPxBounds;
    const b = this._renderer._bounds;
    const w = this.options.weight ?? 0;
    const inside =
      raw && raw.min!.x >= b.min!.x - w && raw.min!.y >= b.min!.y - w && raw.max!.x <= b.max!.x + w && raw.max!.y <= b.max!.y + w;
    if (!inside || this.options.noClip) return polygonPrototype._clipPoints.call(this);
    this._parts = this._rings.filter((ring) => ring.length > 0);
  },
}) as unknown as new (latlngs: L.LatLngExpression[] | L.LatLngExpression[][], options: L.PolylineOptions) => L.Polygon;

interface ProjectedCircle {
  _map: L.Map;
  _latlng: L.LatLng;
  _mRadius: number;
  _point: L.Point;
  _radius: number;
  _pxBounds?: L.Bounds;
  _clickTolerance(): number;
}

const circlePrototype = L.Circle.prototype as unknown as { _project(): void };

/** A circle of the point layers (an area of a radius in map pixels), projected by plain
 *  arithmetic on the map's flat projection where the map places it. */
export const AreaCircle = L.Circle.extend({
  _shape: "circle",
  _project(this: ProjectedCircle) {
    if (this._map.options.crs !== L.CRS.Simple) return circlePrototype._project.call(this);
    const p = currentPlacement(this._map);
    const x = placeX(p, this._latlng.lng);
    const y = placeY(p, -this._latlng.lat);
    this._radius = x - placeX(p, this._latlng.lng - this._mRadius);
    placeCircle(this, x, y, this._radius + this._clickTolerance());
  },
}) as unknown as new (at: L.LatLngExpression, options: L.CircleOptions) => L.Circle;

/** A text glyph (an animal's emoji) at a point, drawn by a canvas renderer; its hit area is
 *  a circle of `radius` pixels, so it takes a tooltip like any circle marker. */
export const GlyphMarker = (PointMarker as unknown as typeof L.CircleMarker).extend({
  // Drawn as its glyph, not as the renderer draws circles.
  _shape: null,
  _updatePath(this: CanvasPath) {
    const r = this._renderer;
    const ctx = r._ctx;
    if (!ctx || !r._drawing || this._empty()) return;
    // Leaflet's own canvas keeps no record of what it set: set it all.
    const st = r._paint ?? freshPaint();
    const font = this.options.glyphFont ?? "14px sans-serif";
    if (st.font !== font) ctx.font = st.font = font;
    if (st.textAlign !== "center") ctx.textAlign = st.textAlign = "center";
    if (st.textBaseline !== "middle") ctx.textBaseline = st.textBaseline = "middle";
    if (st.alpha !== 1) ctx.globalAlpha = st.alpha = 1;
    if (st.fillStyle !== "#fff") ctx.fillStyle = st.fillStyle = "#fff";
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
  /** The dark rim that stands for the text shadow, and its width (none at 0). */
  rim: string;
  rimWidth: number;
  /** Where the text lies on its point: centred on it unless told otherwise. */
  textAlign?: CanvasTextAlign;
  textBaseline?: CanvasTextBaseline;
  /** How far the text is drawn from its point, in pixels. */
  offsetX?: number;
  offsetY?: number;
  /** A CSS length, "0px" unless told otherwise. */
  letterSpacing?: string;
  /** Shadows under the text, drawn as soft rims (`shadowRings`) close to a CSS text-shadow. */
  shadows?: readonly LabelShadow[];
}

export interface LabelShadow {
  color: string;
  blur: number;
  x: number;
  y: number;
}

export interface DrawnLabel {
  label: string;
  x: number;
  y: number;
}

/** How far a label's centre may lie outside the drawn area and still show a part of it. */
export const LABEL_MARGIN_PX = 120;

/** Where a map position lands as a layer point, for a map whose projection is linear (the
 *  map's flat one): `x = round(px * scaleX + offsetX) - originX`, and likewise for y, in
 *  the order the map itself reckons, so that a position half a pixel off lands where the
 *  map puts it. */
export interface LinearPlacement {
  scaleX: number;
  scaleY: number;
  offsetX: number;
  offsetY: number;
  originX: number;
  originY: number;
}

/** The map's placement at its current zoom and origin, read from two projected positions. */
export function linearPlacement(map: L.Map): LinearPlacement {
  const origin = map.getPixelOrigin();
  const a = map.project([0, 0]);
  const b = map.project([-1, 1]);
  return { scaleX: b.x - a.x, scaleY: b.y - a.y, offsetX: a.x, offsetY: a.y, originX: origin.x, originY: origin.y };
}

/** Where a position's x and y land as a layer point. */
export const placeX = (p: LinearPlacement, px: number): number => Math.round(px * p.scaleX + p.offsetX) - p.originX;
export const placeY = (p: LinearPlacement, py: number): number => Math.round(py * p.scaleY + p.offsetY) - p.originY;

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
    const x = placeX(place, l.px);
    if (x < minX || x > maxX) continue;
    const y = placeY(place, l.py);
    if (y < minY || y > maxY) continue;
    out.push({ label: l.label, x, y });
  }
  return out;
}

/** What a label set is drawn for, and the class the label canvas carries while it shows one:
 *  a zone layer's labels, or a layer's text labels (region and landmark names). */
export type LabelKind = "zone-labels" | "map-labels";

/** One layer's labels on the map's label canvas. */
interface LabelSet {
  kind: LabelKind;
  order: number;
  labels: readonly CanvasLabel[];
  style: LabelStyle;
  drawn: DrawnLabel[];
}

interface LabelCanvasState extends RendererState {
  _ctx?: CanvasRenderingContext2D;
  _container?: HTMLCanvasElement;
  _postponeUpdatePaths?: boolean;
  _sets: LabelSet[];
}

type LabelCanvasLayer = L.Layer & LabelCanvasState & { _drawLabels(): void; _clearAndDraw(): void };

// Every zone layer's labels share one canvas: each canvas more costs the page a full-size
// buffer to clear, fill and hand over at every redraw and every frame of a zoom.
const LabelCanvas = (KeepingCanvas as unknown as { extend(props: object): unknown }).extend({
  initialize(this: LabelCanvasState, options: object) {
    (L.Canvas.prototype as unknown as { initialize(o: object): void }).initialize.call(this, options);
    this._sets = [];
  },
  _initContainer(this: LabelCanvasState) {
    // A canvas that takes no events: the labels are not interactive.
    const canvas = document.createElement("canvas");
    canvas.style.pointerEvents = "none";
    this._container = canvas;
    markKinds(this);
    this._ctx = canvas.getContext("2d") ?? undefined;
  },
  _destroyContainer(this: LabelCanvasState) {
    delete this._ctx;
    this._container?.remove();
    delete this._container;
  },
  // Leaflet draws a renderer's paths when it is added and after every update.
  _draw(this: LabelCanvasLayer) {
    this._drawLabels();
  },
  _redraw() {},
  _updatePaths(this: LabelCanvasLayer) {
    if (!this._postponeUpdatePaths) this._drawLabels();
  },
  /** Draws again over what it drew, after a set came or went. */
  _clearAndDraw(this: LabelCanvasLayer) {
    const b = this._bounds;
    // In a zoom's animation the map already stands at its end: the update after it draws.
    if (!b || !this._ctx || (this._map as unknown as { _animatingZoom?: boolean })._animatingZoom) return;
    const size = b.getSize();
    this._ctx.clearRect(b.min!.x, b.min!.y, size.x, size.y);
    this._drawLabels();
  },
  _drawLabels(this: LabelCanvasState) {
    if (!this._bounds || !this._map) return;
    const place = linearPlacement(this._map);
    const count: Record<LabelKind, number> = { "zone-labels": 0, "map-labels": 0 };
    for (const set of this._sets) {
      set.drawn = labelsInBounds(set.labels, place, this._bounds);
      count[set.kind] += set.drawn.length;
    }
    // How many it drew of each kind, for whoever looks at the page.
    if (this._container) {
      this._container.dataset.drawn = String(count["zone-labels"]);
      this._container.dataset.textLabels = String(count["map-labels"]);
    }
    const ctx = this._ctx;
    if (!ctx) return;
    ctx.lineJoin = "round";
    for (const set of this._sets) {
      const s = set.style;
      const dx = s.offsetX ?? 0;
      const dy = s.offsetY ?? 0;
      ctx.font = s.font;
      ctx.textAlign = s.textAlign ?? "center";
      ctx.textBaseline = s.textBaseline ?? "middle";
      (ctx as { letterSpacing?: string }).letterSpacing = s.letterSpacing ?? "0px";
      ctx.lineWidth = s.rimWidth;
      ctx.strokeStyle = s.rim;
      // Every rim or shadow of a layer first, then every text, so none covers a neighbour's
      // text; a later layer lies over an earlier one.
      if (s.rimWidth > 0) for (const d of set.drawn) ctx.strokeText(d.label, d.x + dx, d.y + dy);
      for (const sh of s.shadows ?? []) {
        ctx.strokeStyle = sh.color;
        for (const ring of shadowRings(sh.blur)) {
          ctx.globalAlpha = ring.alpha;
          ctx.lineWidth = ring.width;
          for (const d of set.drawn) ctx.strokeText(d.label, d.x + dx + sh.x, d.y + dy + sh.y);
        }
        ctx.globalAlpha = 1;
      }
      ctx.fillStyle = s.color;
      for (const d of set.drawn) ctx.fillText(d.label, d.x + dx, d.y + dy);
    }
  },
});

/** A blurred text shadow as soft rims about the text, the wider the fainter, close to the
 *  look of CSS's blur: the canvas's own shadow blurs each text in a buffer of its own,
 *  which made the GTK shell's map slower to draw and to zoom. */
export function shadowRings(blur: number): { width: number; alpha: number }[] {
  if (blur <= 0) return [{ width: 1, alpha: 0.6 }];
  return [
    { width: 2 * blur, alpha: 0.08 },
    { width: blur, alpha: 0.18 },
  ];
}

/** The canvas carries the class of each kind of label it shows. */
function markKinds(canvas: LabelCanvasState): void {
  const el = canvas._container;
  if (!el) return;
  for (const kind of ["map-labels", "zone-labels"] as const) el.classList.toggle(kind, canvas._sets.some((s) => s.kind === kind));
}

const labelCanvases = new WeakMap<L.Map, LabelCanvasLayer>();
let labelSetCount = 0;

/** A layer of zone labels, drawn on the map's one label canvas (class `zone-labels`), each
 *  centred on its position, not interactive; `drawn()` names what its last pass drew (a
 *  layer of text labels is one too). */
export interface ZoneLabelCanvas extends L.Layer {
  drawn(): DrawnLabel[];
  /** The look its labels are drawn in. */
  style(): LabelStyle;
}

interface LabelLayerState {
  _set: LabelSet;
  /** Reads the set's style from the map's page when the layer is first shown. */
  _styleOf?: (map: L.Map) => LabelStyle;
}

// Text labels lie under every zone label; within a kind the layers keep the order they
// were made in.
const kindRank = (s: LabelSet) => (s.kind === "map-labels" ? 0 : 1);

const ZoneLabels = L.Layer.extend({
  initialize(this: LabelLayerState, set: LabelSet, styleOf?: (map: L.Map) => LabelStyle) {
    this._set = set;
    if (styleOf) this._styleOf = styleOf;
  },
  onAdd(this: LabelLayerState, map: L.Map) {
    if (this._styleOf) {
      this._set.style = this._styleOf(map);
      delete this._styleOf;
    }
    let canvas = labelCanvases.get(map);
    const sets = canvas?._sets ?? [];
    sets.push(this._set);
    // The layers keep the order they were made in, whichever is shown first.
    sets.sort((a, b) => kindRank(a) - kindRank(b) || a.order - b.order);
    if (!canvas) {
      const Made = LabelCanvas as new (o: object) => LabelCanvasLayer;
      canvas = new Made({ pane: ZONE_LABEL_PANE, padding: RENDER_PADDING });
      canvas._sets = sets;
      labelCanvases.set(map, canvas);
      canvas.addTo(map);
    } else {
      markKinds(canvas);
      canvas._clearAndDraw();
    }
  },
  onRemove(this: LabelLayerState, map: L.Map) {
    const canvas = labelCanvases.get(map);
    if (!canvas) return;
    canvas._sets = canvas._sets.filter((s) => s !== this._set);
    this._set.drawn = [];
    if (canvas._sets.length > 0) {
      markKinds(canvas);
      canvas._clearAndDraw();
      return;
    }
    canvas.remove();
    labelCanvases.delete(map);
  },
});

function labelLayer(kind: LabelKind, labels: readonly CanvasLabel[], style: LabelStyle, styleOf?: (map: L.Map) => LabelStyle): ZoneLabelCanvas {
  const set: LabelSet = { kind, order: labelSetCount++, labels, style, drawn: [] };
  const layer = new (ZoneLabels as unknown as new (s: LabelSet, f?: (map: L.Map) => LabelStyle) => L.Layer)(set, styleOf);
  return Object.assign(layer, { drawn: () => set.drawn, style: () => set.style });
}

export function zoneLabelCanvas(labels: readonly CanvasLabel[], style: LabelStyle): ZoneLabelCanvas {
  return labelLayer("zone-labels", labels, style);
}

// ---------------------------------------------------------------------------------------
// Text labels

/** The classes of a layer's text labels: `.map-label` and `.map-label--KEY` give their look. */
const textLabelClasses = (key: string): string => `map-label map-label--${key}`;

/** A CSS line height in pixels: "normal" as most fonts lay it out. */
function lineHeightPx(value: string | undefined, fontSize: number): number {
  if (value?.endsWith("px")) return parseFloat(value) || 1.2 * fontSize;
  const factor = parseFloat(value ?? "");
  return (Number.isFinite(factor) && factor > 0 ? factor : 1.2) * fontSize;
}

/** The parts of a CSS list split at its commas, leaving those inside brackets. */
function topLevelParts(value: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === "," && depth === 0) {
      parts.push(value.slice(from, i));
      from = i + 1;
    }
  }
  parts.push(value.slice(from));
  return parts.map((p) => p.trim()).filter((p) => p !== "");
}

const COLOR_TOKEN = /(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\([^)]*\)|#[0-9a-f]{3,8}\b|\b[a-z]+\b/i;

/** The shadows of a computed `text-shadow` ("none" or "COLOR X Y BLUR, …"); a shadow
 *  without a colour takes the text's. */
export function textShadows(value: string, textColor: string): LabelShadow[] {
  if (!value || value === "none") return [];
  const out: LabelShadow[] = [];
  for (const part of topLevelParts(value)) {
    const color = COLOR_TOKEN.exec(part)?.[0];
    const lengths = part.replace(COLOR_TOKEN, " ").match(/-?[\d.]+/g)?.map(Number) ?? [];
    if (lengths.length < 2) continue;
    out.push({ color: color ?? textColor, x: lengths[0]!, y: lengths[1]!, blur: lengths[2] ?? 0 });
  }
  return out;
}

/** The look of text labels drawn on the canvas, from the computed style of an element of
 *  their classes: its font, colour, letter spacing and text shadow, the text's box put with
 *  its top left corner on the label's point (as a marker without a size puts it) and the
 *  text in the middle of its line. */
export function textLabelStyle(cs: CSSStyleDeclaration): LabelStyle {
  const size = parseFloat(cs.fontSize) || 11;
  const color = cs.color || "#fff";
  const spacing = cs.letterSpacing;
  return {
    font: `${cs.fontStyle || "normal"} ${cs.fontWeight || "400"} ${size}px ${cs.fontFamily || "sans-serif"}`,
    color,
    rim: "transparent",
    rimWidth: 0,
    textAlign: "left",
    textBaseline: "middle",
    offsetX: 0,
    offsetY: lineHeightPx(cs.lineHeight, size) / 2,
    letterSpacing: spacing && spacing !== "normal" ? spacing : "0px",
    shadows: textShadows(cs.textShadow, color),
  };
}

/** The style of a hidden element of those classes among the map's markers, so that it takes
 *  the map's type as a marker would: the page's CSS stays the one place of their look. */
function probedTextLabelStyle(map: L.Map, classes: string): LabelStyle {
  const probe = document.createElement("div");
  probe.className = `leaflet-marker-icon ${classes}`;
  probe.style.visibility = "hidden";
  map.getPane("markerPane")!.appendChild(probe);
  const style = textLabelStyle(getComputedStyle(probe));
  probe.remove();
  return style;
}

/** A layer's text labels (class `map-label map-label--KEY`), drawn under the zone labels
 *  on the map's label canvas, which carries the class `map-labels` while it shows any and
 *  counts them in `data-text-labels`; not interactive. */
export function textLabelCanvas(labels: readonly CanvasLabel[], key: string): ZoneLabelCanvas {
  const classes = textLabelClasses(key);
  return labelLayer("map-labels", labels, textLabelStyle({} as CSSStyleDeclaration), (map) => probedTextLabelStyle(map, classes));
}

// ---------------------------------------------------------------------------------------
// Trail panes

/** The panes of the trails, over the point layers and under the shapes' pane: the trails'
 *  polylines that no longer change, and over them the one that grows with every node, apart
 *  so that a new node repaints only that one. */
export const TRAIL_PANE = "voTrail";
export const OPEN_TRAIL_PANE = "voOpenTrail";
