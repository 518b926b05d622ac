// The names of keys as the host's key grammar spells them, for every screen that turns a key
// press into a key text: the hotkey editor reads a press by its key value, the push-to-talk
// capture by its physical code first and its key value after.

// Keys whose key value and physical code are the same word.
const SAME_BY_VALUE_AND_CODE: Readonly<Record<string, string>> = {
  ArrowLeft: "Left",
  ArrowUp: "Up",
  ArrowRight: "Right",
  ArrowDown: "Down",
  Insert: "Insert",
  Delete: "Delete",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  Tab: "Tab",
};

/** Names by key value that both screens use. */
export const KEY_VALUE_NAMES: Readonly<Record<string, string>> = { " ": "Space", ...SAME_BY_VALUE_AND_CODE };

/** The hotkey editor's names by key value: the shared ones and the keys that the capture
 *  names by their physical code instead. */
export const EDITOR_KEY_VALUE_NAMES: Readonly<Record<string, string>> = {
  ...KEY_VALUE_NAMES,
  Enter: "Enter",
  "+": "Plus",
  "-": "Minus",
  "=": "Plus",
};

/** The capture's names by physical code. */
export const KEY_CODE_NAMES: Readonly<Record<string, string>> = {
  ...SAME_BY_VALUE_AND_CODE,
  Space: "Space",
  Enter: "Enter",
  Backspace: "VK08",
  Minus: "Minus",
  Equal: "Plus",
  BracketLeft: "VKDB",
  BracketRight: "VKDD",
  Backslash: "VKDC",
  Semicolon: "VKBA",
  Quote: "VKDE",
  Backquote: "VKC0",
  Comma: "VKBC",
  Period: "VKBE",
  Slash: "VKBF",
  NumpadMultiply: "VK6A",
  NumpadAdd: "VK6B",
  NumpadSubtract: "VK6D",
  NumpadDecimal: "VK6E",
  NumpadDivide: "VK6F",
};

/** Virtual-key numbers of the lock and system keys the capture names by code ("VK14"). */
export const LOCK_KEY_CODES: Readonly<Record<string, number>> = {
  CapsLock: 20,
  PrintScreen: 44,
  ScrollLock: 145,
  Pause: 19,
  ContextMenu: 93,
};

/** Key values of the modifiers: alone they make no key text. */
export const MODIFIER_KEYS: ReadonlySet<string> = new Set(["Control", "Alt", "Shift", "Meta"]);

/** `table[name]` when the table holds it as its own member, else null. */
export function nameIn(table: Readonly<Record<string, string>>, name: string): string | null {
  return Object.prototype.hasOwnProperty.call(table, name) ? (table[name] as string) : null;
}

/** A letter or digit key value as the grammar spells it (upper case), else null. */
export function letterOrDigitName(key: string): string | null {
  return /^[A-Za-z0-9]$/.test(key) ? key.toUpperCase() : null;
}

/** "F1" to "F99" as they stand, else null. */
export function functionKeyName(name: string): string | null {
  return /^F[0-9]{1,2}$/.test(name) ? name : null;
}
