// Renderers for layers of thousands of items. Leaflet's own renderers draw every path again
// at the end of each move, so following the player (a pan per sample) would redraw all the
// points, the trail and the room each time. These keep what they drew while the view still
// lies inside it at the same zoom, and draw again only when it does not. Zone labels draw
// on a canvas of their own in one pass, only those in view, without measuring any text.

import L from "leaflet";
import {
  drawLabelSets,
  drawShapes,
  emptyShapes,
  fillStroke,
  freshPaint,
  labelsInBounds,
  pathPaint,
  pushCircle,
  pushGlyph,
  pushUnitArea,
  pushUnitDot,
  placeX,
  placeY,
  pushPath,
  type CanvasLabel,
  type DrawAnswer,
  type DrawnLabel,
  type DrawRequest,
  type DrawTarget,
  type GlyphPaint,
  type LabelSetRecord,
  type LabelShadow,
  type LabelStyle,
  type LinearPlacement,
  type PaintState,
  type PathPaint,
  type PlainBounds,
  type ShapeList,
  UNIT_AREA_CIRCLE,
  UNIT_GLYPH,
  UNIT_POINT,
} from "./canvas_draw";
import { documentFontFaces, isFontsLoadedMessage, type FontsLoadedMessage, type FontsMessage } from "./worker_fonts";

export {
  LABEL_MARGIN_PX,
  labelsInBounds,
  placeX,
  placeY,
  shadowRings,
  type CanvasLabel,
  type DrawnLabel,
  type LabelShadow,
  type LabelStyle,
  type LinearPlacement,
} from "./canvas_draw";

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

interface PaintingCanvas {
  _paint: PaintState;
}

interface PathOptions extends L.PathOptions {
  _dashArray?: number[];
  glyph?: string;
  glyphFont?: string;
}

/** A path as a canvas renderer holds it, in its drawing order. */
interface DrawnPath {
  options: PathOptions;
  _pxBounds?: L.Bounds;
  _project(): void;
  _update(): void;
  _updatePath(): void;
  /** The shape of a path of the point layers, which the renderer's pass draws itself; absent
   *  or null for any other path, drawn as Leaflet draws its kind. */
  _shape?: "circle" | "polygon" | "glyph" | null;
  /** The index of its paint (or glyph) in the renderer's table, until it is restyled. */
  _drawPaint?: number;
  _point?: L.Point;
  _radius?: number;
  _radiusY?: number;
  _parts?: L.Point[][];
  _empty?(): boolean;
  _latlng?: L.LatLng;
  _latlngs?: L.LatLng[] | L.LatLng[][];
  /** An area circle's radius in map units. */
  _mRadius?: number;
  _clickTolerance(): number;
  _clipPoints?(): void;
  _simplifyPoints?(): void;
}

interface DrawOrder {
  layer: DrawnPath;
  next: DrawOrder | null;
}

/** A request sent and not yet shown: where its drawing lies, at which zoom and origin. */
interface SentPass {
  min: L.Point;
  size: L.Point;
  ratio: number;
  origin: L.Point;
  zoom: number;
  batch: PassBatch;
}

/** The passes the page's canvases send in one task, shown together once all are answered:
 *  the points and the labels of a zoom step change in one frame, which the page pays for
 *  once. A batch still waiting for a pass a while after its first answer shows what it has. */
interface PassBatch {
  waiting: number;
  shows: (() => void)[];
  shown: boolean;
  timer?: ReturnType<typeof setTimeout>;
}

export const BATCH_WAIT_MS = 1000;

let sendingBatch: PassBatch | null = null;

function joinBatch(): PassBatch {
  let batch = sendingBatch;
  if (!batch) {
    const made: PassBatch = { waiting: 0, shows: [], shown: false };
    batch = sendingBatch = made;
    // The sends of one task run together, before this.
    queueMicrotask(() => {
      if (sendingBatch === made) sendingBatch = null;
    });
  }
  batch.waiting++;
  return batch;
}

function showBatch(batch: PassBatch): void {
  clearTimeout(batch.timer);
  batch.shown = true;
  for (const show of batch.shows.splice(0)) show();
}

/** One pass of the batch answered, with what shows it, or given up (no `show`). */
function settlePass(batch: PassBatch, show?: () => void): void {
  if (batch.shown) return show?.();
  if (show) batch.shows.push(show);
  if (--batch.waiting <= 0) return showBatch(batch);
  if (batch.shows.length > 0) batch.timer ??= setTimeout(() => showBatch(batch), BATCH_WAIT_MS);
}

/** A canvas whose passes a worker may draw. */
interface OffThreadState extends RendererState {
  _ctx?: CanvasRenderingContext2D;
  _container?: HTMLCanvasElement;
  _center?: L.LatLng;
  _worker: Worker | null;
  _sent: number;
  _sentPasses: Map<number, SentPass>;
  _shown: SentPass | null;
  /** An answer that came during a zoom's animation, shown when it ends. */
  _held: { pass: SentPass; bitmap: ImageBitmap | null } | null;
  _sendQueued: boolean;
  _origin?: L.Point;
  /** While a worker draws: what shows its drawings on the canvas in the pane, and the page's
   *  own canvas it stands in for, kept for the page to draw on if the worker fails. */
  _bitmaps?: ImageBitmapRenderingContext | null;
  _pageCanvas?: HTMLCanvasElement | null;
  options: L.RendererOptions & { drawWorker?: () => Worker | null };
  _request(target: DrawTarget): { request: DrawRequest; transfer: Transferable[] } | null;
  _queueSend(): void;
  _notePending(): void;
  _fallBack(): void;
  _answer(a: DrawAnswer): void;
  _take(pass: SentPass, bitmap: ImageBitmap | null): void;
  _show(pass: SentPass, bitmap: ImageBitmap | null): void;
  _place(origin: L.Point, zoom: number): void;
  fire(type: string): void;
}

interface DrawingCanvas extends PaintingCanvas, OffThreadState {
  _drawFirst: DrawOrder | null;
  _drawing: boolean;
  _redrawBounds: L.Bounds | null;
  _redrawRequest: number | null;
  _postponeUpdatePaths?: boolean;
  _redraw(): void;
  _paints: PathPaint[];
  _glyphs: GlyphPaint[];
  _paintIds: Map<string, number>;
  _paintsSent: number;
  _glyphsSent: number;
  _listSize: number;
  _list: ShapeList;
  /** The worker the paints and glyphs sent so far went to. */
  _paintsFor: Worker | null;
  /** The worker that holds the shapes in map units, and whether they changed since. */
  _unitsFor: Worker | null;
  _unitsChanged: boolean;
  /** Whether the paths' own projection and clipping lag behind the view: a worker places
   *  the shapes for its passes, and hit testing projects them only when it needs them. */
  _stale: boolean;
  /** Counts the views the paths lagged behind: a path placed for a hit test in this one
   *  holds its number. */
  _staleView: number;
  _ensureProjected(): void;
}

/** The paths lag behind the view from now on. */
function markStale(r: DrawingCanvas): void {
  r._stale = true;
  r._staleView = (r._staleView ?? 0) + 1;
}

/** A worker that draws a canvas's passes off the page's thread, or null where the page can
 *  have none: no module workers, no offscreen canvases or no image bitmaps to hand back.
 *  Its file is one of the page's own, as the page's rules for scripts ask. It is handed the
 *  page's fonts before its first pass, and says if they come in only after it. */
function newDrawWorker(): Worker | null {
  if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined" || typeof createImageBitmap === "undefined") return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL("./canvas_worker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
  try {
    worker.postMessage({ fonts: documentFontFaces() } satisfies FontsMessage);
  } catch {
    // Without the page's fonts the worker draws labels in a fallback face; it still draws.
  }
  return worker;
}

const spareWorkers: Worker[] = [];

/** Starts draw workers for `count` canvases to come: started while the page waits for its
 *  points, they have the page's fonts in by their first pass. */
export function prestartDrawWorkers(count: number): void {
  while (spareWorkers.length < count) {
    const worker = newDrawWorker();
    if (!worker) return;
    // One that fails before a canvas takes it is not handed out.
    worker.onerror = worker.onmessageerror = (e: Event) => {
      e.preventDefault();
      worker.terminate();
      const i = spareWorkers.indexOf(worker);
      if (i >= 0) spareWorkers.splice(i, 1);
    };
    spareWorkers.push(worker);
  }
}

/** A draw worker for a canvas: one started ahead, or a new one. */
export function startDrawWorker(): Worker | null {
  return spareWorkers.shift() ?? newDrawWorker();
}

interface AnimatingMap {
  _animatingZoom?: boolean;
  _getNewPixelOrigin(center: L.LatLng, zoom: number): L.Point;
}

const animating = (map: L.Map): boolean => !!(map as unknown as AnimatingMap)._animatingZoom;

const canvasPrototype = L.Canvas.prototype as unknown as {
  _update(): void;
  _updateTransform(center: L.LatLng, zoom: number): void;
  _destroyContainer(): void;
  _initContainer(): void;
  _redraw(): void;
  _draw(): void;
};
const rendererUpdate = (L.Renderer.prototype as unknown as { _update(): void })._update;

/** Leaflet's handlers of a canvas renderer's pointer events, by the events they take. */
const CANVAS_EVENTS = [
  ["mousemove", "_onMouseMove"],
  ["click dblclick mousedown mouseup contextmenu", "_onClick"],
  ["mouseout", "_handleMouseOut"],
] as const;

type EventCanvas = HTMLCanvasElement & { _leaflet_disable_events?: boolean };

/** Puts `next` in the place of the renderer's canvas, with its classes, style, data and the
 *  pointer events Leaflet gave it. */
function swapCanvas(r: OffThreadState, next: EventCanvas): void {
  const prev = r._container as EventCanvas | undefined;
  if (!prev) return;
  next.className = prev.className;
  next.style.cssText = prev.style.cssText;
  for (const [k, v] of Object.entries(prev.dataset)) if (v !== undefined) next.dataset[k] = v;
  const pos = (prev as unknown as { _leaflet_pos?: L.Point })._leaflet_pos;
  if (pos) (next as unknown as { _leaflet_pos?: L.Point })._leaflet_pos = pos;
  if (prev._leaflet_disable_events) {
    const handlers = r as unknown as Record<string, L.DomEvent.EventHandlerFn>;
    for (const [types, name] of CANVAS_EVENTS) {
      L.DomEvent.off(prev, types, handlers[name]!, r);
      L.DomEvent.on(next, types, handlers[name]!, r);
    }
    next._leaflet_disable_events = true;
  }
  prev.replaceWith(next);
  r._container = next;
}

/** While a worker draws, the canvas in the pane shows its drawings as they come, a bitmap
 *  taken as it is: a canvas drawn on by the page is handed over whole to the compositor at
 *  every frame of the map, whatever changed, which cost each frame about 2 ms a canvas. */
function showBitmapsOn(r: OffThreadState): void {
  if (!r._container || r._bitmaps) return;
  const shown = document.createElement("canvas");
  const bitmaps = shown.getContext("bitmaprenderer");
  if (!bitmaps || typeof bitmaps.transferFromImageBitmap !== "function") return;
  r._pageCanvas = r._container;
  swapCanvas(r, shown);
  r._bitmaps = bitmaps;
}

/** The page's own canvas back in the pane, for the page to draw on. */
function drawOnPageCanvas(r: OffThreadState): void {
  const page = r._pageCanvas;
  r._bitmaps = null;
  r._pageCanvas = null;
  if (page && r._container && r._container !== page) swapCanvas(r, page);
}

// A canvas whose passes a worker draws on an offscreen canvas: the page only projects what
// hit testing needs and posts the shapes. The canvas keeps its drawing where it lies until
// the worker's drawing of the new place comes back; then it takes that drawing and its
// place in one step, so no frame shows a drawing where it does not belong. Without a
// worker, or once one fails, it draws on the page as Leaflet's canvas does.
const OffThreadCanvas = L.Canvas.extend({
  _startWorker(this: OffThreadState) {
    this._sent = 0;
    this._sentPasses = new Map();
    this._shown = null;
    this._held = null;
    this._sendQueued = false;
    const worker = (this.options.drawWorker ?? startDrawWorker)();
    this._worker = worker;
    if (!worker) return;
    worker.onmessage = (e: MessageEvent<DrawAnswer | FontsLoadedMessage>) => {
      if (this._worker !== worker) return;
      // The page's fonts came in after passes drawn with a fallback face: draw again.
      if (isFontsLoadedMessage(e.data)) return this._queueSend();
      this._answer(e.data);
    };
    const failed = (e: Event) => {
      e.preventDefault();
      if (this._worker === worker) this._fallBack();
    };
    worker.onerror = failed;
    worker.onmessageerror = failed;
    showBitmapsOn(this);
  },
  _stopWorker(this: OffThreadState) {
    this._worker?.terminate();
    this._worker = null;
    // The passes it will not answer keep no other canvas waiting.
    for (const pass of this._sentPasses?.values() ?? []) settlePass(pass.batch);
    this._sentPasses?.clear();
    this._held?.bitmap?.close();
    this._held = null;
    this._shown = null;
    if (this._container) delete this._container.dataset.pending;
    drawOnPageCanvas(this);
  },
  _initContainer(this: OffThreadState & { _startWorker(): void }) {
    canvasPrototype._initContainer.call(this);
    this._startWorker();
  },
  _destroyContainer(this: OffThreadState & { _stopWorker(): void }) {
    this._stopWorker();
    canvasPrototype._destroyContainer.call(this);
  },
  _update(this: OffThreadState) {
    if (!this._worker) return canvasPrototype._update.call(this);
    if (animating(this._map) && this._bounds) return;
    // The new area, zoom and centre, for the projection and clipping of the paths; the
    // canvas itself stays as it is until the worker's drawing of them comes back.
    rendererUpdate.call(this);
    this._origin = this._map.getPixelOrigin();
    this.fire("update");
  },
  _updateTransform(this: OffThreadState, center: L.LatLng, zoom: number) {
    if (!this._worker) return canvasPrototype._updateTransform.call(this, center, zoom);
    const map = this._map;
    if (animating(map)) return this._place((map as unknown as AnimatingMap)._getNewPixelOrigin(center, zoom), zoom);
    const held = this._held;
    if (held) {
      this._held = null;
      this._show(held.pass, held.bitmap);
    }
    this._place(map.getPixelOrigin(), map.getZoom());
  },
  /** Sends one request at the end of the page's task, whatever asked for a pass in it. */
  _queueSend(this: OffThreadState) {
    if (this._sendQueued) return;
    this._sendQueued = true;
    queueMicrotask(() => {
      this._sendQueued = false;
      const worker = this._worker;
      const b = this._bounds;
      if (!worker || !this._map || !b || !this._origin || this._zoom === undefined) return;
      const size = b.getSize();
      const ratio = L.Browser.retina ? 2 : 1;
      const id = ++this._sent;
      const made = this._request({ id, width: size.x, height: size.y, ratio, minX: b.min!.x, minY: b.min!.y });
      if (!made) return this._fallBack();
      try {
        worker.postMessage(made.request, made.transfer);
      } catch {
        return this._fallBack();
      }
      this._sentPasses.set(id, { min: b.min!.clone(), size, ratio, origin: this._origin, zoom: this._zoom, batch: joinBatch() });
      this._notePending();
    });
  },
  _answer(this: OffThreadState, a: DrawAnswer) {
    const pass = this._sentPasses.get(a.id);
    this._sentPasses.delete(a.id);
    this._notePending();
    if (!pass) return "failed" in a ? this._fallBack() : a.bitmap?.close();
    if ("failed" in a) {
      settlePass(pass.batch);
      return this._fallBack();
    }
    const bitmap = a.bitmap;
    settlePass(pass.batch, () => this._take(pass, bitmap));
  },
  _take(this: OffThreadState, pass: SentPass, bitmap: ImageBitmap | null) {
    if (!this._map || !this._container) return bitmap?.close();
    if (animating(this._map)) {
      this._held?.bitmap?.close();
      this._held = { pass, bitmap };
      return;
    }
    this._show(pass, bitmap);
    this._place(this._map.getPixelOrigin(), this._map.getZoom());
  },
  /** How many passes the worker has yet to answer, for whoever looks at the page. */
  _notePending(this: OffThreadState) {
    if (this._container) this._container.dataset.pending = String(this._sentPasses.size);
  },
  /** Takes the drawing of a pass; the caller places it. */
  _show(this: OffThreadState, pass: SentPass, bitmap: ImageBitmap | null) {
    const c = this._container;
    if (c && (this._bitmaps || this._ctx)) {
      c.width = Math.round(pass.ratio * pass.size.x);
      c.height = Math.round(pass.ratio * pass.size.y);
      c.style.width = `${pass.size.x}px`;
      c.style.height = `${pass.size.y}px`;
      if (this._bitmaps) {
        // The canvas takes the bitmap itself (none: the area is clear).
        this._bitmaps.transferFromImageBitmap(bitmap);
        bitmap = null;
      } else if (bitmap) this._ctx!.drawImage(bitmap, 0, 0);
    }
    bitmap?.close();
    this._shown = pass;
  },
  /** Places the drawing shown where its area lies at `zoom` with the pixel origin `origin`. */
  _place(this: OffThreadState, origin: L.Point, zoom: number) {
    const shown = this._shown;
    const c = this._container;
    if (!shown || !c) return;
    const scale = this._map.getZoomScale(zoom, shown.zoom);
    const offset = shown.min.add(shown.origin).multiplyBy(scale).subtract(origin);
    // Where the page cannot scale it, as Leaflet's own canvas, only moved.
    if (scale === 1 || !L.Browser.any3d) L.DomUtil.setPosition(c, offset);
    else L.DomUtil.setTransform(c, offset, scale);
  },
  /** Draws on the page from now on, and draws the view there now. */
  _fallBack(this: OffThreadState & { _stopWorker(): void }) {
    if (!this._worker) return;
    this._stopWorker();
    if (this._map && this._container) canvasPrototype._update.call(this);
  },
});

/** The index of `paint` in the renderer's table of paints, added if new. */
function paintIndex(r: DrawingCanvas, paint: PathPaint | GlyphPaint, table: (PathPaint | GlyphPaint)[]): number {
  const key = (table === r._glyphs ? "g" : "p") + JSON.stringify(paint);
  let index = r._paintIds.get(key);
  if (index === undefined) {
    index = table.length;
    table.push(paint);
    r._paintIds.set(key, index);
  }
  return index;
}

/** The index of a glyph's glyph, or of a path's paint, in the renderer's tables. */
function drawPaintOf(r: DrawingCanvas, layer: DrawnPath, glyph: boolean): number {
  if (glyph) {
    const g = { text: layer.options.glyph ?? "", font: layer.options.glyphFont ?? "14px sans-serif" };
    return (layer._drawPaint ??= paintIndex(r, g, r._glyphs));
  }
  return (layer._drawPaint ??= paintIndex(r, pathPaint(layer.options), r._paints));
}

/** Puts a path on the list as Leaflet's canvas would draw it; false for a path of a kind
 *  the list cannot hold. */
function listShape(r: DrawingCanvas, list: ShapeList, layer: DrawnPath): boolean {
  const shape =
    layer._shape ??
    (layer instanceof L.CircleMarker ? "circle" : layer instanceof L.Polygon ? "polygon" : layer instanceof L.Polyline ? "line" : null);
  if (shape === "circle" || shape === "glyph") {
    if (layer._empty?.() || !layer._point) return true;
    const p = layer._point;
    const paint = drawPaintOf(r, layer, shape === "glyph");
    if (shape === "glyph") {
      pushGlyph(list, paint, p.x, p.y);
      return true;
    }
    const radius = Math.max(Math.round(layer._radius ?? 0), 1);
    const scale = (Math.max(Math.round(layer._radiusY as number), 1) || radius) / radius;
    pushCircle(list, paint, p.x, p.y, radius, scale);
    return true;
  }
  if (shape === "polygon" || shape === "line") {
    const parts = layer._parts ?? [];
    if (parts.length === 0) return true;
    pushPath(list, drawPaintOf(r, layer, false), shape === "polygon", parts);
    return true;
  }
  return false;
}

/** The renderer's paths in their drawing order, those meeting `bounds` if given, as a shape
 *  list; null if a path is of a kind the list cannot hold. */
function listShapes(r: DrawingCanvas, list: ShapeList, bounds: L.Bounds | null): ShapeList | null {
  list.length = 0;
  for (let order = r._drawFirst; order; order = order.next) {
    const layer = order.layer;
    if (bounds && !(layer._pxBounds && layer._pxBounds.intersects(bounds))) continue;
    if (!listShape(r, list, layer)) return null;
  }
  return list;
}

/** Whether every path of the renderer is of the point layers' own kinds, which a worker can
 *  place from map units as their own projection does. */
function ownKindsOnly(r: DrawingCanvas): boolean {
  if (r._map?.options.crs !== L.CRS.Simple) return false;
  for (let o = r._drawFirst; o; o = o.next) if (!o.layer._shape) return false;
  return true;
}

/** The rings of `latlngs` (nested as Leaflet holds them) in map units, as their projection
 *  walks them. */
function unitRings(latlngs: L.LatLng[] | L.LatLng[][], rings: { x: number; y: number }[][]): void {
  if (latlngs.length === 0 || !(latlngs[0] instanceof L.LatLng)) {
    for (const inner of latlngs as L.LatLng[][]) unitRings(inner, rings);
    return;
  }
  rings.push((latlngs as L.LatLng[]).map((ll) => ({ x: ll.lng, y: -ll.lat })));
}

/** The renderer's paths in their drawing order as shapes in map units; null if a path is
 *  of a kind the list cannot hold. */
function listUnits(r: DrawingCanvas, list: ShapeList): ShapeList | null {
  if (r._map?.options.crs !== L.CRS.Simple) return null;
  for (let order = r._drawFirst; order; order = order.next) {
    const layer = order.layer;
    const shape = layer._shape;
    if (!shape) return null;
    if (shape === "polygon") {
      const rings: { x: number; y: number }[][] = [];
      unitRings(layer._latlngs ?? [], rings);
      const o = layer.options as L.PolylineOptions;
      const edge = { weight: o.weight ?? 0, tolerance: layer._clickTolerance(), noClip: !!o.noClip, smoothFactor: o.smoothFactor ?? 0 };
      pushUnitArea(list, drawPaintOf(r, layer, false), edge, rings);
      continue;
    }
    const at = layer._latlng;
    if (!at) continue;
    const code = shape === "glyph" ? UNIT_GLYPH : layer._mRadius !== undefined ? UNIT_AREA_CIRCLE : UNIT_POINT;
    const radius = code === UNIT_AREA_CIRCLE ? layer._mRadius! : (layer._radius ?? 0);
    pushUnitDot(list, code, drawPaintOf(r, layer, shape === "glyph"), at.lng, -at.lat, radius, layer._clickTolerance());
  }
  return list;
}

type HitHandlers = {
  _removePath(layer: DrawnPath): void;
  _updatePath(layer: DrawnPath): void;
  _bringToFront(layer: DrawnPath): void;
  _bringToBack(layer: DrawnPath): void;
};
const canvasHits = L.Canvas.prototype as unknown as HitHandlers;

/** Leaflet's handler `name` of a change to one path, which also marks the shapes in map
 *  units changed. */
function changingUnits(name: "_removePath" | "_updatePath" | "_bringToFront" | "_bringToBack") {
  return function (this: DrawingCanvas, layer: DrawnPath) {
    this._unitsChanged = true;
    canvasHits[name].call(this, layer);
  };
}

const KeepingCanvas = (keepWhileCovered(OffThreadCanvas as unknown as typeof L.Canvas) as unknown as { extend(props: object): typeof L.Canvas }).extend({
  initialize(this: DrawingCanvas, options: object) {
    (L.Canvas.prototype as unknown as { initialize(o: object): void }).initialize.call(this, options);
    this._paints = [];
    this._glyphs = [];
    this._paintIds = new Map();
    this._paintsSent = 0;
    this._glyphsSent = 0;
    this._listSize = 4096;
    this._list = emptyShapes();
    this._paintsFor = null;
    this._unitsFor = null;
    this._unitsChanged = true;
    this._stale = false;
    this._staleView = 0;
  },
  // A zoom step projects nothing on the page while a worker places the shapes: projecting
  // thousands of paths was most of the step's time on the page.
  _onZoomEnd(this: DrawingCanvas) {
    markStale(this);
    if (!(this._worker && ownKindsOnly(this))) this._ensureProjected();
  },
  /** Projects and clips the paths for the view as it is, if they lag behind it. The paths
   *  are walked in their drawing order rather than by Leaflet's table of them: walking a
   *  table of thousands of keys is slower than the work done on each. */
  _ensureProjected(this: DrawingCanvas) {
    if (!this._stale || !this._map) return;
    this._stale = false;
    const map = this._map;
    passPlacement = map.options.crs === L.CRS.Simple ? { map, place: currentPlacement(map) } : null;
    try {
      for (let o = this._drawFirst; o; o = o.next) o.layer._project();
    } finally {
      passPlacement = null;
    }
    // A path's update clips and simplifies it and asks for a redraw, which is not wanted.
    for (let o = this._drawFirst; o; o = o.next) {
      const layer = o.layer;
      if (layer instanceof L.CircleMarker) continue;
      layer._clipPoints?.();
      layer._simplifyPoints?.();
    }
  },
  _updatePaths(this: DrawingCanvas) {
    if (this._postponeUpdatePaths) return;
    // This pass draws everything: a redraw asked for a frame later would only repeat it, or
    // run once the renderer is gone.
    if (this._redrawRequest !== null) L.Util.cancelAnimFrame(this._redrawRequest);
    this._redrawRequest = null;
    this._redrawBounds = null;
    // The worker clips the shapes to the new area itself.
    if (this._worker && ownKindsOnly(this)) {
      markStale(this);
      return this._redraw();
    }
    this._ensureProjected();
    // A circle marker's update only draws it, which the pass below does.
    for (let o = this._drawFirst; o; o = o.next) if (!(o.layer instanceof L.CircleMarker)) o.layer._update();
    this._redraw();
  },
  // A worker draws every pass whole: a layer added or removed asks for a redraw of about
  // the whole canvas anyway.
  _redraw(this: DrawingCanvas) {
    if (!this._worker) return canvasPrototype._redraw.call(this);
    this._redrawRequest = null;
    this._redrawBounds = null;
    this._queueSend();
  },
  // Leaflet's pass, with every path drawn from the shape list the worker is sent.
  // What the page's task asks for goes to the worker as one pass at its end, rather than a
  // pass now and one more at the next frame.
  _requestRedraw(this: DrawingCanvas, layer: DrawnPath) {
    if (!this._worker) return (L.Canvas.prototype as unknown as { _requestRedraw(l: DrawnPath): void })._requestRedraw.call(this, layer);
    if (this._map) this._queueSend();
  },
  _draw(this: DrawingCanvas) {
    if (this._worker) return this._queueSend();
    this._ensureProjected();
    const bounds = this._redrawBounds;
    const list = listShapes(this, this._list, bounds);
    if (list) return drawShapes(this._ctx!, list, this._paints, this._glyphs, bounds as PlainBounds | null);
    // A path of another kind: Leaflet draws them all.
    this._paint = freshPaint();
    this._drawing = true;
    this._ctx!.save();
    for (let order = this._drawFirst; order; order = order.next) {
      const layer = order.layer;
      if (bounds && !(layer._pxBounds && layer._pxBounds.intersects(bounds))) continue;
      layer._updatePath();
    }
    this._ctx!.restore();
    this._drawing = false;
  },
  _request(this: DrawingCanvas, target: DrawTarget) {
    const worker = this._worker;
    // A worker started anew holds nothing of what the last one was sent.
    if (this._paintsFor !== worker) {
      this._paintsFor = worker;
      this._paintsSent = 0;
      this._glyphsSent = 0;
      this._unitsFor = null;
    }
    const held = this._unitsFor === worker && !this._unitsChanged;
    const units = held ? null : listUnits(this, emptyShapes(this._listSize));
    const newPaints = () => {
      const added = { paints: this._paints.slice(this._paintsSent), glyphs: this._glyphs.slice(this._glyphsSent) };
      this._paintsSent = this._paints.length;
      this._glyphsSent = this._glyphs.length;
      return added;
    };
    const b = this._bounds;
    if ((held || units) && b) {
      // Where the shapes go: the worker holds them in map units, sent again only when changed.
      this._unitsFor = worker;
      this._unitsChanged = false;
      if (units) this._listSize = Math.max(units.ops.length, 64);
      const bounds = { min: { x: b.min!.x, y: b.min!.y }, max: { x: b.max!.x, y: b.max!.y } };
      const sent = units ? { ops: units.ops, length: units.length } : null;
      const request: DrawRequest = { ...target, kind: "units", units: sent, ...newPaints(), place: currentPlacement(this._map), bounds };
      return { request, transfer: units ? [units.ops.buffer] : [] };
    }
    this._unitsFor = null;
    this._ensureProjected();
    const list = listShapes(this, emptyShapes(this._listSize), null);
    if (!list) return null;
    this._listSize = Math.max(list.ops.length, 64);
    const request: DrawRequest = { ...target, kind: "shapes", ops: list.ops, length: list.length, ...newPaints() };
    return { request, transfer: [list.ops.buffer] };
  },
  // A path restyled or added again may have a paint of its own now.
  _updateStyle(this: DrawingCanvas, layer: DrawnPath) {
    delete layer._drawPaint;
    this._unitsChanged = true;
    (L.Canvas.prototype as unknown as { _updateStyle(l: DrawnPath): void })._updateStyle.call(this, layer);
  },
  _addPath(this: DrawingCanvas, layer: DrawnPath) {
    delete layer._drawPaint;
    this._unitsChanged = true;
    (L.Canvas.prototype as unknown as { _addPath(l: DrawnPath): void })._addPath.call(this, layer);
  },
  // A path removed, moved, resized or put in another place of the drawing order: the shapes
  // in map units are sent again.
  _removePath: changingUnits("_removePath"),
  _updatePath: changingUnits("_updatePath"),
  _bringToFront: changingUnits("_bringToFront"),
  _bringToBack: changingUnits("_bringToBack"),
  _fillStroke(this: PaintingCanvas, ctx: CanvasRenderingContext2D, layer: { options: PathOptions }) {
    fillStroke(this._paint, ctx, layer.options);
  },
});
const KeepingSvg = keepWhileCovered(L.SVG);

/** A canvas renderer that keeps its drawing while the view stays inside it, drawn by a
 *  worker where the page can start one (`drawWorker`, by default `startDrawWorker`). */
export function keepingCanvas(options: L.RendererOptions & { drawWorker?: () => Worker | null } = {}): L.Canvas {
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
 *  a zoom step projects thousands of points in one pass. The map makes its origin anew
 *  whenever it changes, so the very origin held at the same zoom is the same placement, known
 *  without asking the map: a hit test after a zoom step places thousands of paths one by one. */
const placements = new WeakMap<L.Map, { zoom: number; origin: L.Point; place: LinearPlacement }>();

/** The placement of a pass that projects every path of a renderer at once, which stands for
 *  the pass: looking up the map's zoom and origin for each of thousands of paths costs more
 *  than placing them. */
let passPlacement: { map: L.Map; place: LinearPlacement } | null = null;

function currentPlacement(map: L.Map): LinearPlacement {
  if (passPlacement?.map === map) return passPlacement.place;
  const held = map as unknown as { _zoom: number; _pixelOrigin?: L.Point };
  const kept = placements.get(map);
  if (kept && kept.zoom === held._zoom && kept.origin === held._pixelOrigin) return kept.place;
  const zoom = map.getZoom();
  const origin = map.getPixelOrigin();
  if (kept && kept.zoom === zoom && kept.origin.equals(origin)) {
    kept.origin = origin;
    return kept.place;
  }
  const fresh = { zoom, origin, place: linearPlacement(map) };
  placements.set(map, fresh);
  return fresh.place;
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

interface HitPath {
  _renderer: Partial<DrawingCanvas>;
  _placedFor?: number;
  _project(): void;
  _clipPoints?(): void;
  _simplifyPoints?(): void;
}

/** Whether a path of the point layers lags behind its renderer's view, which a hit test
 *  then projects (and clips) it for: only the paths a pointer comes near are, not thousands
 *  at the first move of the pointer after a zoom step. */
function lagsBehind(path: HitPath): boolean {
  const r = path._renderer;
  return !!r?._stale && path._placedFor !== r._staleView;
}

function placeForHit(path: HitPath): void {
  path._placedFor = path._renderer._staleView;
  path._project();
  path._clipPoints?.();
  path._simplifyPoints?.();
}

/** Leaflet's hit test of a circle, on the circle placed for the view. */
function circleHit(base: (p: L.Point) => boolean) {
  return function (this: HitPath, p: L.Point): boolean {
    if (lagsBehind(this)) placeForHit(this);
    return base.call(this, p);
  };
}
const circleMarkerContains = (L.CircleMarker.prototype as unknown as { _containsPoint(p: L.Point): boolean })._containsPoint;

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
  _containsPoint: circleHit(circleMarkerContains),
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

const polygonPrototype = L.Polygon.prototype as unknown as { _project(): void; _clipPoints(): void; _containsPoint(p: L.Point): boolean };

/** Where `latlngs` (nested as Leaflet holds them) land as layer points, rounded as the map
 *  rounds them, pushed as rings onto `rings`; `box` (least x and y, most x and y) grows to
 *  hold them. The points of `kept` (the rings of the last projection) are placed anew rather
 *  than made again: a zoom step places every corner of thousands of areas, and new points
 *  for each cost the page a collection of them after. */
function placeRings(latlngs: L.LatLng[] | L.LatLng[][], p: LinearPlacement, rings: L.Point[][], box: number[], kept?: L.Point[][]): void {
  if (latlngs.length === 0 || !(latlngs[0] instanceof L.LatLng)) {
    for (const inner of latlngs as L.LatLng[][]) placeRings(inner, p, rings, box, kept);
    return;
  }
  const lls = latlngs as L.LatLng[];
  const old = kept?.[rings.length];
  const ring: L.Point[] = old && old.length === lls.length ? old : [];
  for (let i = 0; i < lls.length; i++) {
    const ll = lls[i]!;
    const x = placeX(p, ll.lng);
    const y = placeY(p, -ll.lat);
    const at = ring[i];
    if (at) {
      at.x = x;
      at.y = y;
    } else ring.push(L.point(x, y));
    if (x < box[0]!) box[0] = x;
    if (y < box[1]!) box[1] = y;
    if (x > box[2]!) box[2] = x;
    if (y > box[3]!) box[3] = y;
  }
  rings.push(ring);
}

interface AreaBox {
  _map: L.Map;
  _bounds: L.LatLngBounds;
  _renderer: Partial<DrawingCanvas>;
  _box?: number[] | null;
  _boxFor?: number;
  _clickTolerance(): number;
}

/** The box a hit test of an area begins with (as Leaflet's does), in the view its renderer
 *  lags behind: the box of its positions, placed, with the click tolerance about it, which
 *  tells the same as the box of its placed corners. Kept for the view: the pointer's every
 *  move tests every area. */
function hitBox(area: AreaBox): number[] | null {
  const view = area._renderer._staleView;
  if (area._boxFor === view) return area._box ?? null;
  area._boxFor = view;
  if (!area._bounds.isValid()) return (area._box = null);
  const place = currentPlacement(area._map);
  const sw = area._bounds.getSouthWest();
  const ne = area._bounds.getNorthEast();
  const t = area._clickTolerance();
  return (area._box = [placeX(place, sw.lng) - t, placeY(place, -ne.lat) - t, placeX(place, ne.lng) + t, placeY(place, -sw.lat) + t]);
}

/** A polygon of the point layers (an area), projected by plain arithmetic on the map's flat
 *  projection where the map places it; one that lies wholly in the drawn area is not clipped,
 *  which would give back its own points. */
export const AreaPolygon = L.Polygon.extend({
  _shape: "polygon",
  _project(this: ProjectedArea) {
    if (this._map.options.crs !== L.CRS.Simple) return polygonPrototype._project.call(this);
    const kept = this._rings;
    this._rings = [];
    const box = [Infinity, Infinity, -Infinity, -Infinity];
    placeRings(this._latlngs, currentPlacement(this._map), this._rings, box, kept);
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
  _containsPoint(this: ProjectedArea & HitPath & AreaBox, p: L.Point) {
    if (lagsBehind(this)) {
      const box = hitBox(this);
      if (!box || p.x < box[0]! || p.y < box[1]! || p.x > box[2]! || p.y > box[3]!) return false;
      placeForHit(this);
    }
    return polygonPrototype._containsPoint.call(this, p);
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
  _containsPoint: circleHit(circleMarkerContains),
}) as unknown as new (at: L.LatLngExpression, options: L.CircleOptions) => L.Circle;

/** A text glyph (an animal's emoji) at a point, drawn by a canvas renderer; its hit area is
 *  a circle of `radius` pixels, so it takes a tooltip like any circle marker. */
export const GlyphMarker = (PointMarker as unknown as typeof L.CircleMarker).extend({
  // Drawn as its glyph, not as the renderer draws circles.
  _shape: "glyph",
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

/** The map's placement at its current zoom and origin, read from two projected positions. */
export function linearPlacement(map: L.Map): LinearPlacement {
  const origin = map.getPixelOrigin();
  const a = map.project([0, 0]);
  const b = map.project([-1, 1]);
  return { scaleX: b.x - a.x, scaleY: b.y - a.y, offsetX: a.x, offsetY: a.y, originX: origin.x, originY: origin.y };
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
  /** What starts the label canvas's worker, if this set is the one that makes the canvas. */
  drawWorker?: () => Worker | null;
  drawn: DrawnLabel[];
}

interface LabelCanvasState extends OffThreadState {
  _postponeUpdatePaths?: boolean;
  _sets: LabelSet[];
  /** The placement of the last pass, which the worker places the labels by too. */
  _lastPlace?: LinearPlacement;
  /** The sets the worker holds, by their order. */
  _setsSent: Set<number>;
  _startWorker(): void;
  _stopWorker(): void;
}

type LabelCanvasLayer = L.Layer & LabelCanvasState & { _drawLabels(): void; _clearAndDraw(): void };

// Every zone layer's labels share one canvas: each canvas more costs the page a full-size
// buffer to clear, fill and hand over at every redraw and every frame of a zoom.
const LabelCanvas = (KeepingCanvas as unknown as { extend(props: object): unknown }).extend({
  initialize(this: LabelCanvasState, options: object) {
    (L.Canvas.prototype as unknown as { initialize(o: object): void }).initialize.call(this, options);
    this._sets = [];
    this._setsSent = new Set();
  },
  _initContainer(this: LabelCanvasState) {
    // A canvas that takes no events: the labels are not interactive.
    const canvas = document.createElement("canvas");
    canvas.style.pointerEvents = "none";
    this._container = canvas;
    markKinds(this);
    this._ctx = canvas.getContext("2d") ?? undefined;
    this._setsSent = new Set();
    this._startWorker();
  },
  _destroyContainer(this: LabelCanvasState) {
    this._stopWorker();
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
    if (!b || !this._ctx || animating(this._map)) return;
    // A worker draws every pass on a clear canvas.
    if (!this._worker) {
      const size = b.getSize();
      this._ctx.clearRect(b.min!.x, b.min!.y, size.x, size.y);
    }
    this._drawLabels();
  },
  _drawLabels(this: LabelCanvasState) {
    if (!this._bounds || !this._map) return;
    const place = linearPlacement(this._map);
    this._lastPlace = place;
    const count: Record<LabelKind, number> = { "zone-labels": 0, "map-labels": 0 };
    for (const set of this._sets) {
      set.drawn = labelsInBounds(set.labels, place, this._bounds as PlainBounds);
      count[set.kind] += set.drawn.length;
    }
    // How many it drew of each kind, for whoever looks at the page.
    if (this._container) {
      this._container.dataset.drawn = String(count["zone-labels"]);
      this._container.dataset.textLabels = String(count["map-labels"]);
    }
    if (this._worker) return this._queueSend();
    if (this._ctx) drawLabelSets(this._ctx, this._sets);
  },
  _request(this: LabelCanvasState, target: DrawTarget) {
    const b = this._bounds;
    if (!b || !this._lastPlace) return null;
    const order = this._sets.map((s) => s.order);
    const sets: LabelSetRecord[] = this._sets
      .filter((s) => !this._setsSent.has(s.order))
      .map((s) => ({ order: s.order, labels: s.labels, style: s.style }));
    this._setsSent = new Set(order);
    const bounds = { min: { x: b.min!.x, y: b.min!.y }, max: { x: b.max!.x, y: b.max!.y } };
    const request: DrawRequest = { ...target, kind: "labels", place: this._lastPlace, bounds, order, sets };
    return { request, transfer: [] };
  },
});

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
      canvas = new Made({ pane: ZONE_LABEL_PANE, padding: RENDER_PADDING, drawWorker: this._set.drawWorker });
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

/** What a label layer may be given: what starts the label canvas's worker. */
interface LabelLayerOptions {
  drawWorker?: () => Worker | null;
}

function labelLayer(
  kind: LabelKind,
  labels: readonly CanvasLabel[],
  style: LabelStyle,
  options: LabelLayerOptions,
  styleOf?: (map: L.Map) => LabelStyle,
): ZoneLabelCanvas {
  const set: LabelSet = { kind, order: labelSetCount++, labels, style, drawn: [], drawWorker: options.drawWorker };
  const layer = new (ZoneLabels as unknown as new (s: LabelSet, f?: (map: L.Map) => LabelStyle) => L.Layer)(set, styleOf);
  return Object.assign(layer, { drawn: () => set.drawn, style: () => set.style });
}

export function zoneLabelCanvas(labels: readonly CanvasLabel[], style: LabelStyle, options: LabelLayerOptions = {}): ZoneLabelCanvas {
  return labelLayer("zone-labels", labels, style, options);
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
export function textLabelCanvas(labels: readonly CanvasLabel[], key: string, options: LabelLayerOptions = {}): ZoneLabelCanvas {
  const classes = textLabelClasses(key);
  return labelLayer("map-labels", labels, textLabelStyle({} as CSSStyleDeclaration), options, (map) =>
    probedTextLabelStyle(map, classes),
  );
}

// ---------------------------------------------------------------------------------------
// Trail panes

/** The panes of the trails, over the point layers and under the shapes' pane: the trails'
 *  polylines that no longer change, and over them the one that grows with every node, apart
 *  so that a new node repaints only that one. */
export const TRAIL_PANE = "voTrail";
export const OPEN_TRAIL_PANE = "voOpenTrail";
