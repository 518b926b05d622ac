// Geometry and number texts of the minimap canvas. Lengths are CSS pixels of the canvas.

/** Margin between the map circle and the edge of its square. */
export const CIRCLE_INSET = 15;

/** Points and waypoints farther than this many times the shown radius are not drawn. */
export const DRAW_RANGE_FACTOR = 1.6;

export interface Circle {
  cx: number;
  cy: number;
  r: number;
}

export function mapCircle(sizePx: number): Circle {
  return { cx: sizePx / 2, cy: sizePx / 2, r: Math.max(0, sizePx / 2 - CIRCLE_INSET) };
}

/** The crop of the map image around the player: half-side L in map pixels. */
export function cropHalfSide(radiusM: number, pxPerM: number): number {
  return radiusM * pxPerM;
}

/** A map pixel as a point of the canvas, for a crop of half-side `L` around (px, py). */
export function mapToCanvas(x: number, y: number, px: number, py: number, L: number, R: number): [number, number] {
  return [CIRCLE_INSET + ((x - (px - L)) / (2 * L)) * 2 * R, CIRCLE_INSET + ((y - (py - L)) / (2 * L)) * 2 * R];
}

/** The planar distance in metres between two world positions in centimetres. */
export function distanceM(ax: number, ay: number, bx: number, by: number): number {
  return Math.hypot(ax - bx, ay - by) / 100;
}

export function withinRange(ax: number, ay: number, bx: number, by: number, radiusM: number): boolean {
  return distanceM(ax, ay, bx, by) <= radiusM * DRAW_RANGE_FACTOR;
}

/** A unit vector of a bearing in degrees clockwise from north, in canvas axes (y down). */
export function bearingVector(deg: number): [number, number] {
  const rad = (deg * Math.PI) / 180;
  return [Math.sin(rad), -Math.cos(rad)];
}

/** The nearest-waypoint arrow: tip 6 px ahead of the anchor, base 4 px behind and 5 px to
 *  each side; the anchor lies R − 9 from the centre. Also where its distance text goes. */
export function nearestArrow(c: Circle, bearingDeg: number): { points: [number, number][]; label: [number, number] } {
  const [dx, dy] = bearingVector(bearingDeg);
  const [nx, ny] = [-dy, dx];
  const ax = c.cx + dx * (c.r - 9);
  const ay = c.cy + dy * (c.r - 9);
  return {
    points: [
      [ax + dx * 6, ay + dy * 6],
      [ax - dx * 4 + nx * 5, ay - dy * 4 + ny * 5],
      [ax - dx * 4 - nx * 5, ay - dy * 4 - ny * 5],
    ],
    label: [c.cx + dx * (c.r - 24), c.cy + dy * (c.r - 24)],
  };
}

/** The arrow's distance: from 1000 m on kilometres with one decimal, else whole metres. */
export function arrowDistanceText(metres: number): string {
  const m = Math.round(metres);
  if (metres >= 1000) return `${(metres / 1000).toFixed(1)} km`;
  return `${m} m`;
}

/** The heading pill's label, or null without a compass key and a heading. */
export function headingLabel(
  compassKey: string | null | undefined,
  headingDeg: number | null | undefined,
  names: Readonly<Record<string, string>>,
): string | null {
  if (!compassKey || typeof headingDeg !== "number" || !Number.isFinite(headingDeg)) return null;
  const name = Object.prototype.hasOwnProperty.call(names, compassKey) ? names[compassKey] : "";
  return `${name} ${Math.round(headingDeg)}°`;
}

/** The weight beside the character panel: whole from 100 kg, one decimal from 10 kg, two
 *  below, without trailing zeros. */
export function weightText(kg: number): string {
  if (kg >= 100) return `${Math.round(kg)} kg`;
  const digits = kg >= 10 ? 1 : 2;
  return `${String(Number(kg.toFixed(digits)))} kg`;
}

/** A stat's fill fraction, 0…1; 0 when it cannot be known. */
export function statFraction(current: number | null, max: number | null): number {
  if (current === null || max === null || !(max > 0)) return 0;
  return Math.min(1, Math.max(0, current / max));
}

/** The width of a stat's bar on its track, or 0 for no bar. */
export function barWidth(track: number, current: number | null, max: number | null): number {
  const f = statFraction(current, max);
  return f > 0 ? Math.max(track * f, 3) : 0;
}

export function healthColor(current: number | null, max: number | null): string {
  if (current === null || max === null) return "#72d653";
  if (current > max / 2) return "#72d653";
  if (current > max / 4) return "#e8a33d";
  return "#e2664a";
}

export function statText(current: number | null, max: number | null): string {
  return current === null || max === null ? "—" : `${Math.round(current)}/${Math.round(max)}`;
}

/** A text cut character by character until it fits `maxWidth`, with "…" appended. */
export function fitText(text: string, maxWidth: number, measure: (s: string) => number): string {
  if (measure(text) <= maxWidth) return text;
  // At least one character stays, however narrow the room.
  const chars = Array.from(text);
  while (chars.length > 1 && measure(chars.join("") + "…") > maxWidth) chars.pop();
  return chars.join("").replace(/\s+$/, "") + "…";
}

/** Words wrapped into lines no wider than `maxWidth` (a single long word keeps its line). */
export function wrapWords(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.split(/\s+/).filter((w) => w !== "")) {
    const next = line === "" ? word : `${line} ${word}`;
    if (line !== "" && measure(next) > maxWidth) {
      lines.push(line);
      line = word;
    } else {
      line = next;
    }
  }
  if (line !== "") lines.push(line);
  return lines;
}

/** The side of the map square: the setting when collapsed; when expanded the page's
 *  viewport less the panels, at least 120, at most the viewport's width. */
export function mapSquareSide(
  sizePx: number,
  expanded: boolean,
  viewport: { width: number; height: number },
  panelsH: number,
): number {
  if (!expanded || !(viewport.width > 0) || !(viewport.height > 0)) return sizePx;
  return Math.min(viewport.width, Math.max(120, viewport.height - panelsH));
}

export function shownRadiusM(radiusM: number, expanded: boolean): number {
  return expanded ? Math.max(radiusM, 1400) : radiusM;
}

/** Whether a click at `y` (from the canvas top) lies on the map square. */
export function clickOnMap(y: number, side: number): boolean {
  return y <= side;
}

/** The canvas's pixel size for a CSS size at a device pixel ratio. */
export function pixelSize(css: number, ratio: number): number {
  return Math.round(css * ratio);
}
