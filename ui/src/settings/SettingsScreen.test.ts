import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import SettingsScreen from "./SettingsScreen.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import type { Settings } from "../lib/host/core";

const flush = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

function merge(a: any, b: any): any {
  if (!b || typeof b !== "object" || Array.isArray(b) || !a || typeof a !== "object") return b;
  const out = { ...a };
  for (const [k, v] of Object.entries(b)) out[k] = merge(a[k], v);
  return out;
}

let doc: Settings;
let bridge: FakeBridge;
let basemap: { resolve?: () => void; reject?: (e: unknown) => void };

beforeEach(() => {
  applySettingsLanguage({});
  doc = {
    language: "es",
    number_format: "auto",
    minimap: { visible: true, corner: "top-left", size_px: 260, opacity: 0.85, margin_px: 16, radius_m: 600 },
    map: { basemap: "quarlen" },
    hotkeys: { zoom_in: "Ctrl+Alt+Right" },
  };
  basemap = {};
  bridge = installFakeBridge({
    get_settings: () => doc,
    patch_settings: (a) => (doc = merge(doc, a.patch)),
    set_basemap_source: () => new Promise<null>((res, rej) => (basemap = { resolve: () => res(null), reject: rej })),
    open_trails_folder: () => null,
    fetch_data: () => null,
  });
});

const patches = () => bridge.calls.filter((c) => c.cmd === "patch_settings").map((c) => c.args.patch);
const section = (name: string) => document.querySelector(`[data-section="${name}"]`) as HTMLElement;

async function mounted() {
  render(SettingsScreen);
  await flush();
}

describe("SettingsScreen", () => {
  it("draws nothing before the document arrives", () => {
    bridge.handlers.set("get_settings", () => new Promise(() => {}));
    render(SettingsScreen);
    expect(document.querySelector(".settings-page")).toBeNull();
  });

  it("changes the language with a patch of just the language", async () => {
    await mounted();
    expect(screen.getByText("CENTRO DE MANDO")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Español" }).getAttribute("aria-pressed")).toBe("true");
    await fireEvent.click(screen.getByRole("button", { name: "English" }));
    await flush();
    expect(patches()).toEqual([{ language: "en" }]);
    expect(screen.getByText("CONTROL CENTER")).toBeTruthy();
    expect(screen.getByText("Customize map markers")).toBeTruthy();
    expect(screen.getByRole("button", { name: "English" }).classList.contains("active")).toBe(true);
  });

  it("shows fixed English pairs for a document without a language while the tables stay Spanish", async () => {
    delete doc.language;
    await mounted();
    expect(screen.getByText("CONTROL CENTER")).toBeTruthy();
    expect(screen.getByText("Idioma")).toBeTruthy();
  });

  it.each([
    { label: "Mostrar minimapa", key: "visible", value: false },
    { label: "Clic para agrandar", key: "click_to_expand", value: false },
    { label: "Solo con el juego abierto", key: "require_game", value: true },
  ])("patches minimap.$key from its check box", async ({ label, key, value }) => {
    await mounted();
    await fireEvent.click(screen.getByLabelText(label));
    await flush();
    expect(patches()).toEqual([{ minimap: { [key]: value } }]);
  });

  it.each([
    { label: "Color de tu punto", patch: { minimap: { player_color: "#112233" } } },
    { label: "Color del rastro", patch: { minimap: { trail_color: "#112233" } } },
    { label: "Agua", patch: { minimap: { poi_colors: { water: "#112233" } } } },
    { label: "Referencias del servidor", patch: { minimap: { poi_colors: { vornpilot: "#112233" } } } },
  ])("patches $label once the colour is committed", async ({ label, patch }) => {
    await mounted();
    const input = screen.getByLabelText(label) as HTMLInputElement;
    input.value = "#112233";
    await fireEvent.input(input);
    expect(patches()).toEqual([]);
    await fireEvent.change(input);
    await flush();
    expect(patches()).toEqual([patch]);
  });

  it("sends one patch per slider step while dragging", async () => {
    await mounted();
    const size = screen.getByLabelText("Tamaño") as HTMLInputElement;
    for (let v = 190; v <= 400; v += 10) {
      size.value = String(v);
      await fireEvent.input(size);
    }
    await flush();
    expect(patches()).toHaveLength(22);
    expect(patches()[0]).toEqual({ minimap: { size_px: 190 } });
    expect(patches()[21]).toEqual({ minimap: { size_px: 400 } });
    expect(size.closest("label")?.querySelector(".slider-value")?.textContent).toBe("400 px");
  });

  it("shows a missing marker size at its fallback and writes the key when moved", async () => {
    await mounted();
    const poi = screen.getByLabelText("Puntos de interés") as HTMLInputElement;
    expect(poi.value).toBe("3.5");
    expect(poi.closest("label")?.querySelector(".slider-value")?.textContent).toBe("3.5 px");
    poi.value = "4";
    await fireEvent.input(poi);
    await flush();
    expect(patches()).toEqual([{ minimap: { poi_size_px: 4 } }]);
  });

  it("shows the opacity as a percentage", async () => {
    await mounted();
    const op = screen.getByLabelText("Opacidad") as HTMLInputElement;
    expect(op.closest("label")?.querySelector(".slider-value")?.textContent).toBe("85%");
  });

  it.each([
    { name: "Abajo derecha", patch: { minimap: { corner: "bottom-right" } } },
    { name: "EE. UU. (1,234.5)", patch: { number_format: "us" } },
  ])("patches the choice $name", async ({ name, patch }) => {
    await mounted();
    expect(screen.getByRole("button", { name: "Arriba izquierda" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Automático" }).getAttribute("aria-pressed")).toBe("true");
    await fireEvent.click(screen.getByRole("button", { name }));
    await flush();
    expect(patches()).toEqual([patch]);
    expect(screen.getByRole("button", { name }).getAttribute("aria-pressed")).toBe("true");
  });

  it("changes the basemap: busy while it runs, then the document is read again", async () => {
    await mounted();
    const select = screen.getByLabelText("Estilo del mapa") as HTMLSelectElement;
    expect(select.value).toBe("quarlen");
    select.value = "vornmaps_dark";
    await fireEvent.change(select);
    await flush();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "set_basemap_source", args: { source: "vornmaps_dark" } });
    expect(select.disabled).toBe(true);
    expect(screen.getByText("Preparando el mapa…")).toBeTruthy();
    doc = merge(doc, { map: { basemap: "vornmaps_dark" } });
    basemap.resolve?.();
    await flush();
    expect(bridge.calls.at(-1)?.cmd).toBe("get_settings");
    expect(select.disabled).toBe(false);
    expect(select.value).toBe("vornmaps_dark");
    expect(patches()).toEqual([]);
  });

  it("shows a failed basemap change as an alert until the next change", async () => {
    await mounted();
    const select = screen.getByLabelText("Estilo del mapa") as HTMLSelectElement;
    select.value = "vornmaps_light";
    await fireEvent.change(select);
    await flush();
    basemap.reject?.("download failed: 404");
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("download failed: 404");
    expect(select.disabled).toBe(false);
    select.value = "quarlen";
    await fireEvent.change(select);
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens the trails folder and re-downloads until the download reports its end", async () => {
    await mounted();
    await fireEvent.click(screen.getByRole("button", { name: "Abrir carpeta de rutas" }));
    const again = screen.getByRole("button", { name: "Volver a descargar datos del mapa" }) as HTMLButtonElement;
    await fireEvent.click(again);
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "fetch_data" || c.cmd === "open_trails_folder")).toEqual([
      { cmd: "open_trails_folder", args: {} },
      { cmd: "fetch_data", args: { force: true } },
    ]);
    expect(again.disabled).toBe(true);
    expect(again.textContent).toBe("Descargando…");
    bridge.fire("fetch://finished", { ok: true, basemapOk: true, poisOk: true });
    await flush();
    expect(again.disabled).toBe(false);
    expect(again.textContent).toBe("Volver a descargar datos del mapa");
  });

  it("follows changes made elsewhere and stops listening when unmounted", async () => {
    const view = render(SettingsScreen);
    await flush();
    expect((screen.getByLabelText("Mostrar minimapa") as HTMLInputElement).checked).toBe(true);
    bridge.fire("settings://changed", merge(doc, { minimap: { visible: false, opacity: 0.5 } }));
    await flush();
    expect((screen.getByLabelText("Mostrar minimapa") as HTMLInputElement).checked).toBe(false);
    expect(screen.getByLabelText("Opacidad").closest("label")?.querySelector(".slider-value")?.textContent).toBe("50%");
    view.unmount();
    await flush();
    expect(bridge.listenerCount("settings://changed")).toBe(0);
    expect(bridge.listenerCount("fetch://finished")).toBe(0);
  });

  it("hosts the hotkey editor and keeps the document it saves", async () => {
    bridge.handlers.set("check_hotkey_available", () => true);
    bridge.handlers.set("apply_hotkeys", () => null);
    await mounted();
    const field = section("hotkeys").querySelector('[data-action="zoom_in"] .hotkey-field') as HTMLButtonElement;
    await fireEvent.click(field);
    await fireEvent.keyDown(field, { key: "z", ctrlKey: true, altKey: true });
    await flush();
    expect(patches()).toEqual([{ hotkeys: { zoom_in: "Ctrl+Alt+Z" } }]);
    expect(field.textContent).toBe("Ctrl+Alt+Z");
  });
});
