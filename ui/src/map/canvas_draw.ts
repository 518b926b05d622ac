// The drawing of the point layers' canvas and of the zone labels' canvas: plain functions
// over plain records that draw on any 2D context, the page's own canvas or a worker's
// offscreen one, so both draw the very same calls. Nothing here reaches Leaflet or the page.

/** The calls of a 2D context these passes make: a page canvas's or an offscreen one's. */
export type DrawContext = Pick<
  CanvasRenderingContext2D,
  | "globalAlpha"
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "lineCap"
  | "lineJoin"
  | "font"
  | "textAlign"
  | "textBaseline"
  | "save"
  | "restore"
  | "beginPath"
  | "rect"
  | "clip"
  | "arc"
  | "moveTo"
  | "lineTo"
  | "closePath"
  | "fill"
  | "stroke"
  | "setLineDash"
  | "scale"
  | "fillText"
  | "strokeText"
>;

/** What a context was last given: a pass over thousands of shapes of a few styles sets each
 *  only when it changes, as every set of a colour or a font costs the page a parse. One
 *  record of fixed fields, read and written by name: a table looked up by a key that varies
 *  costs a pass over thousands of shapes more than the drawing itself. */
export interface PaintState {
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

export const freshPaint = (): PaintState => ({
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

/** A path's fill and outline as Leaflet's canvas reads them from the path's options. */
export interface PathPaint {
  fill?: boolean;
  fillOpacity?: number;
  fillColor?: string;
  color?: string;
  fillRule?: string;
  stroke?: boolean;
  weight?: number;
  opacity?: number;
  lineCap?: string;
  lineJoin?: string;
  _dashArray?: number[];
}

/** Fills and outlines the context's path as Leaflet's canvas does, setting what changed. */
export function fillStroke(st: PaintState, ctx: DrawContext, o: PathPaint): void {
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

/** The paint of a path reduced to what the pass reads, to be held once per style. */
export function pathPaint(o: PathPaint): PathPaint {
  const dash = o._dashArray;
  return {
    fill: o.fill,
    fillOpacity: o.fillOpacity,
    fillColor: o.fillColor,
    color: o.color,
    fillRule: o.fillRule,
    stroke: o.stroke,
    weight: o.weight,
    opacity: o.opacity,
    lineCap: o.lineCap,
    lineJoin: o.lineJoin,
    _dashArray: dash ? [...dash] : undefined,
  };
}

/** A glyph's text and font. */
export interface GlyphPaint {
  text: string;
  font: string;
}

// ---------------------------------------------------------------------------------------
// Shape lists

/** The codes of a shape list's entries, each followed by its numbers:
 *  circle: paint, x, y, radius, the ellipse's vertical scale;
 *  path: paint, closed (1 or 0), the count of parts, then per part its count of points and
 *  their x and y; glyph: glyph, x, y. */
export const SHAPE_CIRCLE = 0;
export const SHAPE_PATH = 1;
export const SHAPE_GLYPH = 2;

/** The shapes of one pass in their drawing order, as numbers, with the paints and glyphs
 *  they name by index. */
export interface ShapeList {
  ops: Float64Array;
  /** How many numbers of `ops` hold the list. */
  length: number;
}

export const emptyShapes = (capacity = 4096): ShapeList => ({ ops: new Float64Array(capacity), length: 0 });

/** Room for `n` numbers more, the list's buffer grown by doubling. */
function reserve(list: ShapeList, n: number): Float64Array {
  const need = list.length + n;
  if (need > list.ops.length) {
    let size = list.ops.length * 2 || 64;
    while (size < need) size *= 2;
    const grown = new Float64Array(size);
    grown.set(list.ops.subarray(0, list.length));
    list.ops = grown;
  }
  return list.ops;
}

/** An entry of a code and five numbers. */
function pushFive(list: ShapeList, code: number, a: number, b: number, c: number, d: number, e: number): void {
  const ops = reserve(list, 6);
  let i = list.length;
  ops[i++] = code;
  ops[i++] = a;
  ops[i++] = b;
  ops[i++] = c;
  ops[i++] = d;
  ops[i++] = e;
  list.length = i;
}

/** A circle (or an ellipse of vertical scale `s`) of radius `r`, as Leaflet rounds it. */
export function pushCircle(list: ShapeList, paint: number, x: number, y: number, r: number, s: number): void {
  pushFive(list, SHAPE_CIRCLE, paint, x, y, r, s);
}

/** A path of `parts` (rings of points), closed after each part or open. */
export function pushPath(list: ShapeList, paint: number, closed: boolean, parts: readonly (readonly { x: number; y: number }[])[]): void {
  pushRings(list, [SHAPE_PATH, paint, closed ? 1 : 0], parts);
}

/** An entry of `head` (its code first), then the count of `rings`, then per ring its count
 *  of points and their x and y. */
function pushRings(list: ShapeList, head: readonly number[], rings: readonly (readonly { x: number; y: number }[])[]): void {
  let n = head.length + 1;
  for (const ring of rings) n += 1 + ring.length * 2;
  const ops = reserve(list, n);
  let i = list.length;
  for (const h of head) ops[i++] = h;
  ops[i++] = rings.length;
  for (const ring of rings) {
    ops[i++] = ring.length;
    for (const p of ring) {
      ops[i++] = p.x;
      ops[i++] = p.y;
    }
  }
  list.length = i;
}

export function pushGlyph(list: ShapeList, glyph: number, x: number, y: number): void {
  const ops = reserve(list, 4);
  let i = list.length;
  ops[i++] = SHAPE_GLYPH;
  ops[i++] = glyph;
  ops[i++] = x;
  ops[i++] = y;
  list.length = i;
}

// ---------------------------------------------------------------------------------------
// Shapes in map units

/** The codes of a list of shapes in map units (the map's flat projection, y growing down),
 *  which a pass places at its zoom and origin as the shapes' own projection would:
 *  point: paint, x, y, radius in pixels, click tolerance;
 *  area circle: paint, x, y, radius in map units, click tolerance;
 *  glyph: glyph, x, y, radius in pixels, click tolerance;
 *  area: paint, weight, click tolerance, no clip (1 or 0), smooth factor, the count of rings,
 *  then per ring its count of points and their x and y. */
export const UNIT_POINT = 10;
export const UNIT_AREA_CIRCLE = 11;
export const UNIT_GLYPH = 12;
export const UNIT_AREA = 13;

/** A point-like shape in map units: a point, an area circle or a glyph. */
export function pushUnitDot(list: ShapeList, code: number, paint: number, x: number, y: number, radius: number, tolerance: number): void {
  pushFive(list, code, paint, x, y, radius, tolerance);
}

/** How an area is clipped and simplified as the map's polygons are. */
export interface AreaEdge {
  weight: number;
  tolerance: number;
  noClip: boolean;
  smoothFactor: number;
}

/** An area of `rings` (points in map units). */
export function pushUnitArea(list: ShapeList, paint: number, edge: AreaEdge, rings: readonly (readonly { x: number; y: number }[])[]): void {
  pushRings(list, [UNIT_AREA, paint, edge.weight, edge.tolerance, edge.noClip ? 1 : 0, edge.smoothFactor], rings);
}

interface XY {
  x: number;
  y: number;
}

const meets = (b: PlainBounds, minX: number, minY: number, maxX: number, maxY: number): boolean =>
  maxX >= b.min.x && minX <= b.max.x && maxY >= b.min.y && minY <= b.max.y;

function bitCode(p: XY, b: PlainBounds): number {
  let code = 0;
  if (p.x < b.min.x) code |= 1;
  else if (p.x > b.max.x) code |= 2;
  if (p.y < b.min.y) code |= 4;
  else if (p.y > b.max.y) code |= 8;
  return code;
}

/** Where the edge `a`-`b` crosses the side `code` of `b`, rounded to whole pixels. */
function edgeCrossing(a: XY, c: XY, code: number, b: PlainBounds): XY {
  const dx = c.x - a.x;
  const dy = c.y - a.y;
  let x = 0;
  let y = 0;
  if (code & 8) {
    x = a.x + (dx * (b.max.y - a.y)) / dy;
    y = b.max.y;
  } else if (code & 4) {
    x = a.x + (dx * (b.min.y - a.y)) / dy;
    y = b.min.y;
  } else if (code & 2) {
    x = b.max.x;
    y = a.y + (dy * (b.max.x - a.x)) / dx;
  } else if (code & 1) {
    x = b.min.x;
    y = a.y + (dy * (b.min.x - a.x)) / dx;
  }
  return { x: Math.round(x), y: Math.round(y) };
}

/** A ring cut to `b` one side after the other (left, bottom, right, top), as the map clips
 *  its polygons, the crossings rounded. */
export function clipRing(ring: readonly XY[], b: PlainBounds): XY[] {
  let points = ring.map((p) => ({ x: p.x, y: p.y, code: bitCode(p, b) }));
  for (const side of [1, 4, 2, 8]) {
    const out: typeof points = [];
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const a = points[i]!;
      const c = points[j]!;
      if (!(a.code & side)) {
        if (c.code & side) {
          const p = edgeCrossing(c, a, side, b);
          out.push({ ...p, code: bitCode(p, b) });
        }
        out.push(a);
      } else if (!(c.code & side)) {
        const p = edgeCrossing(c, a, side, b);
        out.push({ ...p, code: bitCode(p, b) });
      }
    }
    points = out;
  }
  return points.map((p) => ({ x: p.x, y: p.y }));
}

/** The square of the distance from `p` to the segment `a`-`b`. */
function sqSegmentDistance(p: XY, a: XY, b: XY): number {
  let x = a.x;
  let y = a.y;
  const dx = b.x - x;
  const dy = b.y - y;
  const dot = dx * dx + dy * dy;
  if (dot > 0) {
    const t = ((p.x - x) * dx + (p.y - y) * dy) / dot;
    if (t > 1) {
      x = b.x;
      y = b.y;
    } else if (t > 0) {
      x += dx * t;
      y += dy * t;
    }
  }
  return (p.x - x) ** 2 + (p.y - y) ** 2;
}

function keepFarthest(points: readonly XY[], keep: Uint8Array, sqTolerance: number, first: number, last: number): void {
  let most = 0;
  let index = 0;
  for (let i = first + 1; i <= last - 1; i++) {
    const d = sqSegmentDistance(points[i]!, points[first]!, points[last]!);
    if (d > most) {
      index = i;
      most = d;
    }
  }
  if (most > sqTolerance) {
    keep[index] = 1;
    keepFarthest(points, keep, sqTolerance, first, index);
    keepFarthest(points, keep, sqTolerance, index, last);
  }
}

/** A line's points thinned as the map thins its polygons at `tolerance` pixels: points
 *  closer than that to the last one kept dropped, then the line simplified (Douglas-Peucker). */
export function simplifyLine(points: readonly XY[], tolerance: number): XY[] {
  if (!tolerance || points.length === 0) return points.slice();
  const sq = tolerance * tolerance;
  const near: XY[] = [points[0]!];
  let prev = 0;
  for (let i = 1; i < points.length; i++) {
    const a = points[i]!;
    const b = points[prev]!;
    if ((a.x - b.x) ** 2 + (a.y - b.y) ** 2 > sq) {
      near.push(a);
      prev = i;
    }
  }
  if (prev < points.length - 1) near.push(points[points.length - 1]!);
  const keep = new Uint8Array(near.length);
  keep[0] = keep[near.length - 1] = 1;
  keepFarthest(near, keep, sq, 0, near.length - 1);
  return near.filter((_, i) => keep[i]);
}

/** The shapes of a list in map units as layer points at the placement `p`, for a pass over
 *  `bounds`, onto `out` (emptied first): each placed, culled, clipped and simplified as the
 *  map's own projection and update of the shape would, so the pass draws the same calls. */
export function placeUnits(units: ShapeList, p: LinearPlacement, bounds: PlainBounds, out: ShapeList): ShapeList {
  out.length = 0;
  const ops = units.ops;
  let i = 0;
  while (i < units.length) {
    const code = ops[i]!;
    if (code !== UNIT_AREA) {
      const paint = ops[i + 1]!;
      const x = placeX(p, ops[i + 2]!);
      const y = placeY(p, ops[i + 3]!);
      const radius = code === UNIT_AREA_CIRCLE ? x - placeX(p, ops[i + 2]! - ops[i + 4]!) : ops[i + 4]!;
      const reach = radius + ops[i + 5]!;
      i += 6;
      // A shape of a radius wholly outside the drawn area is not drawn.
      if (radius && !meets(bounds, x - reach, y - reach, x + reach, y + reach)) continue;
      if (code === UNIT_GLYPH) pushGlyph(out, paint, x, y);
      else pushCircle(out, paint, x, y, Math.max(Math.round(radius), 1), 1);
      continue;
    }
    const paint = ops[i + 1]!;
    const edge: AreaEdge = { weight: ops[i + 2]!, tolerance: ops[i + 3]!, noClip: ops[i + 4] === 1, smoothFactor: ops[i + 5]! };
    const count = ops[i + 6]!;
    i += 7;
    const rings: XY[][] = [];
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let k = 0; k < count; k++) {
      const n = ops[i++]!;
      const ring: XY[] = [];
      for (let j = 0; j < n; j++, i += 2) {
        const x = placeX(p, ops[i]!);
        const y = placeY(p, ops[i + 1]!);
        ring.push({ x, y });
        if (x < minX) minX = x;
        if (y < minY) minY = y;
        if (x > maxX) maxX = x;
        if (y > maxY) maxY = y;
      }
      rings.push(ring);
    }
    if (!(minX <= maxX)) continue;
    const w = edge.weight;
    const clip = { min: { x: bounds.min.x - w, y: bounds.min.y - w }, max: { x: bounds.max.x + w, y: bounds.max.y + w } };
    const inside = minX >= clip.min.x && minY >= clip.min.y && maxX <= clip.max.x && maxY <= clip.max.y;
    const t = edge.tolerance;
    let parts: XY[][] = [];
    // One wholly inside is not clipped, which would give back its own points.
    if (inside) parts = rings;
    else if (meets(clip, minX - t, minY - t, maxX + t, maxY + t))
      parts = edge.noClip ? rings : rings.map((r) => clipRing(r, clip)).filter((r) => r.length > 0);
    parts = parts.map((part) => simplifyLine(part, edge.smoothFactor));
    if (parts.length > 0) pushPath(out, paint, true, parts);
  }
  return out;
}

/** An axis-aligned area of layer points. */
export interface PlainBounds {
  min: { x: number; y: number };
  max: { x: number; y: number };
}

/** Draws a shape list as Leaflet's canvas draws its paths, in order; with `clip`, only inside
 *  it. The pass saves and restores the context around itself and begins from scratch. */
export function drawShapes(
  ctx: DrawContext,
  list: ShapeList,
  paints: readonly PathPaint[],
  glyphs: readonly GlyphPaint[],
  clip?: PlainBounds | null,
): void {
  const st = freshPaint();
  ctx.save();
  if (clip) {
    ctx.beginPath();
    ctx.rect(clip.min.x, clip.min.y, clip.max.x - clip.min.x, clip.max.y - clip.min.y);
    ctx.clip();
  }
  const ops = list.ops;
  let i = 0;
  while (i < list.length) {
    const code = ops[i]!;
    if (code === SHAPE_CIRCLE) {
      const paint = paints[ops[i + 1]!]!;
      const x = ops[i + 2]!;
      const y = ops[i + 3]!;
      const r = ops[i + 4]!;
      const s = ops[i + 5]!;
      i += 6;
      if (s !== 1) {
        ctx.save();
        ctx.scale(1, s);
      }
      ctx.beginPath();
      ctx.arc(x, y / s, r, 0, Math.PI * 2, false);
      // Nothing was set since the save: the restore leaves what the pass had set.
      if (s !== 1) ctx.restore();
      fillStroke(st, ctx, paint);
    } else if (code === SHAPE_PATH) {
      const paint = paints[ops[i + 1]!]!;
      const closed = ops[i + 2] === 1;
      const parts = ops[i + 3]!;
      i += 4;
      ctx.beginPath();
      for (let k = 0; k < parts; k++) {
        const n = ops[i++]!;
        for (let j = 0; j < n; j++, i += 2) {
          if (j) ctx.lineTo(ops[i]!, ops[i + 1]!);
          else ctx.moveTo(ops[i]!, ops[i + 1]!);
        }
        if (closed) ctx.closePath();
      }
      fillStroke(st, ctx, paint);
    } else {
      const glyph = glyphs[ops[i + 1]!]!;
      const x = ops[i + 2]!;
      const y = ops[i + 3]!;
      i += 4;
      if (st.font !== glyph.font) ctx.font = st.font = glyph.font;
      if (st.textAlign !== "center") ctx.textAlign = st.textAlign = "center";
      if (st.textBaseline !== "middle") ctx.textBaseline = st.textBaseline = "middle";
      if (st.alpha !== 1) ctx.globalAlpha = st.alpha = 1;
      if (st.fillStyle !== "#fff") ctx.fillStyle = st.fillStyle = "#fff";
      ctx.fillText(glyph.text, x, y);
    }
  }
  ctx.restore();
}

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

/** Where a position's x and y land as a layer point. */
export const placeX = (p: LinearPlacement, px: number): number => Math.round(px * p.scaleX + p.offsetX) - p.originX;
export const placeY = (p: LinearPlacement, py: number): number => Math.round(py * p.scaleY + p.offsetY) - p.originY;

/** The labels whose centre, as a layer point, lies inside `bounds` widened by the margin,
 *  with that point: the only ones a pass draws. Projects each label with plain arithmetic,
 *  as a zoom step passes over every label of the map. */
export function labelsInBounds(labels: readonly CanvasLabel[], place: LinearPlacement, bounds: PlainBounds): DrawnLabel[] {
  const minX = bounds.min.x - LABEL_MARGIN_PX;
  const maxX = bounds.max.x + LABEL_MARGIN_PX;
  const minY = bounds.min.y - LABEL_MARGIN_PX;
  const maxY = bounds.max.y + LABEL_MARGIN_PX;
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

/** The labels of one layer as a pass draws them, in its style. */
export interface DrawnLabelSet {
  style: LabelStyle;
  drawn: readonly DrawnLabel[];
}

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

/** Draws the label sets in order, each where its style puts it on its point: every rim or
 *  shadow of a set first, then every text, so none covers a neighbour's text; a later set
 *  lies over an earlier one. */
export function drawLabelSets(ctx: DrawContext, sets: readonly DrawnLabelSet[]): void {
  ctx.lineJoin = "round";
  for (const set of sets) {
    const s = set.style;
    const dx = s.offsetX ?? 0;
    const dy = s.offsetY ?? 0;
    ctx.font = s.font;
    ctx.textAlign = s.textAlign ?? "center";
    ctx.textBaseline = s.textBaseline ?? "middle";
    (ctx as { letterSpacing?: string }).letterSpacing = s.letterSpacing ?? "0px";
    ctx.lineWidth = s.rimWidth;
    ctx.strokeStyle = s.rim;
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
}

// ---------------------------------------------------------------------------------------
// Passes drawn by a worker

/** Where a pass lands: the drawn area's size in page pixels and its least corner as a layer
 *  point, drawn at `ratio` canvas pixels to the page pixel; `id` numbers the requests. */
export interface DrawTarget {
  id: number;
  width: number;
  height: number;
  ratio: number;
  minX: number;
  minY: number;
}

/** A pass over the point layers' shapes, with the paints and glyphs named since the last. */
export interface ShapesRequest extends DrawTarget {
  kind: "shapes";
  ops: Float64Array;
  length: number;
  paints: PathPaint[];
  glyphs: GlyphPaint[];
}

/** A zone layer's labels, sent once for as long as it is shown. */
export interface LabelSetRecord {
  order: number;
  labels: readonly CanvasLabel[];
  style: LabelStyle;
}

/** A pass over the label sets named by `order`, in that order, with those not sent before. */
export interface LabelsRequest extends DrawTarget {
  kind: "labels";
  place: LinearPlacement;
  bounds: PlainBounds;
  order: number[];
  sets: LabelSetRecord[];
}

/** A pass over the point layers' shapes held by the worker in map units, placed by the
 *  pass's placement and culled and clipped to `bounds`: the list comes only when it changed
 *  (`units`), so a zoom step sends no more than where the shapes go. */
export interface UnitsRequest extends DrawTarget {
  kind: "units";
  units: { ops: Float64Array; length: number } | null;
  paints: PathPaint[];
  glyphs: GlyphPaint[];
  place: LinearPlacement;
  bounds: PlainBounds;
}

export type DrawRequest = ShapesRequest | LabelsRequest | UnitsRequest;

/** The drawing of a request (null for an empty area), or why it failed. */
export type DrawAnswer = { id: number; bitmap: ImageBitmap | null } | { id: number; failed: string };

/** What a worker holds between passes: the paints and glyphs by index, the label sets by
 *  their order. */
export interface PassMemory {
  paints: PathPaint[];
  glyphs: GlyphPaint[];
  labelSets: Map<number, LabelSetRecord>;
  /** The shapes in map units last sent, and the list their pass places them on. */
  units: ShapeList | null;
  placed: ShapeList;
}

export const freshMemory = (): PassMemory => ({ paints: [], glyphs: [], labelSets: new Map(), units: null, placed: emptyShapes() });

/** Takes in what the request adds to the memory and draws its pass on `ctx`, whose
 *  transform already places the target's corner at the canvas's. */
export function drawRequest(memory: PassMemory, req: DrawRequest, ctx: DrawContext): void {
  if (req.kind === "shapes") {
    memory.paints.push(...req.paints);
    memory.glyphs.push(...req.glyphs);
    drawShapes(ctx, req, memory.paints, memory.glyphs);
    return;
  }
  if (req.kind === "units") {
    memory.paints.push(...req.paints);
    memory.glyphs.push(...req.glyphs);
    if (req.units) memory.units = { ops: req.units.ops, length: req.units.length };
    if (!memory.units) throw new Error("a pass over shapes in map units before any were sent");
    drawShapes(ctx, placeUnits(memory.units, req.place, req.bounds, memory.placed), memory.paints, memory.glyphs);
    return;
  }
  const shown = new Set(req.order);
  for (const order of memory.labelSets.keys()) if (!shown.has(order)) memory.labelSets.delete(order);
  for (const set of req.sets) memory.labelSets.set(set.order, set);
  const sets: DrawnLabelSet[] = [];
  for (const order of req.order) {
    const set = memory.labelSets.get(order);
    if (set) sets.push({ style: set.style, drawn: labelsInBounds(set.labels, req.place, req.bounds) });
  }
  drawLabelSets(ctx, sets);
}
