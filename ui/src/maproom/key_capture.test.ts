import { describe, expect, it } from "vitest";
import { captureButton, captureKey, keyName } from "./key_capture";

const press = (code: string, key: string, mods: Partial<{ ctrlKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
  code,
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("key names", () => {
  it.each([
    ["F8", "F8", "F8"],
    ["F12", "F12", "F12"],
    ["KeyQ", "q", "Q"],
    ["KeyQ", "a", "Q"], // the physical key, whatever the layout
    ["Digit7", "/", "7"],
    ["Numpad8", "8", "VK68"],
    ["Numpad0", "Insert", "VK60"],
    ["NumpadAdd", "+", "VK6B"],
    ["Space", " ", "Space"],
    ["ArrowUp", "ArrowUp", "Up"],
    ["Backspace", "Backspace", "VK08"],
    ["Equal", "=", "Plus"],
    ["Backquote", "`", "VKC0"],
    ["IntlRo", "ñ", null],
    ["Unidentified", "x", "X"],
    ["Unidentified", "Tab", "Tab"],
    ["CapsLock", "CapsLock", "VK14"],
    ["PrintScreen", "PrintScreen", "VK2C"],
    ["ScrollLock", "ScrollLock", "VK91"],
    ["Pause", "Pause", "VK13"],
    ["ContextMenu", "ContextMenu", "VK5D"],
    ["AudioVolumeUp", "AudioVolumeUp", null],
  ])("%s (%j) is %j", (code, key, name) => {
    expect(keyName(code, key)).toBe(name);
  });
});

describe("capturing", () => {
  it.each([
    [press("F8", "F8", { ctrlKey: true, shiftKey: true }), { kind: "spec", spec: "Ctrl+Shift+F8" }],
    [press("Numpad8", "8", { shiftKey: true }), { kind: "spec", spec: "Shift+VK68" }],
    [press("KeyV", "v", { altKey: true, ctrlKey: true }), { kind: "spec", spec: "Ctrl+Alt+V" }],
    [press("Escape", "Escape", { ctrlKey: true }), { kind: "cancel" }],
    [press("ControlLeft", "Control", { ctrlKey: true }), { kind: "ignore" }],
    [press("ShiftRight", "Shift", { shiftKey: true }), { kind: "ignore" }],
    [press("MetaLeft", "Meta"), { kind: "ignore" }],
    [press("AudioVolumeUp", "AudioVolumeUp"), { kind: "ignore" }],
  ])("%j gives %j", (e, want) => {
    expect(captureKey(e)).toEqual(want);
  });

  const all = ["Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"];
  const noSide = ["Mouse1", "Mouse2", "Mouse3"];
  it.each([
    [0, { ctrlKey: true }, all, "Ctrl+Mouse1"],
    [1, {}, all, "Mouse3"],
    [2, { metaKey: true, shiftKey: true }, all, "Shift+Meta+Mouse2"],
    [3, { altKey: true }, all, "Alt+Mouse4"],
    [4, {}, all, "Mouse5"],
    [5, {}, all, null],
    // A button the host cannot read is not captured.
    [0, {}, noSide, "Mouse1"],
    [3, {}, noSide, null],
    [4, { ctrlKey: true }, noSide, null],
    [0, {}, [], null],
  ])("mouse button %i with %j, readable %j, is %j", (button, mods, readable, spec) => {
    const e = { button, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods };
    expect(captureButton(e, readable)).toBe(spec);
  });
});
