import { beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { tick } from "svelte";
import MapSidePanel from "./MapSidePanel.svelte";
import { applySettingsLanguage } from "../lib/i18n";
import type { NearestWaypoint, PositionPayload, WaypointPx } from "../lib/host/core";
import type { Place } from "./poi_plan";
import { LAYERS_OPEN_KEY } from "./panel";

const wp = (id: string, name: string, color: string | null = null, px = 1, py = 2): WaypointPx => ({
  id, name, x: 0, y: 0, z: 0, color, created: null, px, py,
});

const position: PositionPayload = {
  xCm: -231654.353, yCm: 52099.673, zCm: 0, px: 100, py: 200, headingDeg: 44.6, compassKey: "dir.NE", inBounds: true,
};

function setup(over: Record<string, unknown> = {}) {
  const cb = {
    ontogglelayer: vi.fn(),
    ontogglezonelabels: vi.fn(),
    onrename: vi.fn(),
    ondelete: vi.fn(),
    onfocus: vi.fn(),
    oncleartrail: vi.fn(),
    onsetcolor: vi.fn(),
    onlocate: vi.fn(),
    onsearchcoords: vi.fn(async () => false),
  };
  const props: Record<string, unknown> & typeof cb = {
    available: [] as string[],
    layers: {},
    zoneLabels: true,
    position: null as PositionPayload | null,
    nearest: null as NearestWaypoint | null,
    waypoints: [] as WaypointPx[],
    places: [] as Place[],
    companionNote: null as string | null,
    ...cb,
    ...over,
  };
  const view = render(MapSidePanel, props as never);
  return { ...props, view };
}

const search = () => screen.getByTestId("map-search") as HTMLInputElement;
async function type(text: string) {
  await fireEvent.input(search(), { target: { value: text } });
}
const hitLabels = () => [...document.querySelectorAll(".sp-hit-label")].map((e) => e.textContent);
const flush = async () => {
  for (let i = 0; i < 3; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

beforeEach(() => {
  applySettingsLanguage({});
  localStorage.clear();
});

describe("search", () => {
  const camps = Array.from({ length: 10 }, (_, i) => wp(`w${i + 1}`, `Camp ${i + 1}`));
  const places: Place[] = [{ label: "Lago Azul", px: 7, py: 8, kind: "water" }];

  it.each([
    { name: "only spaces", text: "   ", hits: [], coordsRow: false, noResults: false },
    { name: "camp: the first six", text: "camp", hits: ["Camp 1", "Camp 2", "Camp 3", "Camp 4", "Camp 5", "Camp 6"], coordsRow: false, noResults: false },
    { name: "a place", text: "azul", hits: ["Lago Azul"], coordsRow: false, noResults: false },
    { name: "12,5: the coordinates row", text: "12,5", hits: [], coordsRow: true, noResults: false },
    { name: "7: a single digit is no coordinates", text: "7", hits: ["Camp 7"], coordsRow: false, noResults: false },
    { name: "a lone digit without hits", text: "x4", hits: [], coordsRow: false, noResults: true },
    { name: "camp 1 with digits is both", text: "Camp 1", hits: ["Camp 1", "Camp 10"], coordsRow: false, noResults: false },
    { name: "nothing", text: "volcán", hits: [], coordsRow: false, noResults: true },
  ])("$name", async ({ text, hits, coordsRow, noResults }) => {
    setup({ waypoints: camps, places });
    await type(text);
    expect(hitLabels()).toEqual(hits);
    expect(screen.queryByText("→ Ir a estas coordenadas") !== null).toBe(coordsRow);
    expect(screen.queryByText("Sin resultados") !== null).toBe(noResults);
  });

  it("colours the dots of waypoint and place hits", async () => {
    setup({ waypoints: [wp("1", "Lago")], places });
    await type("lago");
    const dots = [...document.querySelectorAll(".sp-hit .sp-dot")].map((d) => (d as HTMLElement).style.background);
    expect(dots).toEqual(["rgb(79, 195, 247)", "rgb(90, 154, 138)"]);
  });

  it.each([
    { name: "click", act: async () => fireEvent.click(screen.getByText("Lago Azul")) },
    { name: "Enter", act: async () => fireEvent.keyDown(search(), { key: "Enter" }) },
  ])("$name on a hit locates it and clears the text", async ({ act }) => {
    const { onlocate, onsearchcoords } = setup({ places });
    await type("azul");
    await act();
    expect(onlocate).toHaveBeenCalledWith(7, 8);
    expect(onsearchcoords).not.toHaveBeenCalled();
    expect(search().value).toBe("");
  });

  it("Escape clears the text", async () => {
    setup({ places });
    await type("azul");
    await fireEvent.keyDown(search(), { key: "Escape" });
    expect(search().value).toBe("");
    expect(hitLabels()).toEqual([]);
  });

  it("Enter without hits runs the coordinate search; a failure shows until the next key", async () => {
    const { onsearchcoords } = setup();
    await type("-231654.353 52099.673");
    await fireEvent.keyDown(search(), { key: "Enter" });
    await flush();
    expect(onsearchcoords).toHaveBeenCalledWith("-231654.353 52099.673");
    const failed = screen.getByText("No se pudieron leer las coordenadas — revisa el texto pegado");
    expect(failed.style.color).toBe("rgb(255, 138, 128)");
    expect(search().value).toBe("-231654.353 52099.673");
    await fireEvent.keyDown(search(), { key: "ArrowLeft" });
    expect(screen.queryByText(/No se pudieron leer/)).toBeNull();
  });

  it("a successful coordinate search clears the text", async () => {
    const { onsearchcoords } = setup({ onsearchcoords: vi.fn(async () => true) });
    await type("12,5 7");
    await fireEvent.click(screen.getByText("→ Ir a estas coordenadas"));
    await flush();
    expect(onsearchcoords).toHaveBeenCalledWith("12,5 7");
    expect(search().value).toBe("");
    expect(screen.queryByText(/No se pudieron leer/)).toBeNull();
  });

  it("Enter on a text that is not coordinates and has no hits does nothing", async () => {
    const { onsearchcoords, onlocate } = setup();
    await type("volcán");
    await fireEvent.keyDown(search(), { key: "Enter" });
    await flush();
    expect(onsearchcoords).not.toHaveBeenCalled();
    expect(onlocate).not.toHaveBeenCalled();
  });
});

describe("layers", () => {
  const rows = () => [...document.querySelectorAll(".sp-layer-row[data-layer]")].map((r) => r.getAttribute("data-layer"));

  it("lists the available keys in the layer order, checked unless switched off", () => {
    setup({ available: ["region", "water", "freshwater", "unknown"], layers: { water: false, region: true } });
    expect(rows()).toEqual(["freshwater", "water", "region"]);
    const checked = [...document.querySelectorAll<HTMLInputElement>(".sp-layer-row[data-layer] input")].map((i) => i.checked);
    expect(checked).toEqual([true, false, true]);
    expect(screen.getByText("Agua dulce")).toBeTruthy();
    const box = document.querySelector<HTMLInputElement>('[data-layer="water"] input')!;
    expect(box.style.accentColor).toMatch(/^(#5a9a8a|rgb\(90, 154, 138\))$/);
  });

  it.each([
    { key: "water", layers: { water: false }, shown: true },
    { key: "region", layers: {}, shown: false },
  ])("toggling $key calls back with shown=$shown", async ({ key, layers, shown }) => {
    const { ontogglelayer } = setup({ available: [key], layers });
    await fireEvent.click(document.querySelector<HTMLInputElement>(`[data-layer="${key}"] input`)!);
    expect(ontogglelayer).toHaveBeenCalledWith(key, shown);
  });

  it.each([true, false])("zone labels checked=%s toggles to the other value", async (on) => {
    const { ontogglezonelabels } = setup({ zoneLabels: on });
    const box = screen.getByLabelText("Etiquetas de zona") as HTMLInputElement;
    expect(box.checked).toBe(on);
    await fireEvent.click(box);
    expect(ontogglezonelabels).toHaveBeenCalledWith(!on);
  });

  it("shows the companion note", () => {
    setup({ available: ["vornpilot"], companionNote: "Mapa en vivo desactivado en este server." });
    expect(screen.getByText("Mapa en vivo desactivado en este server.").className).toContain("sp-muted");
  });

  it("collapses, stores the state and starts closed after a restart", async () => {
    setup({ available: ["water"] });
    expect(screen.getByText("Contraer")).toBeTruthy();
    await fireEvent.click(screen.getByText("Capas del mapa"));
    expect(localStorage.getItem(LAYERS_OPEN_KEY)).toBe("false");
    expect(rows()).toEqual([]);
    expect(screen.getByText("Expandir")).toBeTruthy();
    cleanupAndRender();
    expect(rows()).toEqual([]);
    await fireEvent.click(screen.getByText("Capas del mapa"));
    expect(localStorage.getItem(LAYERS_OPEN_KEY)).toBe("true");
    expect(rows()).toEqual(["water"]);
  });

  function cleanupAndRender() {
    document.body.innerHTML = "";
    setup({ available: ["water"] });
  }
});

describe("trail", () => {
  it("clears through the callback and explains what is kept", async () => {
    const { oncleartrail } = setup();
    await fireEvent.click(screen.getByText("Borrar ruta"));
    expect(oncleartrail).toHaveBeenCalledOnce();
    expect(screen.getByText(/los archivos de historial en disco se conservan/)).toBeTruthy();
  });
});

describe("position block", () => {
  it.each([
    { name: "Spanish", lang: "es", pos: position, coords: "X -231.654 Y 52.100", lines: ["Noreste 45°"] },
    { name: "English", lang: "en", pos: position, coords: "X -231,654 Y 52,100", lines: ["North-East 45°"] },
    { name: "no heading, off the map", lang: "es", pos: { ...position, headingDeg: null, compassKey: null, inBounds: false }, coords: "X -231.654 Y 52.100", lines: ["Fuera del mapa", "Rumbo desconocido"] },
  ])("$name", ({ lang, pos, coords, lines }) => {
    applySettingsLanguage({ language: lang });
    setup({ position: pos });
    const block = screen.getByTestId("position-block");
    expect(screen.getByTestId("position-coords").textContent).toBe(coords);
    expect([...block.querySelectorAll("p")].map((p) => p.textContent)).toEqual(lines);
  });

  it.each([
    { lang: "es", m: 850.4, want: "Oeste · 850 m" },
    { lang: "en", m: 1520, want: "West · 1.52 km" },
  ])("nearest waypoint at $m m in $lang", ({ lang, m, want }) => {
    applySettingsLanguage({ language: lang });
    setup({ position, nearest: { id: "1", name: "Cueva", bearingDeg: 270, compassKey: "dir.W", distanceM: m } });
    const n = screen.getByTestId("nearest-waypoint");
    expect(within(n).getByText("Cueva")).toBeTruthy();
    expect(within(n).getByText(want)).toBeTruthy();
  });

  it("without a position explains how to get one", () => {
    setup();
    expect(screen.getByText("Sin posición aún")).toBeTruthy();
    expect(screen.getByText(/pulsa Tab y haz clic en «Asset Location»/)).toBeTruthy();
  });
});

describe("waypoint list", () => {
  it("says how to add one when the list is empty", () => {
    setup();
    expect(screen.getByText("Aún no hay puntos. Clic derecho en el mapa para añadir uno.")).toBeTruthy();
    expect(screen.queryByTestId("waypoint-list")).toBeNull();
  });

  it("lists every waypoint of a list that repeats an id or lacks one", async () => {
    const nameless = { ...wp("x", "Sin id") } as Partial<WaypointPx>;
    delete nameless.id;
    setup({ waypoints: [wp("a", "Cueva"), wp("a", "Cueva bis"), nameless, wp("b", "Lago")] });
    const names = screen.getAllByTestId("waypoint-item").map((li) => li.textContent!);
    expect(names.map((n) => ["Cueva bis", "Cueva", "Sin id", "Lago"].find((w) => n.includes(w)))).toEqual(["Cueva", "Cueva bis", "Sin id", "Lago"]);
  });

  it("focuses, deletes and shows each waypoint's colour", async () => {
    const a = wp("a", "Cueva del oso", "#ef5350");
    const b = wp("b", "Lago");
    const { onfocus, ondelete } = setup({ waypoints: [a, b] });
    const items = screen.getAllByTestId("waypoint-item");
    expect(items.map((i) => i.getAttribute("data-id"))).toEqual(["a", "b"]);
    const name = within(items[0]!).getByText("Cueva del oso");
    expect(name.getAttribute("title")).toBe("Cueva del oso");
    await fireEvent.click(name);
    expect(onfocus).toHaveBeenCalledWith(a);
    await fireEvent.click(within(items[1]!).getByTitle("Eliminar"));
    expect(ondelete).toHaveBeenCalledWith(b);
    const colours = items.map((i) => (i.querySelector(".sp-wp-color") as HTMLElement).style.background);
    expect(colours).toEqual(["rgb(239, 83, 80)", "rgb(79, 195, 247)"]);
  });

  it.each([
    [null, "#4fc3f7"],
    ["#4fc3f7", "#ef5350"],
    ["#eceff1", "#4fc3f7"],
    ["#010203", "#4fc3f7"],
  ])("the colour button of a waypoint coloured %j sets %s", async (colour, next) => {
    const w = wp("a", "Lago", colour);
    const { onsetcolor } = setup({ waypoints: [w] });
    await fireEvent.click(screen.getByTitle("Cambiar color"));
    expect(onsetcolor).toHaveBeenCalledWith(w, next);
  });

  it.each([
    { name: "Enter commits the trimmed text", text: "  Cueva nueva ", end: "Enter", want: ["a", "Cueva nueva"] },
    { name: "leaving the field commits", text: "Otra", end: "blur", want: ["a", "Otra"] },
    { name: "an empty text keeps the old name", text: "", end: "Enter", want: null },
    { name: "a blank text keeps the old name", text: "   ", end: "blur", want: null },
    { name: "Escape cancels", text: "Nada", end: "Escape", want: null },
  ])("rename: $name", async ({ text, end, want }) => {
    const { onrename } = setup({ waypoints: [wp("a", "Lago")] });
    await fireEvent.click(screen.getByTitle("Renombrar"));
    const input = screen.getByTestId("waypoint-item").querySelector("input")!;
    expect(input.value).toBe("Lago");
    expect(document.activeElement).toBe(input);
    await fireEvent.input(input, { target: { value: text } });
    if (end === "blur") await fireEvent.blur(input);
    else await fireEvent.keyDown(input, { key: end });
    // Whatever happened, the field is gone and a later blur commits nothing more.
    expect(screen.getByTestId("waypoint-item").querySelector("input")).toBeNull();
    expect(onrename.mock.calls).toEqual(want ? [want] : []);
    expect(screen.getByText("Lago")).toBeTruthy();
  });

  it("shows hostile names as text", () => {
    setup({ waypoints: [wp("a", "<img src=x onerror=alert(1)>")] });
    const item = screen.getByTestId("waypoint-item");
    expect(item.querySelector("img")).toBeNull();
    expect(within(item).getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
  });
});
