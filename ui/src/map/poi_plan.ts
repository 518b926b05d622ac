// What the map draws of the point-of-interest list and of the companion service's points,
// decided apart from Leaflet: the shape of every item, the zone labels, the searchable
// places and the layer keys that have data.

import { animalGlyph, categoryColor, LAYER_ORDER } from "../lib/constants";
import type { Json, JsonObject } from "../lib/host/bridge";
import type { PoiLayer, PoiShape } from "../lib/host/map";
import type { OverlayMapView } from "../lib/host/vornpilot";

export type PxPair = [number, number];

export type PoiDrawing =
  | { kind: "label"; label: string; px: number; py: number }
  | { kind: "polygon"; label: string; points: PxPair[] }
  | { kind: "circle"; label: string; px: number; py: number; radiusPx: number }
  | { kind: "glyph"; label: string; px: number; py: number; glyph: string }
  | { kind: "point"; label: string; px: number; py: number };

export interface ZoneLabel {
  label: string;
  px: number;
  py: number;
}

export interface PoiGroupPlan {
  key: string;
  color: string;
  drawings: PoiDrawing[];
  /** The zone labels of a layer of kind "zone"; null for other layers. */
  zoneLabels: ZoneLabel[] | null;
}

export interface Place {
  label: string;
  px: number;
  py: number;
  kind: string;
}

/** The layers whose labelled items can be searched for, in this order. */
export const PLACE_LAYERS = ["region", "landmark", "water"] as const;

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function itemsOf(layer: PoiLayer | undefined): PoiShape[] {
  return layer && Array.isArray(layer.items) ? layer.items : [];
}

function labelOf(item: PoiShape): string {
  return typeof item.label === "string" ? item.label : "";
}

function drawingOf(key: string, kind: string, item: PoiShape): PoiDrawing | null {
  if (!isNum(item.px) || !isNum(item.py)) return null;
  const label = labelOf(item);
  if (kind === "label") return { kind: "label", label, px: item.px, py: item.py };
  if (Array.isArray(item.pointsPx) && item.pointsPx.length > 0) {
    return { kind: "polygon", label, points: item.pointsPx.map(([x, y]) => [x, y] as PxPair) };
  }
  if (isNum(item.radiusPx) && item.radiusPx !== 0) {
    return { kind: "circle", label, px: item.px, py: item.py, radiusPx: item.radiusPx };
  }
  const glyph = key === "animal" ? animalGlyph(label) : null;
  if (glyph) return { kind: "glyph", label, px: item.px, py: item.py, glyph };
  return { kind: "point", label, px: item.px, py: item.py };
}

/** One group per layer key of the layer order that the list holds, in that order. */
export function planPoiGroups(layers: readonly PoiLayer[]): PoiGroupPlan[] {
  const byKey = new Map<string, PoiLayer>();
  for (const l of Array.isArray(layers) ? layers : []) if (l && !byKey.has(l.key)) byKey.set(l.key, l);
  const plans: PoiGroupPlan[] = [];
  for (const key of LAYER_ORDER) {
    const layer = byKey.get(key);
    if (!layer) continue;
    const drawings: PoiDrawing[] = [];
    const zoneLabels: ZoneLabel[] | null = layer.kind === "zone" ? [] : null;
    for (const item of itemsOf(layer)) {
      const d = drawingOf(key, layer.kind, item);
      if (d) drawings.push(d);
      const label = labelOf(item);
      if (zoneLabels && label !== "" && isNum(item.labelPx) && isNum(item.labelPy)) {
        zoneLabels.push({ label, px: item.labelPx, py: item.labelPy });
      }
    }
    plans.push({ key, color: categoryColor(key), drawings, zoneLabels });
  }
  return plans;
}

/** The labelled items of the region, landmark and water layers, for the search. */
export function placesOf(layers: readonly PoiLayer[]): Place[] {
  const out: Place[] = [];
  const list = Array.isArray(layers) ? layers : [];
  for (const key of PLACE_LAYERS) {
    const layer = list.find((l) => l && l.key === key);
    for (const item of itemsOf(layer)) {
      const label = labelOf(item);
      if (label !== "" && isNum(item.px) && isNum(item.py)) out.push({ label, px: item.px, py: item.py, kind: key });
    }
  }
  return out;
}

/** The layer keys that have data, in the layer order: those of the point list, the overlay
 *  images and, once it loaded, the companion layer. */
export function availableKeys(poiKeys: Iterable<string>, overlayKeys: Iterable<string>, companionLoaded: boolean): string[] {
  const have = new Set<string>([...poiKeys, ...overlayKeys]);
  if (companionLoaded) have.add("vornpilot");
  return LAYER_ORDER.filter((k) => have.has(k));
}

// ---------------------------------------------------------------------------------------
// Companion service points

export interface CompanionShape {
  type: "polygon" | "polyline" | "point";
  points: PxPair[];
  color: string;
  tooltip: string;
}

export type CompanionPlan = { available: true; shapes: CompanionShape[] } | { available: false; noteKey: string | null };

const NOTE_BY_REASON: Readonly<Record<string, string>> = {
  discord: "poi.vornpilot_discord",
  disabled: "poi.vornpilot_disabled",
};

function textOf(v: Json | undefined): string {
  return typeof v === "string" ? v : "";
}

function idText(v: Json | undefined): string | null {
  if (typeof v === "string") return v;
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return null;
}

function pairsOf(v: Json | undefined): PxPair[] {
  if (!Array.isArray(v)) return [];
  const out: PxPair[] = [];
  for (const p of v) {
    if (Array.isArray(p) && isNum(p[0]) && isNum(p[1])) out.push([p[0], p[1]]);
  }
  return out;
}

const asObject = (v: Json | undefined): JsonObject | null =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? v : null;

/** The companion layer from the answer of `vornpilot_overlay_map`. */
export function planCompanion(view: OverlayMapView | null | undefined): CompanionPlan {
  const v = asObject(view as Json);
  if (!v || v.available !== true) {
    const reason = v ? textOf(v.reason) : "";
    return { available: false, noteKey: NOTE_BY_REASON[reason] ?? null };
  }
  const names = new Map<string, string>();
  for (const c of Array.isArray(v.categories) ? v.categories : []) {
    const co = asObject(c);
    const id = co ? idText(co.id) : null;
    if (co && id !== null) names.set(id, textOf(co.name));
  }
  const fallbackColor = categoryColor("vornpilot");
  const shapes: CompanionShape[] = [];
  for (const p of Array.isArray(v.pois) ? v.pois : []) {
    const po = asObject(p);
    if (!po) continue;
    const points = pairsOf(po.pointsPx);
    if (points.length === 0) continue;
    const type = points.length >= 3 ? "polygon" : points.length === 2 ? "polyline" : "point";
    const color = textOf(po.color) || fallbackColor;
    const catId = idText(po.categoryId);
    const catName = catId !== null ? (names.get(catId) ?? "") : "";
    const tooltip = [textOf(po.name), catName].filter((s) => s !== "").join(" · ") || "VornPilot";
    shapes.push({ type, points, color, tooltip });
  }
  return { available: true, shapes };
}
