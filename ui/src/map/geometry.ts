// Geometry of the main map: basemap pixels in Leaflet's simple coordinates, the zoom range,
// the edge arrow and the thinning of drawn lines. No Leaflet in here, so it tests alone.

/** A Leaflet position as [lat, lng]. */
export type LatLngPair = [number, number];
/** Leaflet bounds as [[south, west], [north, east]]. */
export type BoundsPair = [LatLngPair, LatLngPair];

/** Pixels per metre assumed until the map information arrives. */
export const DEFAULT_PX_PER_M_Y = 0.70044;

/** Screen pixels per metre at the outermost and innermost zoom, and when locating a place. */
export const MIN_SCREEN_PX_PER_M = 0.028018;
export const MAX_SCREEN_PX_PER_M = 2.1013;
export const LOCATE_SCREEN_PX_PER_M = 0.35;

/** How close (screen pixels) the player may come to an edge before the edge arrow shows. */
export const EDGE_MARGIN_PX = 28;

/** Line drawing: a new point needs this many screen pixels from the last; a line holds at most. */
export const LINE_MIN_STEP_SCREEN_PX = 6;
export const LINE_MAX_POINTS = 180;

/** Basemap pixel (px, py) as a Leaflet position: latitude −py, longitude px. */
export function toLatLng(px: number, py: number): LatLngPair {
  return [-py, px];
}

/** A Leaflet position back to basemap pixels. */
export function fromLatLng(lat: number, lng: number): { px: number; py: number } {
  return { px: lng, py: -lat };
}

/** The image of W × H pixels covers [[−H, 0], [0, W]]. */
export function imageBounds(width: number, height: number): BoundsPair {
  return [
    [-height, 0],
    [0, width],
  ];
}

/** Panning stops 15 % of the image beyond every edge. */
export function panBounds(width: number, height: number): BoundsPair {
  return [
    [-1.15 * height, -0.15 * width],
    [0.15 * height, 1.15 * width],
  ];
}

/** An overlay image placed by its pixel corners [x0, y0, x1, y1]. */
export function overlayBounds(boundsPx: readonly [number, number, number, number]): BoundsPair {
  const [x0, y0, x1, y1] = boundsPx;
  return [
    [-y1, x0],
    [-y0, x1],
  ];
}

/** Zoom z shows 2^z screen pixels per image pixel; the limits are given in screen pixels per metre. */
export function zoomRange(pxPerMY: number): { min: number; max: number } {
  return { min: Math.log2(MIN_SCREEN_PX_PER_M / pxPerMY), max: Math.log2(MAX_SCREEN_PX_PER_M / pxPerMY) };
}

/** The zoom a located place is shown at: never further out than 0.35 screen pixels per metre. */
export function locateZoom(currentZoom: number, pxPerMY: number): number {
  return Math.max(currentZoom, Math.log2(LOCATE_SCREEN_PX_PER_M / pxPerMY));
}

export interface EdgeArrow {
  /** Centre of the button in map container pixels. */
  x: number;
  y: number;
  /** Rotation of "➤" (which points right) towards the player, degrees. */
  angleDeg: number;
}

/** The shortest follow pan, in screen pixels, that glides: a glide over less shows nothing a
 *  single step does not, and costs the page a frame of the whole map at every step of it. */
export const FOLLOW_GLIDE_MIN_PX = 4;

/** How following the player moves the view by `shiftPx` screen pixels (where the pan limit
 *  lets the view go): not at all for less than half a pixel, in one step for a short way,
 *  else gliding when the sample asks for it. */
export function followPan(shiftPx: number, animate: boolean): "none" | "step" | "glide" {
  if (!(shiftPx >= 0.5)) return "none";
  return animate && shiftPx >= FOLLOW_GLIDE_MIN_PX ? "glide" : "step";
}

/** Where the edge arrow goes for a player at screen point (x, y) of a map of width × height,
 *  or null when the player is well inside the view (or exactly at its centre). */
export function edgeArrow(point: { x: number; y: number }, width: number, height: number): EdgeArrow | null {
  const m = EDGE_MARGIN_PX;
  const nearEdge = point.x < m || point.y < m || point.x > width - m || point.y > height - m;
  if (!nearEdge) return null;
  const cx = width / 2;
  const cy = height / 2;
  const dx = point.x - cx;
  const dy = point.y - cy;
  if (dx === 0 && dy === 0) return null;
  const sx = dx === 0 ? Infinity : (width / 2 - m) / Math.abs(dx);
  const sy = dy === 0 ? Infinity : (height / 2 - m) / Math.abs(dy);
  const s = Math.min(sx, sy, 1);
  return { x: cx + s * dx, y: cy + s * dy, angleDeg: (Math.atan2(dy, dx) * 180) / Math.PI };
}

/** Adds `p` to a line being drawn when it lies at least 6 screen pixels (6 / 2^zoom image
 *  pixels) from the last point and the line is not full. Answers whether it was added. */
export function addLinePoint(line: { px: number; py: number }[], p: { px: number; py: number }, zoom: number): boolean {
  if (line.length >= LINE_MAX_POINTS) return false;
  const last = line[line.length - 1];
  if (last) {
    const minStep = LINE_MIN_STEP_SCREEN_PX / Math.pow(2, zoom);
    if (Math.hypot(p.px - last.px, p.py - last.py) < minStep) return false;
  }
  line.push({ px: p.px, py: p.py });
  return true;
}
