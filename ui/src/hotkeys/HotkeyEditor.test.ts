import { beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import HotkeyEditor from "./HotkeyEditor.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";

const flush = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const base = () => ({
  language: "es",
  hotkeys: {
    toggle_minimap: "Ctrl+Shift+M",
    toggle_minimap_expand: "Ctrl+Alt+E",
    toggle_fullmap: "Ctrl+Alt+F",
    toggle_map_view: "",
    zoom_in: "Ctrl+Alt+Right",
  },
});

let bridge: FakeBridge;
let available = true;

beforeEach(() => {
  applySettingsLanguage({});
  available = true;
  bridge = installFakeBridge({
    check_hotkey_available: () => available,
    patch_settings: (a) => ({ ...base(), hotkeys: { ...base().hotkeys, ...(a.patch as { hotkeys: object }).hotkeys } }),
    apply_hotkeys: () => null,
  });
});

const field = (action: string) =>
  document.querySelector(`[data-action="${action}"] .hotkey-field`) as HTMLButtonElement;
const rowError = (action: string) => document.querySelector(`[data-action="${action}"] .hotkey-error`)?.textContent ?? null;
const cmds = () => bridge.calls.map((c) => c.cmd);

async function capture(action: string) {
  await fireEvent.click(field(action));
  await tick();
}

async function key(action: string, k: string, mods: Partial<KeyboardEventInit> = {}) {
  await fireEvent.keyDown(field(action), { key: k, ...mods });
  await flush();
}

describe("HotkeyEditor", () => {
  it("rebinds a hotkey: check, patch, apply, then hands on the new document", async () => {
    const onchanged = vi.fn();
    render(HotkeyEditor, { settings: base(), onchanged });
    await capture("zoom_in");
    expect(field("zoom_in").textContent).toBe("Pulsa teclas… (Esc para cancelar)");
    expect(field("zoom_in").classList.contains("capturing")).toBe(true);
    await key("zoom_in", "Control", { ctrlKey: true });
    await key("zoom_in", "Alt", { ctrlKey: true, altKey: true });
    expect(rowError("zoom_in")).toBeNull();
    expect(cmds()).toEqual([]);
    await key("zoom_in", "q", { ctrlKey: true, altKey: true });
    expect(bridge.calls).toEqual([
      { cmd: "check_hotkey_available", args: { spec: "Ctrl+Alt+Q" } },
      { cmd: "patch_settings", args: { patch: { hotkeys: { zoom_in: "Ctrl+Alt+Q" } } } },
      { cmd: "apply_hotkeys", args: {} },
    ]);
    expect(onchanged).toHaveBeenCalledTimes(1);
    expect(onchanged.mock.calls[0]?.[0].hotkeys.zoom_in).toBe("Ctrl+Alt+Q");
    expect(field("zoom_in").classList.contains("capturing")).toBe(false);
  });

  it.each([
    { name: "a key without modifier", action: "zoom_in", k: "q", mods: {}, error: "Combinación no válida — falta una tecla modificadora" },
    { name: "a key without a name", action: "zoom_in", k: "?", mods: { ctrlKey: true }, error: "Combinación no válida — falta una tecla modificadora" },
    { name: "the combination of an action without a row", action: "zoom_in", k: "f", mods: { ctrlKey: true, altKey: true }, error: "Duplica otro atajo de esta app" },
    { name: "another row's combination", action: "toggle_minimap", k: "ArrowRight", mods: { ctrlKey: true, altKey: true }, error: "Duplica otro atajo de esta app" },
  ])("refuses $name and keeps capturing", async ({ action, k, mods, error }) => {
    render(HotkeyEditor, { settings: base(), onchanged: vi.fn() });
    await capture(action);
    await key(action, k, mods);
    expect(rowError(action)).toBe(error);
    expect(cmds()).toEqual([]);
    expect(field(action).classList.contains("capturing")).toBe(true);
  });

  it("shows a combination held by another program and saves once a free one is pressed", async () => {
    available = false;
    const onchanged = vi.fn();
    render(HotkeyEditor, { settings: base(), onchanged });
    await capture("mark_here");
    await key("mark_here", "b", { ctrlKey: true, altKey: true });
    expect(rowError("mark_here")).toBe("Esta combinación la usa otra aplicación");
    expect(cmds()).toEqual(["check_hotkey_available"]);
    available = true;
    await key("mark_here", "n", { ctrlKey: true, altKey: true });
    expect(rowError("mark_here")).toBeNull();
    expect(cmds()).toEqual(["check_hotkey_available", "check_hotkey_available", "patch_settings", "apply_hotkeys"]);
    expect(onchanged).toHaveBeenCalledTimes(1);
  });

  it("saves a bare F9 for the expand toggle", async () => {
    render(HotkeyEditor, { settings: base(), onchanged: vi.fn() });
    await capture("toggle_minimap_expand");
    await key("toggle_minimap_expand", "F9");
    expect(bridge.calls[1]).toEqual({ cmd: "patch_settings", args: { patch: { hotkeys: { toggle_minimap_expand: "F9" } } } });
  });

  it("saves the row's own combination again without the availability check", async () => {
    render(HotkeyEditor, { settings: base(), onchanged: vi.fn() });
    await capture("toggle_minimap");
    await key("toggle_minimap", "m", { ctrlKey: true, shiftKey: true });
    expect(cmds()).toEqual(["patch_settings", "apply_hotkeys"]);
  });

  it("ends capturing on Escape and on losing the focus, changing nothing", async () => {
    render(HotkeyEditor, { settings: base(), onchanged: vi.fn() });
    await capture("zoom_in");
    await key("zoom_in", "q");
    await key("zoom_in", "Escape");
    expect(field("zoom_in").textContent).toBe("Ctrl+Alt+Right");
    expect(rowError("zoom_in")).toBe("Combinación no válida — falta una tecla modificadora");
    await capture("zoom_out");
    await fireEvent.blur(field("zoom_out"));
    await tick();
    expect(field("zoom_out").classList.contains("capturing")).toBe(false);
    // Keys outside a capture are left alone.
    await key("zoom_out", "q", { ctrlKey: true });
    expect(cmds()).toEqual([]);
  });

  it("shows the empty binding as empty and a missing one as a dash, with the English labels", async () => {
    applySettingsLanguage({ language: "en" });
    render(HotkeyEditor, { settings: base(), onchanged: vi.fn() });
    expect(field("toggle_map_view").textContent).toBe("");
    expect(field("reload_ui").textContent).toBe("—");
    expect(screen.getByText("Toggle full map / minimap (minimap button)")).toBeTruthy();
    expect(document.querySelectorAll(".hotkey-row")).toHaveLength(11);
  });
});
