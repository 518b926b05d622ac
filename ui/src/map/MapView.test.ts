import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { tick, type Component } from "svelte";
import MapView from "./MapView.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import type { PositionPayload, WaypointPx } from "../lib/host/core";
import type { RoomPanelProps } from "./room";
import MapRoomPanel from "../maproom/MapRoomPanel.svelte";
import { installCanvas2d, type Canvas2d } from "../test/canvas_2d";

// The map's container measures 800 × 600 here (jsdom does no layout).
const MAP_W = 800;
const MAP_H = 600;
const sizeOf = (el: Element, n: number) => ((el as HTMLElement).dataset?.testid === "map" ? n : 0);
const origW = Object.getOwnPropertyDescriptor(Element.prototype, "clientWidth")!;
const origH = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;

const flush = async () => {
  for (let i = 0; i < 8; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

// Pan animations take 0.25 s.
const settle = async () => {
  await new Promise((r) => setTimeout(r, 320));
  await flush();
};

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

function pos(px: number, py: number, headingDeg: number | null = null): PositionPayload {
  return { xCm: px * 100, yCm: py * 100, zCm: 0, px, py, headingDeg, compassKey: headingDeg === null ? null : "dir.E", inBounds: true };
}

let bridge: FakeBridge;
let waypoints: WaypointPx[];
let settings: Record<string, unknown>;
let current: PositionPayload | null;
let answerYes: boolean;
let hostRoom: Record<string, unknown>;

function wp(id: string, name: string, px = 100, py = 100): WaypointPx {
  return { id, name, x: 0, y: 0, z: 0, color: null, created: null, px, py };
}

let canvas: Canvas2d;
afterEach(() => canvas.restore());

beforeEach(() => {
  canvas = installCanvas2d();
  Object.defineProperty(Element.prototype, "clientWidth", { configurable: true, get() { return sizeOf(this, MAP_W); } });
  Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get() { return sizeOf(this, MAP_H); } });
  applySettingsLanguage({});
  localStorage.clear();
  // Leaflet's keyboard handler scrolls the window back after focusing the map.
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  waypoints = [wp("w1", "Lago")];
  current = null;
  answerYes = true;
  hostRoom = { connected: false, room: null, playerId: null, players: [], marks: [], notes: [], lines: [] };
  settings = {
    layers: { water: true, region: true, patrol: true, freshwater: true, vornpilot: true },
    map: { zone_labels: true },
    minimap: { arrow_color: "#ABCDEF", player_color: "#123456" },
  };
  let next = 1;
  bridge = installFakeBridge({
    get_settings: () => settings,
    get_map_info: () => ({
      imageWidthPx: 1000, imageHeightPx: 1000, pxPerMX: 0.7, pxPerMY: 0.70044, source: "quarlen",
      overlays: [{ key: "freshwater", path: "/data/freshwater.png", boundsPx: [-10, -10, 1010, 1010] }],
    }),
    get_basemap_paths: () => ({ minimap: "/data/minimap.webp", fullmap: "/data/fullmap.webp", source: "quarlen", minimapDecodeWidth: null }),
    get_pois_render: () => [
      { key: "water", kind: "point", items: [{ label: "Lago Azul", px: 300, py: 300, xCm: 0, yCm: 0, pointsPx: [[290, 290], [310, 290], [300, 310]] }] },
      { key: "patrol", kind: "zone", items: [{ label: HOSTILE, px: 600, py: 600, xCm: 0, yCm: 0, labelPx: 600, labelPy: 600 }] },
      { key: "region", kind: "label", items: [{ label: "Norte", px: 500, py: 100, xCm: 0, yCm: 0 }] },
    ],
    vornpilot_overlay_map: () => ({ available: false, reason: "discord" }),
    get_previous_trail: () => ({ segmentsCm: [], segmentsPx: [[[0, 0], [10, 10]]] }),
    get_current_trail: () => ({ segmentsCm: [], segmentsPx: [[[20, 20], [30, 30]]] }),
    list_waypoints_px: () => waypoints.map((w) => ({ ...w })),
    nearest_waypoint: () => (current && waypoints[0] ? { id: waypoints[0].id, name: waypoints[0].name, bearingDeg: 90, compassKey: "dir.E", distanceM: 42 } : null),
    get_current_position: () => current,
    add_waypoint_at_pixel: ({ px, py, name }) => {
      const w = wp(`n${next++}`, name as string, px as number, py as number);
      waypoints.push(w);
      return w;
    },
    rename_waypoint: ({ id, name }) => {
      const w = waypoints.find((x) => x.id === id);
      if (w) w.name = name as string;
      return !!w;
    },
    delete_waypoint: ({ id }) => {
      const before = waypoints.length;
      waypoints = waypoints.filter((x) => x.id !== id);
      return waypoints.length !== before;
    },
    set_waypoint_color: ({ id, color }) => {
      const w = waypoints.find((x) => x.id === id);
      if (w) w.color = color as string;
      return !!w;
    },
    clear_trail: () => null,
    patch_settings: ({ patch }) => {
      const p = patch as Record<string, Record<string, unknown>>;
      for (const [k, v] of Object.entries(p)) settings[k] = { ...(settings[k] as object), ...v };
      return structuredClone(settings);
    },
    resolve_coordinates: ({ text }) => (text === "1 2" ? { xCm: 1, yCm: 2, px: 900, py: 900, inBounds: true } : null),
    "plugin:dialog|message": () => (answerYes ? "Yes" : "No"),
    maproom_state: () => hostRoom,
    maproom_add_mark_px: () => null,
    maproom_add_note_px: () => null,
    maproom_add_line_px: () => null,
    maproom_remove_overlay: () => null,
  });
});

afterEach(() => {
  Object.defineProperty(Element.prototype, "clientWidth", origW);
  Object.defineProperty(Element.prototype, "clientHeight", origH);
  vi.useRealTimers();
});

async function mountMap(props: Record<string, unknown> = {}) {
  const view = render(MapView, props);
  await flush();
  return view;
}

const mapEl = () => screen.getByTestId("map");
const arrowEl = () => document.querySelector<HTMLElement>('[data-testid="player-arrow"]');
const arrowMarkerEl = () => arrowEl()?.parentElement ?? null;
const callsOf = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

function mouse(type: string, x: number, y: number, target: EventTarget = mapEl(), button = 0) {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button, buttons: 1 }));
}

async function drag(dx: number, dy: number) {
  const pane = mapEl().querySelector(".leaflet-map-pane")!;
  // jsdom gives no "which"; Leaflet's dragging also takes button 1.
  mouse("mousedown", 400, 300, pane, 1);
  mouse("mousemove", 400 + dx / 2, 300 + dy / 2, pane);
  mouse("mousemove", 400 + dx, 300 + dy, pane);
  mouse("mouseup", 400 + dx, 300 + dy, pane);
  await flush();
}

describe("mounting", () => {
  it("reads settings, map, points, trails, waypoints and position, and fills the side panel", async () => {
    await mountMap();
    const order = bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:"));
    expect(order.slice(0, 4)).toEqual(["get_settings", "get_map_info", "get_basemap_paths", "get_pois_render"]);
    expect(order.indexOf("get_previous_trail")).toBeLessThan(order.indexOf("get_current_trail"));
    expect(order.indexOf("get_current_trail")).toBeLessThan(order.indexOf("list_waypoints_px"));
    expect(order[order.length - 1]).toBe("get_current_position");
    for (const ev of ["position://update", "trail://changed", "settings://changed", "waypoints://changed", "fetch://finished"]) {
      expect(bridge.listenerCount(ev), ev).toBe(1);
    }
    const img = mapEl().querySelectorAll<HTMLImageElement>("img.leaflet-image-layer");
    expect([...img].map((i) => i.getAttribute("src"))).toEqual([
      "asset://localhost/%2Fdata%2Ffullmap.webp",
      "asset://localhost/%2Fdata%2Ffreshwater.png",
    ]);
    expect(within(screen.getByTestId("waypoint-list")).getByText("Lago")).toBeTruthy();
    const layerRows = [...document.querySelectorAll(".sp-layer-row[data-layer]")].map((r) => r.getAttribute("data-layer"));
    expect(layerRows).toEqual(["freshwater", "patrol", "water", "region"]);
    expect(screen.getByText("Vincula Discord con VornPilot para desbloquear el mapa del server.")).toBeTruthy();
    expect(screen.getByText("Sin posición aún")).toBeTruthy();
  });

  it("inserts outside texts as text", async () => {
    await mountMap();
    expect(canvas.filledTexts("zone-labels")).toContain(HOSTILE);
    expect(document.querySelector("img[src='x']")).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("removes its listeners when destroyed", async () => {
    const view = await mountMap();
    view.unmount();
    for (const ev of ["position://update", "trail://changed", "settings://changed", "waypoints://changed", "fetch://finished"]) {
      expect(bridge.listenerCount(ev), ev).toBe(0);
    }
  });
});

describe("player arrow and follow mode", () => {
  it("a replayed position moves the marker; the dot turns into the rotated arrow with a heading", async () => {
    await mountMap();
    expect(arrowEl()).toBeNull();
    bridge.fire("position://update", pos(200, 300));
    await flush();
    const arrow = arrowEl()!;
    expect(arrow.classList.contains("no-heading")).toBe(true);
    expect(arrowMarkerEl()!.className).toContain("player-arrow");
    const first = arrowMarkerEl()!.style.cssText;
    bridge.fire("position://update", pos(260, 310, 90));
    await flush();
    expect(arrowEl()).toBe(arrow);
    expect(arrow.classList.contains("no-heading")).toBe(false);
    expect(arrow.style.transform).toBe("rotate(90deg)");
    expect(arrowMarkerEl()!.style.cssText).not.toBe(first);
    expect(arrow.querySelector("path")!.getAttribute("fill")).toBe("#ABCDEF");
    expect(callsOf("nearest_waypoint").length).toBeGreaterThanOrEqual(3);
    expect(screen.getByTestId("position-coords").textContent).toBe("X 26.000 Y 31.000");
  });

  it("follows the player until the map is dragged; then the edge arrow and recenter button appear", async () => {
    await mountMap();
    // Zoom in as far as the map allows (3 screen pixels per image pixel): the view then shows
    // about 267 × 200 image pixels. (jsdom has no 3D transforms, so Leaflet keeps to whole
    // zoom steps there; one strong wheel turn goes past them.)
    mapEl().dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -5000, deltaMode: 0, clientX: 400, clientY: 300 }));
    await settle();
    bridge.fire("position://update", pos(500, 500));
    await settle();
    bridge.fire("position://update", pos(700, 500));
    await settle();
    // Followed: the map panned, the player is in the middle, no edge arrow.
    expect(screen.queryByTestId("edge-arrow")).toBeNull();
    expect(screen.queryByTestId("recenter")).toBeNull();

    await drag(-40, 0);
    expect(screen.getByTestId("recenter").textContent).toBe("◎ Volver a mi posición");
    bridge.fire("position://update", pos(1100, 500));
    await settle();
    const edge = screen.getByTestId("edge-arrow");
    expect(edge.getAttribute("title")).toBe("Volver a mi posición");
    expect(parseFloat(edge.style.left)).toBeCloseTo(MAP_W - 28, 3);
    expect(parseFloat(edge.style.top)).toBeCloseTo(MAP_H / 2, 3);
    expect(edge.style.transform).toMatch(/rotate\((-?0|[-0-9.e]+)deg\)/);
    expect(Math.abs(parseFloat(edge.style.transform.split("rotate(")[1]!))).toBeLessThan(1e-6);

    await fireEvent.click(edge);
    await settle();
    expect(screen.queryByTestId("edge-arrow")).toBeNull();
    expect(screen.queryByTestId("recenter")).toBeNull();
    bridge.fire("position://update", pos(800, 520));
    await settle();
    expect(screen.queryByTestId("edge-arrow")).toBeNull();
  });

  it("parks positions and trails while hidden and applies the latest when shown", async () => {
    const view = await mountMap({ visible: false });
    bridge.fire("position://update", pos(100, 100));
    bridge.fire("position://update", pos(700, 800, 45));
    bridge.fire("trail://changed", { segmentsCm: [], segmentsPx: [[[1, 1], [2, 2], [3, 3]]] });
    await flush();
    expect(arrowEl()).toBeNull();
    expect(screen.getByText("Sin posición aún")).toBeTruthy();
    const nearestBefore = callsOf("nearest_waypoint").length;
    await view.rerender({ visible: true });
    await flush();
    expect(arrowEl()!.style.transform).toBe("rotate(45deg)");
    expect(screen.getByTestId("position-coords").textContent).toBe("X 70.000 Y 80.000");
    expect(callsOf("nearest_waypoint").length).toBe(nearestBefore + 1);
  });

  it("keeps the first position of a view mounted hidden until it is shown", async () => {
    current = pos(300, 300, 180);
    const view = await mountMap({ visible: false });
    expect(arrowEl()).toBeNull();
    await view.rerender({ visible: true });
    await flush();
    expect(arrowEl()!.style.transform).toBe("rotate(180deg)");
    expect(screen.getByTestId("position-coords").textContent).toBe("X 30.000 Y 30.000");
  });

  it("re-reads the arrow colours on every settings change", async () => {
    await mountMap();
    bridge.fire("position://update", pos(100, 100, 10));
    await flush();
    bridge.fire("settings://changed", { ...settings, minimap: { arrow_color: "red", player_color: "#00ff00" } });
    await flush();
    expect(arrowEl()!.querySelector("path")!.getAttribute("fill")).toBe("#c8e476");
    expect(arrowEl()!.querySelector("circle")!.getAttribute("fill")).toBe("#00ff00");
  });
});

describe("waypoints", () => {
  it.each([
    { name: "with no waypoint", list: [] as string[], moves: [[200, 300], [260, 310]], asks: 0 },
    { name: "for a sample that did not move the player", list: ["Lago"], moves: [[200, 300], [200, 300]], asks: 1 },
    { name: "for each move", list: ["Lago"], moves: [[200, 300], [260, 310], [200, 300]], asks: 3 },
  ])("asks the host for the nearest waypoint $name only when it can have changed", async ({ list, moves, asks }) => {
    waypoints = list.map((name, i) => wp(`w${i}`, name));
    await mountMap();
    const before = callsOf("nearest_waypoint").length;
    current = pos(moves[0]![0]!, moves[0]![1]!);
    for (const [px, py] of moves) {
      bridge.fire("position://update", pos(px!, py!, 90));
      await flush();
    }
    expect(callsOf("nearest_waypoint").length - before).toBe(asks);
    const shown = screen.queryByTestId("nearest-waypoint");
    expect(shown?.textContent ?? null).toBe(list.length ? "Lago Este · 42 m" : null);
  });

  it("a right-click adds a waypoint at the clicked pixel that appears in the list", async () => {
    await mountMap();
    // The 1000 × 1000 image is fitted into 800 × 600: the centre of the map is pixel (500, 500).
    mouse("contextmenu", MAP_W / 2, MAP_H / 2);
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Nuevo punto" });
    expect(within(dialog).getByText("Nombre del punto:")).toBeTruthy();
    await fireEvent.click(within(dialog).getByText("💧"));
    const input = within(dialog).getByRole("textbox") as HTMLInputElement;
    await fireEvent.input(input, { target: { value: "💧 Charca" } });
    await fireEvent.keyDown(input, { key: "Enter" });
    await flush();
    const [args] = callsOf("add_waypoint_at_pixel");
    expect(args!.px).toBeCloseTo(500, 6);
    expect(args!.py).toBeCloseTo(500, 6);
    expect(args!.name).toBe("💧 Charca");
    expect(screen.queryByRole("dialog")).toBeNull();
    const items = within(screen.getByTestId("waypoint-list")).getAllByTestId("waypoint-item");
    expect(items.map((i) => i.textContent)).toEqual([expect.stringContaining("Lago"), expect.stringContaining("💧 Charca")]);
    expect(mapEl().querySelector(".wp-glyph")!.textContent).toBe("💧");
  });

  it.each([
    { name: "an empty name", typed: "", want: "Nuevo punto" },
    { name: "a name", typed: "Cueva", want: "Cueva" },
  ])("a right-click with $name adds $want; cancelling adds nothing", async ({ typed, want }) => {
    await mountMap();
    mouse("contextmenu", 100, 100);
    await flush();
    await fireEvent.click(screen.getByText("Cancelar"));
    await flush();
    expect(callsOf("add_waypoint_at_pixel")).toEqual([]);
    mouse("contextmenu", 100, 100);
    await flush();
    const input = screen.getByRole("textbox");
    await fireEvent.input(input, { target: { value: typed } });
    await fireEvent.click(screen.getByText("Aceptar"));
    await flush();
    expect(callsOf("add_waypoint_at_pixel").map((a) => a.name)).toEqual([want]);
  });

  it("renames, recolours and deletes through the side panel, asking before deleting", async () => {
    await mountMap();
    await fireEvent.click(screen.getByTitle("Renombrar"));
    const input = screen.getByTestId("waypoint-item").querySelector("input")!;
    await fireEvent.input(input, { target: { value: "Lago grande" } });
    await fireEvent.keyDown(input, { key: "Enter" });
    await flush();
    expect(callsOf("rename_waypoint")).toEqual([{ id: "w1", name: "Lago grande" }]);
    expect(screen.getByText("Lago grande")).toBeTruthy();

    await fireEvent.click(screen.getByTitle("Cambiar color"));
    await flush();
    expect(callsOf("set_waypoint_color")).toEqual([{ id: "w1", color: "#4fc3f7" }]);

    answerYes = false;
    await fireEvent.click(screen.getByTitle("Eliminar"));
    await flush();
    expect(callsOf("plugin:dialog|message")).toEqual([
      { message: "¿Eliminar el punto «Lago grande»?", title: "Puntos de ruta", kind: "warning", buttons: "YesNo" },
    ]);
    expect(callsOf("delete_waypoint")).toEqual([]);
    answerYes = true;
    await fireEvent.click(screen.getByTitle("Eliminar"));
    await flush();
    expect(callsOf("delete_waypoint")).toEqual([{ id: "w1" }]);
    expect(screen.getByText("Aún no hay puntos. Clic derecho en el mapa para añadir uno.")).toBeTruthy();
  });

  it("reloads the list on waypoints://changed", async () => {
    await mountMap();
    waypoints.push(wp("w2", "Torre"));
    bridge.fire("waypoints://changed", null);
    await flush();
    expect(screen.getAllByTestId("waypoint-item")).toHaveLength(2);
  });
});

describe("layers and trails", () => {
  // The points are drawn on a canvas: the shapes painted on it in the water colour.
  const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
  const filled = async (color: string) => {
    await frame();
    return canvas.lastPassFills(mapEl()).filter((f) => f === color).length;
  };
  const waterShapes = () => filled("#5a9a8a");
  const zoneLabels = () => mapEl().querySelectorAll("canvas.zone-labels").length;

  it("patches the layer switch and hides the group", async () => {
    await mountMap();
    expect(await waterShapes()).toBe(1);
    await fireEvent.click(document.querySelector<HTMLInputElement>('[data-layer="water"] input')!);
    await flush();
    expect(callsOf("patch_settings")).toEqual([{ patch: { layers: { water: false } } }]);
    expect(await waterShapes()).toBe(0);
    expect(document.querySelector<HTMLInputElement>('[data-layer="water"] input')!.checked).toBe(false);
  });

  it("patches the zone-label switch and hides the labels", async () => {
    await mountMap();
    expect(zoneLabels()).toBe(1);
    await fireEvent.click(screen.getByLabelText("Etiquetas de zona"));
    await flush();
    expect(callsOf("patch_settings")).toEqual([{ patch: { map: { zone_labels: false } } }]);
    expect(zoneLabels()).toBe(0);
  });

  it.each([
    { name: "water off", change: { layers: { water: false, patrol: true } }, water: 0, zones: 1 },
    { name: "patrol off hides its labels", change: { layers: { water: true, patrol: false } }, water: 1, zones: 0 },
    { name: "zone labels off", change: { layers: { water: true, patrol: true }, map: { zone_labels: false } }, water: 1, zones: 0 },
  ])("follows settings://changed: $name", async ({ change, water, zones }) => {
    await mountMap();
    bridge.fire("settings://changed", { ...settings, ...change });
    await flush();
    expect(await waterShapes()).toBe(water);
    expect(zoneLabels()).toBe(zones);
  });

  it("clears the previous trail after clear_trail and draws the current trail from trail://changed", async () => {
    await mountMap();
    const dashed = () => mapEl().querySelectorAll('path[stroke-dasharray="6 6"]').length;
    const solidTrail = () => mapEl().querySelectorAll('path[stroke="#94ad68"]:not([stroke-dasharray])').length;
    expect(dashed()).toBe(1);
    expect(solidTrail()).toBe(1);
    await fireEvent.click(screen.getByText("Borrar ruta"));
    await flush();
    expect(callsOf("clear_trail")).toEqual([{}]);
    expect(dashed()).toBe(0);
    bridge.fire("trail://changed", { segmentsCm: [], segmentsPx: [] });
    await flush();
    expect(solidTrail()).toBe(0);
  });

  it("rebuilds the point layers on fetch://finished", async () => {
    await mountMap();
    bridge.handlers.set("get_pois_render", () => [
      { key: "water", kind: "point", items: [1, 2, 3].map((i) => ({ label: `Pozo ${i}`, px: i, py: i, xCm: 0, yCm: 0 })) },
    ]);
    bridge.fire("fetch://finished", { ok: true, basemapOk: true, poisOk: true });
    await flush();
    expect(callsOf("get_map_info")).toHaveLength(2);
    expect(await filled("#5a9a8a")).toBe(3);
    expect(zoneLabels()).toBe(0);
    const rows = [...document.querySelectorAll(".sp-layer-row[data-layer]")].map((r) => r.getAttribute("data-layer"));
    expect(rows).toEqual(["freshwater", "water"]);
  });
});

describe("locate", () => {
  it("searches places and coordinates, shows the pulse for 2.6 s and stops following", async () => {
    current = pos(500, 500);
    await mountMap();
    const search = screen.getByTestId("map-search");
    await fireEvent.input(search, { target: { value: "9 9" } });
    await fireEvent.keyDown(search, { key: "Enter" });
    await flush();
    expect(callsOf("resolve_coordinates")).toEqual([{ text: "9 9" }]);
    expect(screen.getByText(/No se pudieron leer las coordenadas/)).toBeTruthy();
    expect(screen.queryByTestId("recenter")).toBeNull();

    vi.useFakeTimers();
    await fireEvent.input(search, { target: { value: "1 2" } });
    await fireEvent.keyDown(search, { key: "Enter" });
    await vi.advanceTimersByTimeAsync(10);
    expect(mapEl().querySelector(".locate-pulse")).not.toBeNull();
    expect((search as HTMLInputElement).value).toBe("");
    expect(screen.getByTestId("recenter")).toBeTruthy();
    await vi.advanceTimersByTimeAsync(2600);
    expect(mapEl().querySelector(".locate-pulse")).toBeNull();
  });
});

describe("map-room tools", () => {
  interface Probe {
    props: RoomPanelProps | null;
  }
  const probe: Probe = { props: null };
  const RoomPanelProbe = ((_anchor: unknown, props: RoomPanelProps) => {
    probe.props = props;
  }) as unknown as Component<RoomPanelProps>;

  const roomState = {
    connected: true,
    room: "ABC123",
    playerId: "me",
    players: [
      { id: "me", name: "Yo", color: "#101010", px: 1, py: 1 },
      { id: "p2", name: "Ana", color: "#202020", px: 400, py: 400, dinosaur: "Teno" },
    ],
    marks: [{ id: "m1", px: 500, py: 500, label: "Mía", ownerName: "Yo", playerId: "me" }],
    notes: [],
    lines: [],
  };

  async function mountWithRoom() {
    probe.props = null;
    const view = await mountMap({ roomPanel: RoomPanelProbe });
    expect(probe.props).not.toBeNull();
    return view;
  }

  it("draws the room state shown beside the panel", async () => {
    await mountWithRoom();
    bridge.fire("maproom://state", roomState);
    await flush();
    expect(mapEl().querySelector(".room-player-tip")!.textContent).toBe("AnaTeno");
    expect(mapEl().querySelectorAll('path[fill="#101010"]').length).toBe(1);
  });

  it("draws the host's room state without a panel: the first snapshot, then every change", async () => {
    hostRoom = {
      ...roomState,
      notes: [{ id: "n1", px: 300, py: 300, text: "<b>agua</b>", playerId: "p2" }],
      lines: [{ id: "l1", color: "#303030", points: [{ px: 10, py: 10 }, { px: 90, py: 90 }], playerId: "p2" }],
    };
    await mountMap();
    expect(callsOf("maproom_state")).toEqual([{}]);
    expect(mapEl().querySelector(".room-player-tip")!.textContent).toBe("AnaTeno");
    expect(mapEl().querySelectorAll('path[fill="#101010"]').length).toBe(1); // the own mark
    expect(mapEl().querySelectorAll('path[stroke="#303030"]').length).toBe(1);
    expect(mapEl().querySelectorAll(".room-note").length).toBe(1);

    bridge.fire("maproom://state", {
      ...roomState,
      players: [...roomState.players, { id: "p3", name: "Bea", color: null, px: 600, py: 600, dinosaur: "Rex" }],
      marks: [],
    });
    await flush();
    const tips = [...mapEl().querySelectorAll(".room-player-tip")].map((e) => e.textContent);
    expect(tips).toEqual(["AnaTeno", "BeaRex"]);
    expect(mapEl().querySelectorAll('path[fill="#101010"]').length).toBe(0);
    expect(mapEl().querySelectorAll(".room-note").length).toBe(0);
  });

  it("reads the room state once for the map and the room panel, and both show every change", async () => {
    hostRoom = roomState;
    await mountMap({ roomPanel: MapRoomPanel });
    expect(callsOf("maproom_state")).toEqual([{}]);
    expect(screen.getByText("2 jugadores · 1 marcas · 0 notas · 0 líneas")).toBeTruthy();
    expect(mapEl().querySelector(".room-player-tip")!.textContent).toBe("AnaTeno");

    bridge.fire("maproom://state", {
      ...roomState,
      players: [...roomState.players, { id: "p3", name: "Bea", color: null, px: 600, py: 600, dinosaur: "Rex" }],
    });
    await flush();
    expect(screen.getByText("3 jugadores · 1 marcas · 0 notas · 0 líneas")).toBeTruthy();
    expect([...mapEl().querySelectorAll(".room-player-tip")].map((e) => e.textContent)).toEqual(["AnaTeno", "BeaRex"]);
    expect(callsOf("maproom_state")).toEqual([{}]);
  });

  it("a mark click prompts for a label and sends it (null when empty)", async () => {
    await mountWithRoom();
    probe.props!.onsettool("mark");
    await flush();
    expect(probe.props!.tool).toBe("mark");
    expect(mapEl().style.cursor).toBe("crosshair");
    mouse("click", MAP_W / 2, MAP_H / 2);
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Marca compartida" });
    expect(within(dialog).getByText("Etiqueta (opcional, se verá en la sala)")).toBeTruthy();
    await fireEvent.click(within(dialog).getByText("Aceptar"));
    await flush();
    const [args] = callsOf("maproom_add_mark_px");
    expect(args!.label).toBeNull();
    expect(args!.px).toBeCloseTo(500, 6);
    expect(args!.py).toBeCloseTo(500, 6);
  });

  it.each([
    { name: "an empty note is not sent", text: "", sent: [] },
    { name: "a note is sent", text: "Agua aquí", sent: ["Agua aquí"] },
  ])("note tool: $name", async ({ text, sent }) => {
    await mountWithRoom();
    probe.props!.onsettool("note");
    await flush();
    mouse("click", 100, 100);
    await flush();
    const dialog = screen.getByRole("dialog", { name: "Nota compartida" });
    await fireEvent.input(within(dialog).getByRole("textbox"), { target: { value: text } });
    await fireEvent.click(within(dialog).getByText("Aceptar"));
    await flush();
    expect(callsOf("maproom_add_note_px").map((a) => a.text)).toEqual(sent);
  });

  it("shows a failed room call without its Error: prefix", async () => {
    bridge.handlers.set("maproom_add_mark_px", () => {
      throw "Error: Primero entra en una sala.";
    });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await mountWithRoom();
    probe.props!.onsettool("mark");
    await flush();
    mouse("click", 100, 100);
    await flush();
    await fireEvent.click(screen.getByText("Aceptar"));
    await flush();
    expect(alert).toHaveBeenCalledWith("Primero entra en una sala.");
  });

  it.each([
    { name: "a one-point line sends nothing", moves: [] as number[], sent: 0 },
    { name: "moves under 6 screen px are dropped", moves: [2, 4, 5], sent: 0 },
    { name: "a drawn line is sent", moves: [10, 20, 21, 30], sent: 4 },
  ])("line tool: $name", async ({ moves, sent }) => {
    await mountWithRoom();
    probe.props!.onsettool("line");
    await flush();
    mouse("mousedown", 100, 100);
    for (const dx of moves) mouse("mousemove", 100 + dx, 100);
    mouse("mouseup", 100 + (moves[moves.length - 1] ?? 0), 100);
    await flush();
    const calls = callsOf("maproom_add_line_px");
    if (sent === 0) expect(calls).toEqual([]);
    else expect((calls[0]!.points as unknown[]).length).toBe(sent);
    // the line tool does not move the map
    expect(screen.queryByTestId("recenter")).toBeNull();
  });

  it("Escape puts the tool away; a right-click on an own mark removes it instead of adding a waypoint", async () => {
    await mountWithRoom();
    bridge.fire("maproom://state", roomState);
    probe.props!.onsettool("note");
    await flush();
    await fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(probe.props!.tool).toBe("none");
    expect(mapEl().style.cursor).toBe("");

    const own = mapEl().querySelector('path[fill="#101010"]')!;
    own.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 400, clientY: 300 }));
    await flush();
    expect(callsOf("maproom_remove_overlay")).toEqual([{ kind: "mark", id: "m1" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
