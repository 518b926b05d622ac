// The hotkey editor's rules: which actions have a row, how a key press becomes a key
// combination text, and which other action already holds a combination.

import { EDITOR_KEY_VALUE_NAMES, functionKeyName, letterOrDigitName, MODIFIER_KEYS, nameIn } from "../lib/key_names";
import { groupOf, type SettingsGroup } from "../lib/settings_view";

/** The rows of the editor, in their fixed order. `toggle_fullmap` has none. */
export const HOTKEY_ROWS = [
  "toggle_minimap",
  "toggle_minimap_expand",
  "toggle_map_view",
  "toggle_click_through",
  "mark_here",
  "opacity_up",
  "opacity_down",
  "zoom_in",
  "zoom_out",
  "toggle_quests",
  "reload_ui",
] as const;

/** The only action that may be bound to a key without a modifier. */
export const MODIFIER_FREE_ACTION = "toggle_minimap_expand";

/** What the field shows for an action without a binding. */
export const NO_BINDING = "—";

/** The name of a keyboard event's key value as the host's key grammar spells it, or null. */
export function keyName(key: string): string | null {
  return nameIn(EDITOR_KEY_VALUE_NAMES, key) ?? letterOrDigitName(key) ?? functionKeyName(key);
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type Combination =
  | { kind: "combo"; text: string }
  /** Only a modifier is down so far: wait for the next key. */
  | { kind: "modifier-only" }
  /** The press makes no combination the action may use. */
  | { kind: "invalid" };

/** The combination a key press makes for `action`. */
export function buildCombination(action: string, ev: KeyPress): Combination {
  const mods: string[] = [];
  if (ev.ctrlKey) mods.push("Ctrl");
  if (ev.altKey) mods.push("Alt");
  if (ev.shiftKey) mods.push("Shift");
  if (ev.metaKey) mods.push("Win");
  if (MODIFIER_KEYS.has(ev.key)) return { kind: "modifier-only" };
  const name = keyName(ev.key);
  if (name === null) return { kind: "invalid" };
  if (mods.length > 0) return { kind: "combo", text: [...mods, name].join("+") };
  if (action === MODIFIER_FREE_ACTION) return { kind: "combo", text: name };
  return { kind: "invalid" };
}

function hotkeysOf(settings: unknown): SettingsGroup {
  return groupOf(settings, "hotkeys");
}

/** The action's binding text, or null when it has none. */
export function bindingOf(settings: unknown, action: string): string | null {
  const v = hotkeysOf(settings)[action];
  return typeof v === "string" ? v : null;
}

/** What the action's field shows: its text (also the empty text), or "—" without a binding. */
export function bindingLabel(settings: unknown, action: string): string {
  return bindingOf(settings, action) ?? NO_BINDING;
}

/** Another action (with or without a row) bound to exactly `text`, or null. */
export function duplicateOf(settings: unknown, action: string, text: string): string | null {
  for (const [other, spec] of Object.entries(hotkeysOf(settings))) {
    if (other !== action && spec === text) return other;
  }
  return null;
}
