// Rules of the map side panel: the search, the waypoint colour cycle, the texts of the
// position block and the stored open state of the layer list.

import { CATEGORY_COLORS } from "../lib/constants";
import { compassNameIn, formatDistanceIn, localeOf, translate, type Lang } from "../lib/i18n";
import type { NearestWaypoint, PositionPayload } from "../lib/host/core";
import type { Place } from "./poi_plan";

/** The colours a waypoint's colour button steps through. */
export const WAYPOINT_COLOR_CYCLE = ["#4fc3f7", "#ef5350", "#ffa726", "#ffee58", "#66bb6a", "#ab47bc", "#eceff1"] as const;

/** A waypoint without a colour, and the dot of waypoint search hits. */
export const WAYPOINT_DEFAULT_COLOR = "#4fc3f7";
/** The dot of a place whose kind has no category colour. */
export const PLACE_FALLBACK_COLOR = "#e8a33d";
/** The colour of the failed-coordinates line. */
export const COORDS_FAILED_COLOR = "#ff8a80";

export const MAX_SEARCH_HITS = 6;

export interface SearchHit {
  label: string;
  px: number;
  py: number;
  /** "wp" for waypoints, else the place's layer key. */
  kind: string;
}

/** The hits for a search text: waypoints, then places, whose label contains the trimmed text
 *  (compared in lower case); at most six; none for a blank text. */
export function searchHits(
  text: string,
  waypoints: readonly { name: string; px: number; py: number }[],
  places: readonly Place[],
): SearchHit[] {
  const q = text.trim().toLowerCase();
  if (q === "") return [];
  const all: SearchHit[] = [
    ...waypoints.map((w) => ({ label: w.name, px: w.px, py: w.py, kind: "wp" })),
    ...places.map((p) => ({ label: p.label, px: p.px, py: p.py, kind: p.kind })),
  ];
  const hits: SearchHit[] = [];
  for (const h of all) {
    if (h.label.toLowerCase().includes(q)) hits.push(h);
    if (hits.length === MAX_SEARCH_HITS) break;
  }
  return hits;
}

/** The dot colour of a hit. */
export function hitColor(kind: string): string {
  if (kind === "wp") return WAYPOINT_DEFAULT_COLOR;
  return Object.prototype.hasOwnProperty.call(CATEGORY_COLORS, kind) ? (CATEGORY_COLORS[kind] as string) : PLACE_FALLBACK_COLOR;
}

const COORDS_LIKE = /\d[\d.,\s\u2212-]*\d/;

/** Whether a text looks like pasted coordinates: two digits joined by digits, dots, commas,
 *  white space, minus signs or hyphens. */
export function looksLikeCoords(text: string): boolean {
  return COORDS_LIKE.test(text);
}

/** The colour a waypoint's colour button sets next. */
export function nextWaypointColor(color: string | null | undefined): string {
  const i = color ? (WAYPOINT_COLOR_CYCLE as readonly string[]).indexOf(color) : -1;
  if (i < 0) return WAYPOINT_COLOR_CYCLE[0];
  return WAYPOINT_COLOR_CYCLE[(i + 1) % WAYPOINT_COLOR_CYCLE.length] as string;
}

// One formatter per language: making one for each number costs more than the rest of a
// position sample's side panel.
const wholeNumbers = new Map<Lang, Intl.NumberFormat>();

/** A world coordinate in centimetres, rounded and grouped by the language. */
export function coordinateText(lang: Lang, cm: number): string {
  const whole = Math.round(cm) || 0; // no "-0"
  let format = wholeNumbers.get(lang);
  if (!format) {
    format = new Intl.NumberFormat(localeOf(lang), { maximumFractionDigits: 0 });
    wholeNumbers.set(lang, format);
  }
  return format.format(whole);
}

/** The heading line: compass name and whole degrees, or the unknown-heading text. */
export function headingText(lang: Lang, position: Pick<PositionPayload, "headingDeg" | "compassKey">): string {
  const h = position.headingDeg;
  if (h === null || h === undefined || !Number.isFinite(h)) return translate(lang, "heading.unknown");
  return `${compassNameIn(lang, position.compassKey)} ${Math.round(h)}°`;
}

/** Direction and distance of the nearest waypoint. */
export function nearestDistanceText(lang: Lang, nearest: Pick<NearestWaypoint, "compassKey" | "distanceM">): string {
  return translate(lang, "wp.distance", {
    dir: compassNameIn(lang, nearest.compassKey),
    dist: formatDistanceIn(lang, nearest.distanceM),
  });
}

/** Where the layer list's open state is kept in the browser's storage. */
export const LAYERS_OPEN_KEY = "layerpanel.layers_open";

/** Open unless the stored text is "false"; a storage that fails counts as open. */
export function readLayersOpen(storage: () => Storage | null | undefined = () => window.localStorage): boolean {
  try {
    return storage()?.getItem(LAYERS_OPEN_KEY) !== "false";
  } catch {
    return true;
  }
}

export function writeLayersOpen(open: boolean, storage: () => Storage | null | undefined = () => window.localStorage): void {
  try {
    storage()?.setItem(LAYERS_OPEN_KEY, open ? "true" : "false");
  } catch {
    // The state then lasts only until the page is reloaded.
  }
}
