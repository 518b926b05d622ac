// Capturing the push-to-talk key: a key press or a mouse button on the key-cap button
// becomes a key spec the host's push-to-talk watcher understands ("Ctrl+Shift+F8",
// "Shift+VK68", "Ctrl+Mouse1").

import {
  functionKeyName,
  KEY_CODE_NAMES,
  KEY_VALUE_NAMES,
  letterOrDigitName,
  LOCK_KEY_CODES,
  MODIFIER_KEYS,
  nameIn,
} from "../lib/key_names";

const hex2 = (n: number) => n.toString(16).toUpperCase().padStart(2, "0");

/** The name of a key by its physical code and its value, or null for a key without one. */
export function keyName(code: string, key: string): string | null {
  const fn = functionKeyName(code);
  if (fn !== null) return fn;
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1] as string;
  m = /^Digit(\d)$/.exec(code);
  if (m) return m[1] as string;
  m = /^Numpad(\d)$/.exec(code);
  if (m) return `VK${hex2(96 + Number(m[1]))}`;
  const named = nameIn(KEY_CODE_NAMES, code) ?? nameIn(KEY_VALUE_NAMES, key) ?? letterOrDigitName(key);
  if (named !== null) return named;
  if (Object.prototype.hasOwnProperty.call(LOCK_KEY_CODES, code)) return `VK${hex2(LOCK_KEY_CODES[code] as number)}`;
  return null;
}

export interface KeyPress {
  code: string;
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type Capture = { kind: "cancel" } | { kind: "ignore" } | { kind: "spec"; spec: string };

/** What a key press does while capturing: Escape cancels, a modifier alone or a key without
 *  a name is ignored, anything else gives the key text of the held Ctrl, Alt, Shift and the key. */
export function captureKey(e: KeyPress): Capture {
  if (e.key === "Escape") return { kind: "cancel" };
  if (MODIFIER_KEYS.has(e.key)) return { kind: "ignore" };
  const name = keyName(e.code, e.key);
  if (name === null) return { kind: "ignore" };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  parts.push(name);
  return { kind: "spec", spec: parts.join("+") };
}

export interface ButtonPress {
  button: number;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const BUTTONS: readonly string[] = ["Mouse1", "Mouse3", "Mouse2", "Mouse4", "Mouse5"];

/** The key text of a mouse button pressed while capturing, with Ctrl, Alt, Shift and Meta held;
 *  null for a button beyond the fifth or one the host cannot read (`readable` names those it can). */
export function captureButton(e: ButtonPress, readable: readonly string[]): string | null {
  const name = BUTTONS[e.button];
  if (name === undefined || !readable.includes(name)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Meta");
  parts.push(name);
  return parts.join("+");
}
