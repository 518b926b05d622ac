import { describe, expect, it } from "vitest";
import { bindingLabel, buildCombination, duplicateOf, HOTKEY_ROWS, keyName, type KeyPress } from "./hotkey_rules";

const press = (key: string, mods: string = ""): KeyPress => ({
  key,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("keyName", () => {
  it.each([
    ["ArrowLeft", "Left"], ["ArrowUp", "Up"], ["ArrowRight", "Right"], ["ArrowDown", "Down"],
    [" ", "Space"], ["Enter", "Enter"], ["Tab", "Tab"], ["Insert", "Insert"], ["Delete", "Delete"],
    ["Home", "Home"], ["End", "End"], ["PageUp", "PageUp"], ["PageDown", "PageDown"],
    ["+", "Plus"], ["=", "Plus"], ["-", "Minus"], ["q", "Q"], ["Q", "Q"], ["7", "7"],
    ["F5", "F5"], ["F12", "F12"], ["F9", "F9"],
    ["?", null], ["Escape", null], ["F123", null], ["é", null], ["Backspace", null], ["Control", null], ["f5", null],
  ])("%j -> %j", (key, name) => {
    expect(keyName(key)).toBe(name);
  });
});

describe("buildCombination", () => {
  it.each<[string, KeyPress, ReturnType<typeof buildCombination>]>([
    ["zoom_in", press("Control", "c"), { kind: "modifier-only" }],
    ["zoom_in", press("Alt", "ca"), { kind: "modifier-only" }],
    ["zoom_in", press("Meta", "m"), { kind: "modifier-only" }],
    ["zoom_in", press("q", "ca"), { kind: "combo", text: "Ctrl+Alt+Q" }],
    ["zoom_in", press("ArrowRight", "ca"), { kind: "combo", text: "Ctrl+Alt+Right" }],
    ["reload_ui", press("F5", "cs"), { kind: "combo", text: "Ctrl+Shift+F5" }],
    ["mark_here", press("b", "cmsa"), { kind: "combo", text: "Ctrl+Alt+Shift+Win+B" }],
    ["zoom_in", press("+", "c"), { kind: "combo", text: "Ctrl+Plus" }],
    ["zoom_in", press("=", "c"), { kind: "combo", text: "Ctrl+Plus" }],
    ["zoom_in", press("?", "c"), { kind: "invalid" }],
    ["zoom_in", press("q"), { kind: "invalid" }],
    ["toggle_minimap", press("F9"), { kind: "invalid" }],
    ["toggle_minimap_expand", press("F9"), { kind: "combo", text: "F9" }],
    ["toggle_minimap_expand", press("?"), { kind: "invalid" }],
  ])("%s %j", (action, ev, want) => {
    expect(buildCombination(action, ev)).toEqual(want);
  });
});

describe("bindings", () => {
  const settings = { hotkeys: { zoom_in: "Ctrl+Alt+Right", toggle_fullmap: "Ctrl+Alt+F", toggle_map_view: "", weird: 5 } };

  it.each([
    ["zoom_in", "Ctrl+Alt+Right"],
    ["toggle_map_view", ""],
    ["zoom_out", "—"],
    ["weird", "—"],
  ])("%s shows %j", (action, label) => {
    expect(bindingLabel(settings, action)).toBe(label);
  });

  it.each([
    ["zoom_out", "Ctrl+Alt+F", "toggle_fullmap"],
    ["zoom_out", "Ctrl+Alt+Right", "zoom_in"],
    ["zoom_in", "Ctrl+Alt+Right", null],
    ["zoom_out", "ctrl+alt+right", null],
    ["zoom_out", "Ctrl+Alt+Q", null],
  ])("%s with %s duplicates %j", (action, text, other) => {
    expect(duplicateOf(settings, action, text)).toBe(other);
  });

  it("has one row per action except the full-map alias", () => {
    expect(HOTKEY_ROWS).not.toContain("toggle_fullmap");
    expect(HOTKEY_ROWS[0]).toBe("toggle_minimap");
    expect(HOTKEY_ROWS.at(-1)).toBe("reload_ui");
  });
});
