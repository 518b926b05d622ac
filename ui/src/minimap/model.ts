// The minimap page's reading of the settings, the point layers, the waypoints and the
// character updates. Everything here is checked: a malformed value takes its default.

import { animalGlyph, findEmojiPrefix } from "../lib/constants";
import type { NearestWaypoint, WaypointPx } from "../lib/host/core";
import type { PoiLayer } from "../lib/host/map";
import type { Lang } from "../lib/i18n";
import { BASEMAP_FALLBACK, MINIMAP_FALLBACKS as MF, POI_COLOR_FALLBACKS } from "../lib/settings_fallbacks";
import { basemapOf, groupOf, kestrovaFlagOf, languageOf, subgroupOf } from "../lib/settings_view";

export const FIXED = {
  text: "#eae6d6",
  muted: "#a3aa8c",
  accent: "#e8a33d",
  arrowOutline: "#10130c",
  nearestDefault: "#4fc3f7",
} as const;

/** Point colours by layer key; any other layer takes the accent. */
export const POINT_COLORS: Readonly<Record<string, string>> = {
  water: POI_COLOR_FALLBACKS.water,
  saltlick: POI_COLOR_FALLBACKS.saltlick,
  mudwallow: POI_COLOR_FALLBACKS.mudwallow,
  sanctuary: "#a855f7",
  migration: "#72d653",
  food: POI_COLOR_FALLBACKS.food,
  animal: "#d66ba0",
};

export const ROOM_PALETTE = ["#c8e476", "#d5a858", "#e07a5f", "#7eb8a0", "#e8c98a", "#94ad68", "#c86355", "#9bb8c9"] as const;

export function pointColor(layerKey: string): string {
  return POINT_COLORS[layerKey] ?? FIXED.accent;
}

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {};
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

export function isColor(v: unknown): v is string {
  return typeof v === "string" && HEX_COLOR.test(v);
}

function num(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

/** A size setting: a finite number clamped to its range, else its default. */
export function clampSize(v: unknown, min: number, max: number, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : fallback;
}

export interface MinimapOptions {
  sizePx: number;
  radiusM: number;
  opacity: number;
  showTrail: boolean;
  showWaypoints: boolean;
  showFreshwater: boolean;
  clickToExpand: boolean;
  /** The toggle button is hidden when clicks pass through and cannot expand. */
  showToggle: boolean;
  playerColor: string;
  arrowColor: string;
  creatureColor: string;
  waypointColor: string;
  trailColor: string;
  poiSizePx: number;
  creatureSizePx: number;
  waypointSizePx: number;
  friendSizePx: number;
  lang: Lang;
  basemap: string;
}

/** The options of a document that holds nothing usable. */
export const DEFAULT_OPTIONS: MinimapOptions = {
  sizePx: MF.size_px,
  radiusM: MF.radius_m,
  opacity: MF.opacity,
  showTrail: true,
  showWaypoints: true,
  showFreshwater: true,
  clickToExpand: true,
  showToggle: true,
  playerColor: MF.player_color,
  arrowColor: MF.arrow_color,
  creatureColor: MF.creature_color,
  waypointColor: MF.waypoint_color,
  trailColor: MF.trail_color,
  poiSizePx: MF.poi_size_px,
  creatureSizePx: MF.creature_size_px,
  waypointSizePx: MF.waypoint_size_px,
  friendSizePx: MF.friend_size_px,
  lang: "es",
  basemap: BASEMAP_FALLBACK,
};

/** The page's options from a settings document. */
export function readOptions(settings: unknown): MinimapOptions {
  const m = groupOf(settings, "minimap");
  const d = DEFAULT_OPTIONS;
  const color = (v: unknown, fallback: string) => (isColor(v) ? v : fallback);
  return {
    sizePx: num(m.size_px, d.sizePx),
    radiusM: num(m.radius_m, d.radiusM),
    opacity: num(m.opacity, d.opacity),
    showTrail: m.show_trail !== false,
    showWaypoints: m.show_waypoints !== false,
    showFreshwater: groupOf(settings, "layers").freshwater !== false,
    clickToExpand: m.click_to_expand !== false,
    showToggle: !(m.click_to_expand === false && m.click_through !== false),
    playerColor: color(m.player_color, d.playerColor),
    arrowColor: color(m.arrow_color, d.arrowColor),
    creatureColor: color(m.creature_color, d.creatureColor),
    waypointColor: color(m.waypoint_color, d.waypointColor),
    trailColor: color(m.trail_color, d.trailColor),
    poiSizePx: clampSize(m.poi_size_px, 1, 8, d.poiSizePx),
    creatureSizePx: clampSize(m.creature_size_px, 10, 30, d.creatureSizePx),
    waypointSizePx: clampSize(m.waypoint_size_px, 2, 10, d.waypointSizePx),
    friendSizePx: clampSize(m.friend_size_px, 3, 12, d.friendSizePx),
    lang: languageOf(settings),
    basemap: basemapOf(settings),
  };
}

// Points

export interface MinimapPoint {
  xCm: number;
  yCm: number;
  px: number;
  py: number;
  color: string;
  layerKey: string;
  glyph: string | null;
}

/** The points the minimap draws: the items of the point layers that are switched on, with
 *  the colours the settings give them. */
export function buildPoints(layers: readonly PoiLayer[] | null | undefined, settings: unknown): MinimapPoint[] {
  const switches = groupOf(settings, "layers");
  const m = groupOf(settings, "minimap");
  const poiColors = subgroupOf(m, "poi_colors");
  const out: MinimapPoint[] = [];
  for (const layer of Array.isArray(layers) ? layers : []) {
    if (!layer || layer.kind !== "point" || typeof layer.key !== "string") continue;
    if (switches[layer.key] === false) continue;
    const override = layer.key === "animal" ? m.creature_color : poiColors[layer.key];
    const color = isColor(override) ? override : pointColor(layer.key);
    for (const item of Array.isArray(layer.items) ? layer.items : []) {
      if (!item || !finite(item.px, item.py, item.xCm, item.yCm)) continue;
      out.push({
        xCm: item.xCm,
        yCm: item.yCm,
        px: item.px,
        py: item.py,
        color,
        layerKey: layer.key,
        glyph: layer.key === "animal" && typeof item.label === "string" ? animalGlyph(item.label) : null,
      });
    }
  }
  return out;
}

function finite(...vs: unknown[]): boolean {
  return vs.every((v) => typeof v === "number" && Number.isFinite(v));
}

export interface MinimapWaypoint {
  id: string;
  xCm: number;
  yCm: number;
  px: number;
  py: number;
  color: string | null;
  glyph: string | null;
}

export function buildWaypoints(list: readonly WaypointPx[] | null | undefined): MinimapWaypoint[] {
  const out: MinimapWaypoint[] = [];
  for (const w of Array.isArray(list) ? list : []) {
    if (!w || !finite(w.x, w.y, w.px, w.py)) continue;
    const name = typeof w.name === "string" ? w.name : "";
    out.push({
      id: String(w.id),
      xCm: w.x,
      yCm: w.y,
      px: w.px,
      py: w.py,
      color: typeof w.color === "string" && w.color !== "" ? w.color : null,
      glyph: findEmojiPrefix(name),
    });
  }
  return out;
}

export interface NearestMark {
  bearingDeg: number;
  distanceM: number;
  color: string | null;
  glyph: string | null;
}

/** The nearest waypoint with the colour and glyph of the listed waypoint of the same id. */
export function nearestMark(nearest: NearestWaypoint | null | undefined, waypoints: readonly MinimapWaypoint[]): NearestMark | null {
  if (!nearest || !finite(nearest.bearingDeg, nearest.distanceM)) return null;
  const listed = waypoints.find((w) => w.id === nearest.id);
  return { bearingDeg: nearest.bearingDeg, distanceM: nearest.distanceM, color: listed?.color ?? null, glyph: listed?.glyph ?? null };
}

// Character and quests

export interface Stat {
  current: number | null;
  max: number | null;
}

export interface DinoData {
  health: Stat;
  hunger: Stat;
  thirst: Stat;
  stamina: Stat | null;
  growthPct: number | null;
  weightKg: number | null;
  biteForce: number | null;
  sprintKmh: number | null;
}

export interface Quest {
  text: string;
  textVi: string | null;
  completed: boolean;
}

const maybe = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function stat(v: unknown): Stat {
  const o = obj(v);
  return { current: maybe(o.current), max: maybe(o.max) };
}

/** The character data and quests after an update: an update with a player panel replaces
 *  both, one without keeps what was shown. */
export function applyDinoUpdate(
  update: unknown,
  prev: { dino: DinoData | null; quests: Quest[] },
): { dino: DinoData | null; quests: Quest[] } {
  const player = obj(update).player;
  if (!player || typeof player !== "object" || Array.isArray(player)) return prev;
  const p = player as Obj;
  const stamina = p.stamina && typeof p.stamina === "object" ? stat(p.stamina) : null;
  const quests: Quest[] = [];
  if (Array.isArray(p.primeQuests)) {
    for (const q of p.primeQuests) {
      const o = obj(q);
      if (typeof o.text !== "string") continue;
      quests.push({ text: o.text, textVi: typeof o.textVi === "string" ? o.textVi : null, completed: o.completed === true });
    }
  }
  return {
    dino: {
      health: stat(p.health),
      hunger: stat(p.hunger),
      thirst: stat(p.thirst),
      stamina,
      growthPct: maybe(p.growthPct),
      weightKg: maybe(p.weightKg),
      biteForce: maybe(p.biteForce),
      sprintKmh: maybe(p.sprintKmh),
    },
    quests,
  };
}

/** The heights of the character and quest panels under the map circle. */
export function panelHeights(
  settings: unknown,
  onServer: boolean,
  dino: DinoData | null,
  questCount: number,
): { panelH: number; questsH: number } {
  const k = groupOf(settings, "kestrova");
  const v = groupOf(settings, "vornpilot");
  const kestrovaOn = onServer && kestrovaFlagOf(settings, "dino_enabled");
  const vornpilotOn = v.enabled === true;
  const characterOn =
    (kestrovaOn && kestrovaFlagOf(settings, "show_overlay_panel")) || (vornpilotOn && v.show_overlay_panel !== false);
  const questsOn = (kestrovaOn && k.show_quests_panel === true) || (vornpilotOn && v.show_quests_panel === true);
  return {
    panelH: characterOn ? 92 + (dino?.stamina ? 16 : 0) : 0,
    questsH: questsOn && questCount > 0 ? 18 + 14 * questCount + 8 : 0,
  };
}
