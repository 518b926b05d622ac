// What the settings screen shows of the settings document and the patch each control sends.
// Every patch holds just the value its control changes.

import type { Json, JsonObject } from "../lib/host/bridge";
import { translate } from "../lib/i18n";
import { MINIMAP_FALLBACKS as MF, POI_COLOR_FALLBACKS } from "../lib/settings_fallbacks";
import { groupOf, languageTextOf, subgroupOf, type SettingsGroup } from "../lib/settings_view";

/** The key of a text the screen shows in the document's own language: Spanish exactly when
 *  the document says "es", else English (the screen follows the document it shows, not the
 *  page's language). */
export type TextPair = string;

export function pick(settings: unknown, pair: TextPair): string {
  return translate(languageTextOf(settings) === "es" ? "es" : "en", pair);
}

export const TEXTS = {
  eyebrow: "settings.eyebrow",
  title: "settings.title",
  subtitle: "settings.subtitle",
  playerColor: "settings.player_color",
  arrowColor: "settings.arrow_color",
  markers: "settings.markers",
  creatureColor: "settings.creature_color",
  waypointColor: "settings.waypoint_color",
  trailColor: "settings.trail_color",
  referenceColors: "settings.reference_colors",
  basemap: "settings.basemap",
  mapStyle: "settings.map_style",
  preparing: "settings.preparing",
} as const;

export const LANGUAGES = [
  { code: "es", label: "Español" },
  { code: "en", label: "English" },
] as const;

export interface CheckBox {
  key: string;
  label: string;
  /** What a missing value shows as. */
  missing: boolean;
}

export const MINIMAP_CHECKBOXES: readonly CheckBox[] = [
  { key: "visible", label: "settings.visible", missing: false },
  { key: "require_game", label: "settings.require_game", missing: false },
  { key: "click_to_expand", label: "settings.click_to_expand", missing: true },
  { key: "click_through", label: "settings.click_through", missing: false },
  { key: "show_trail", label: "settings.show_trail", missing: true },
  { key: "show_waypoints", label: "settings.show_waypoints", missing: true },
];

export interface ColorPicker {
  key: string;
  label: TextPair;
  fallback: string;
}

export const PLAYER_COLORS: readonly ColorPicker[] = [
  { key: "player_color", label: TEXTS.playerColor, fallback: MF.player_color },
  { key: "arrow_color", label: TEXTS.arrowColor, fallback: MF.arrow_color },
];

export const MARKER_COLORS: readonly ColorPicker[] = [
  { key: "creature_color", label: TEXTS.creatureColor, fallback: MF.creature_color },
  { key: "waypoint_color", label: TEXTS.waypointColor, fallback: MF.waypoint_color },
  { key: "trail_color", label: TEXTS.trailColor, fallback: MF.trail_color },
];

/** Colour pickers per point kind, under `minimap.poi_colors`. */
export const POI_COLORS: readonly ColorPicker[] = [
  { key: "water", label: "settings.poi_color_water", fallback: POI_COLOR_FALLBACKS.water },
  { key: "saltlick", label: "settings.poi_color_saltlick", fallback: POI_COLOR_FALLBACKS.saltlick },
  { key: "mudwallow", label: "settings.poi_color_mudwallow", fallback: POI_COLOR_FALLBACKS.mudwallow },
  { key: "food", label: "settings.poi_color_food", fallback: POI_COLOR_FALLBACKS.food },
  { key: "vornpilot", label: "settings.poi_color_vornpilot", fallback: POI_COLOR_FALLBACKS.vornpilot },
];

export interface Slider {
  key: string;
  min: number;
  max: number;
  step: number;
  unit: string;
  /** The value shown when the document holds none usable. */
  fallback: number;
}

export interface MarkerSlider extends Slider {
  label: TextPair;
}

export interface MinimapSlider extends Slider {
  label: string;
}

export const MARKER_SLIDERS: readonly MarkerSlider[] = [
  { key: "poi_size_px", label: "settings.marker_size_poi", min: 1, max: 8, step: 0.5, unit: "px", fallback: MF.poi_size_px },
  { key: "creature_size_px", label: "settings.marker_size_creature", min: 10, max: 30, step: 1, unit: "px", fallback: MF.creature_size_px },
  { key: "waypoint_size_px", label: "settings.marker_size_waypoint", min: 2, max: 10, step: 0.5, unit: "px", fallback: MF.waypoint_size_px },
  { key: "friend_size_px", label: "settings.marker_size_friend", min: 3, max: 12, step: 0.5, unit: "px", fallback: MF.friend_size_px },
];

export const MINIMAP_SLIDERS: readonly MinimapSlider[] = [
  { key: "size_px", label: "settings.size", min: 180, max: 400, step: 10, unit: "px", fallback: MF.size_px },
  { key: "margin_px", label: "settings.margin", min: 0, max: 64, step: 2, unit: "px", fallback: MF.margin_px },
  { key: "opacity", label: "settings.opacity", min: 0.25, max: 1, step: 0.05, unit: "", fallback: MF.opacity },
  { key: "radius_m", label: "settings.radius", min: 150, max: 3000, step: 50, unit: "m", fallback: MF.radius_m },
];

export const CORNERS = ["top-left", "top-right", "bottom-left", "bottom-right"] as const;
export const NUMBER_FORMATS = ["auto", "us", "eu"] as const;

export const BASEMAP_SOURCES = [
  { value: "quarlen", label: "Quarlen · Gateway" },
  { value: "vornmaps_light", label: "VornMaps · claro (similar al mapa web)" },
  { value: "vornmaps_dark", label: "VornMaps · oscuro" },
] as const;

export function minimapOf(settings: unknown): SettingsGroup {
  return groupOf(settings, "minimap");
}

/** A check box's state: the boolean when there is one, else what a missing value shows as. */
export function checkboxValue(settings: unknown, box: CheckBox): boolean {
  const v = minimapOf(settings)[box.key];
  return typeof v === "boolean" ? v : box.missing;
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

/** A colour picker's value: the stored colour, else the fallback (a picker shows only #rrggbb). */
export function colorValue(stored: unknown, fallback: string): string {
  return typeof stored === "string" && HEX_COLOR.test(stored) ? stored : fallback;
}

export function minimapColor(settings: unknown, picker: ColorPicker): string {
  return colorValue(minimapOf(settings)[picker.key], picker.fallback);
}

export function poiColor(settings: unknown, picker: ColorPicker): string {
  return colorValue(subgroupOf(minimapOf(settings), "poi_colors")[picker.key], picker.fallback);
}

export function sliderValue(settings: unknown, slider: Slider): number {
  const v = minimapOf(settings)[slider.key];
  return typeof v === "number" && Number.isFinite(v) ? v : slider.fallback;
}

/** The number beside a slider: the value and its unit, the opacity as a percentage. */
export function sliderText(key: string, value: number, unit: string): string {
  if (key === "opacity") return `${Math.round(value * 100)}%`;
  return unit === "" ? String(value) : `${value} ${unit}`;
}


// Patches

export const languagePatch = (code: string): JsonObject => ({ language: code });
export const numberFormatPatch = (value: string): JsonObject => ({ number_format: value });
export const minimapPatch = (key: string, value: Json): JsonObject => ({ minimap: { [key]: value } });
export const poiColorPatch = (key: string, color: string): JsonObject => ({ minimap: { poi_colors: { [key]: color } } });

/** A slider's input value as the number its patch carries, or null when it is not one. */
export function sliderNumber(raw: string): number | null {
  if (raw.trim() === "") return null;
  const n = Number(raw);
  return Number.isFinite(n) ? n : null;
}
