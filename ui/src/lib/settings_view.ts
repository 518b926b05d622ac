// The pages' typed reading of the settings document: the groups it holds, read as objects
// whatever the stored form, and a getter for each value that more than one screen reads. A
// value of the wrong kind takes the host's default (settings_fallbacks.json).

import { BASEMAP_FALLBACK, KESTROVA_FALLBACKS, VOICE_FALLBACKS } from "./settings_fallbacks";

export type SettingsGroup = Readonly<Record<string, unknown>>;
export type SettingsLang = "es" | "en";

function asGroup(v: unknown): SettingsGroup {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as SettingsGroup) : {};
}

/** The object `settings[name]`; an empty one when the document or the member is not an object. */
export function groupOf(settings: unknown, name: string): SettingsGroup {
  return asGroup(asGroup(settings)[name]);
}

/** The object at `group[name]` (`minimap.poi_colors`), empty when it is not one. */
export function subgroupOf(group: SettingsGroup, name: string): SettingsGroup {
  return asGroup(group[name]);
}

/** `settings.language` when it is a text, else null. */
export function languageTextOf(settings: unknown): string | null {
  const v = asGroup(settings).language;
  return typeof v === "string" ? v : null;
}

/** The language a settings document asks for: "en" only for exactly "en". */
export function languageOf(settings: unknown): SettingsLang {
  return languageTextOf(settings) === "en" ? "en" : "es";
}

/** `minimap.corner` when it is a text, else null. */
export function cornerTextOf(settings: unknown): string | null {
  const v = groupOf(settings, "minimap").corner;
  return typeof v === "string" ? v : null;
}

/** `map.basemap` when it is a text, else null. */
export function basemapTextOf(settings: unknown): string | null {
  const v = groupOf(settings, "map").basemap;
  return typeof v === "string" ? v : null;
}

/** `map.basemap`, the host's default when it is not a text. */
export function basemapOf(settings: unknown): string {
  return basemapTextOf(settings) ?? BASEMAP_FALLBACK;
}

/** `voice.ptt_key` when it is a non-empty text, else the host's default. */
export function pttKeyOf(settings: unknown): string {
  const v = groupOf(settings, "voice").ptt_key;
  return typeof v === "string" && v !== "" ? v : VOICE_FALLBACKS.ptt_key;
}

export type KestrovaFlag = "dino_enabled" | "show_overlay_panel" | "use_map_position";

/** A flag of the `kestrova` group: the boolean when there is one, else the host's default. */
export function kestrovaFlagOf(settings: unknown, key: KestrovaFlag): boolean {
  const v = groupOf(settings, "kestrova")[key];
  return typeof v === "boolean" ? v : KESTROVA_FALLBACKS[key];
}

/** `kestrova.poll_interval_s` when it is a finite number, else the host's default. */
export function kestrovaPollIntervalOf(settings: unknown): number {
  const v = groupOf(settings, "kestrova").poll_interval_s;
  return typeof v === "number" && Number.isFinite(v) ? v : KESTROVA_FALLBACKS.poll_interval_s;
}
