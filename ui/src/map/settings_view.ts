// What the map reads of the settings document: the layer switches, the zone-label flag and
// the colours of the player arrow.

import { COLORS } from "../lib/constants";
import type { JsonObject } from "../lib/host/bridge";
import type { Settings } from "../lib/host/core";
import { groupOf } from "../lib/settings_view";

/** The settings' layer switches; an empty object when missing. */
export function layersOf(settings: Settings | null | undefined): JsonObject {
  // A group of the host's JSON document holds JSON values only.
  return groupOf(settings, "layers") as JsonObject;
}

/** A layer is on when its switch is true; a missing switch counts as on. */
export function layerOn(layers: JsonObject, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(layers, key) ? layers[key] === true : true;
}

/** `map.zone_labels`; missing counts as true. */
export function zoneLabelsOn(settings: Settings | null | undefined): boolean {
  const map = groupOf(settings, "map");
  if (!Object.prototype.hasOwnProperty.call(map, "zone_labels")) return true;
  return map.zone_labels === true;
}

/** The part of the settings that decides which groups are shown; equal texts mean nothing to do. */
export function visibilitySignature(settings: Settings | null | undefined): string {
  return JSON.stringify([layersOf(settings), zoneLabelsOn(settings)]);
}

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

/** `value` when it is "#" and six hexadecimal digits (any case), else `fallback`. */
export function hexColorOr(value: unknown, fallback: string): string {
  return typeof value === "string" && HEX_COLOR.test(value) ? value : fallback;
}

/** The player arrow's colours: `minimap.arrow_color` and `minimap.player_color`. */
export function arrowColors(settings: Settings | null | undefined): { arrow: string; point: string } {
  const mm = groupOf(settings, "minimap");
  return {
    arrow: hexColorOr(mm.arrow_color, COLORS.playerArrow),
    point: hexColorOr(mm.player_color, COLORS.playerArrow),
  };
}
