import { describe, expect, it } from "vitest";
import { keyName as editorKeyName } from "../hotkeys/hotkey_rules";
import { keyName as captureKeyName } from "../maproom/key_capture";
import { functionKeyName, KEY_CODE_NAMES, KEY_VALUE_NAMES, letterOrDigitName, nameIn } from "./key_names";

describe("key names", () => {
  // A key that both screens read by its value gets the same name from each.
  it.each(Object.keys(KEY_VALUE_NAMES))("the editor and the capture name %j alike", (key) => {
    expect(editorKeyName(key)).toBe(KEY_VALUE_NAMES[key]);
    expect(captureKeyName("Unidentified", key)).toBe(KEY_VALUE_NAMES[key]);
  });

  it("a code that names a shared key gives the name its value gives", () => {
    for (const [code, value] of [["ArrowLeft", "ArrowLeft"], ["Space", " "], ["Tab", "Tab"], ["PageDown", "PageDown"]]) {
      expect(KEY_CODE_NAMES[code as string]).toBe(KEY_VALUE_NAMES[value as string]);
    }
  });

  it.each([
    ["toString", null], ["constructor", null], ["Home", "Home"], [" ", "Space"],
  ])("nameIn reads only the table's own members: %j -> %j", (key, name) => {
    expect(nameIn(KEY_VALUE_NAMES, key as string)).toBe(name);
  });

  it.each([
    ["q", "Q", null], ["7", "7", null], ["F5", null, "F5"], ["F12", null, "F12"], ["F123", null, null],
    ["f5", null, null], ["é", null, null], ["", null, null],
  ])("%j: letter or digit %j, function key %j", (key, letter, fn) => {
    expect(letterOrDigitName(key as string)).toBe(letter);
    expect(functionKeyName(key as string)).toBe(fn);
  });
});
