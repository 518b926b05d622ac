import { describe, expect, it } from "vitest";
import { applyDinoUpdate, buildPoints, buildWaypoints, nearestMark, panelHeights, readOptions } from "./model";
import type { PoiLayer } from "../lib/host/map";

describe("readOptions", () => {
  it("takes the defaults from an empty document", () => {
    expect(readOptions({})).toMatchObject({
      sizePx: 260, radiusM: 600, opacity: 0.85, showTrail: true, showWaypoints: true, showFreshwater: true,
      clickToExpand: true, showToggle: true, playerColor: "#ffe600", arrowColor: "#ffe600", creatureColor: "#d5a858",
      waypointColor: "#e8a33d", trailColor: "#ffcc55", poiSizePx: 3.5, creatureSizePx: 18, waypointSizePx: 4,
      friendSizePx: 6, lang: "es", basemap: "quarlen",
    });
  });

  it.each([
    ["player_color", "#AbCdEf", "playerColor", "#AbCdEf"],
    ["player_color", "#fff", "playerColor", "#ffe600"],
    ["arrow_color", "red", "arrowColor", "#ffe600"],
    ["trail_color", 123, "trailColor", "#ffcc55"],
    ["creature_color", "#1234567", "creatureColor", "#d5a858"],
    ["poi_size_px", 0, "poiSizePx", 1],
    ["poi_size_px", 20, "poiSizePx", 8],
    ["poi_size_px", "5", "poiSizePx", 3.5],
    ["creature_size_px", 5, "creatureSizePx", 10],
    ["creature_size_px", 31, "creatureSizePx", 30],
    ["waypoint_size_px", 1, "waypointSizePx", 2],
    ["waypoint_size_px", 11, "waypointSizePx", 10],
    ["friend_size_px", 2, "friendSizePx", 3],
    ["friend_size_px", 7.5, "friendSizePx", 7.5],
    ["size_px", "300", "sizePx", 260],
    ["radius_m", 900, "radiusM", 900],
    ["opacity", 0.5, "opacity", 0.5],
    ["show_trail", false, "showTrail", false],
    ["show_waypoints", 0, "showWaypoints", true],
    ["click_to_expand", false, "clickToExpand", false],
  ])("minimap.%s = %j gives %s %j", (key, value, field, want) => {
    expect(readOptions({ minimap: { [key]: value } })[field as keyof ReturnType<typeof readOptions>]).toBe(want);
  });

  it.each([
    [{ click_to_expand: false, click_through: true }, false],
    [{ click_to_expand: false }, false],
    [{ click_to_expand: false, click_through: false }, true],
    [{ click_to_expand: true, click_through: true }, true],
  ])("toggle button for %j shown: %s", (minimap, shown) => {
    expect(readOptions({ minimap }).showToggle).toBe(shown);
  });

  it.each([
    [{ language: "en" }, "en"],
    [{ language: "EN" }, "es"],
    [{}, "es"],
  ])("language of %j is %s", (doc, lang) => {
    expect(readOptions(doc).lang).toBe(lang);
  });

  it("reads the freshwater switch and the basemap", () => {
    expect(readOptions({ layers: { freshwater: false }, map: { basemap: "vornmaps_dark" } })).toMatchObject({
      showFreshwater: false,
      basemap: "vornmaps_dark",
    });
  });
});

describe("buildPoints", () => {
  const item = (label: string) => ({ label, px: 1, py: 2, xCm: 3, yCm: 4 });
  const layers: PoiLayer[] = [
    { key: "water", kind: "point", items: [item("a")] },
    { key: "animal", kind: "point", items: [item("Deer"), item("Wolf")] },
    { key: "sanctuary", kind: "point", items: [item("s")] },
    { key: "region", kind: "label", items: [item("North")] },
    { key: "patrol", kind: "zone", items: [item("p")] },
    { key: "oddity", kind: "point", items: [item("o")] },
  ];

  it("keeps the point layers with their colours and glyphs", () => {
    expect(buildPoints(layers, {}).map((p) => [p.layerKey, p.color, p.glyph])).toEqual([
      ["water", "#4aa8d8", null],
      ["animal", "#d66ba0", "🦌"],
      ["animal", "#d66ba0", null],
      ["sanctuary", "#a855f7", null],
      ["oddity", "#e8a33d", null],
    ]);
  });

  it("leaves out switched-off layers and takes valid colour settings", () => {
    const settings = {
      layers: { water: false, sanctuary: true },
      minimap: { creature_color: "#010101", poi_colors: { sanctuary: "#020202", oddity: "nope" } },
    };
    expect(buildPoints(layers, settings).map((p) => [p.layerKey, p.color])).toEqual([
      ["animal", "#010101"],
      ["animal", "#010101"],
      ["sanctuary", "#020202"],
      ["oddity", "#e8a33d"],
    ]);
  });

  it("skips malformed items and answers nothing for no layers", () => {
    const bad = [{ key: "water", kind: "point", items: [{ label: "x", px: "1", py: 2, xCm: 3, yCm: 4 }, null] }] as unknown as PoiLayer[];
    expect(buildPoints(bad, {})).toEqual([]);
    expect(buildPoints(null, {})).toEqual([]);
  });
});

describe("waypoints", () => {
  const list = [
    { id: "a", name: "💧 Lago", x: 100, y: 200, z: 0, color: null, created: null, px: 10, py: 20 },
    { id: "b", name: "Cueva", x: 300, y: 400, z: 0, color: "#123456", created: null, px: 30, py: 40 },
  ];

  it("maps the list with glyphs and colours", () => {
    expect(buildWaypoints(list)).toEqual([
      { id: "a", xCm: 100, yCm: 200, px: 10, py: 20, color: null, glyph: "💧" },
      { id: "b", xCm: 300, yCm: 400, px: 30, py: 40, color: "#123456", glyph: null },
    ]);
  });

  it("gives the nearest waypoint the colour and glyph of the listed one", () => {
    const wps = buildWaypoints(list);
    const n = (id: string) => ({ id, name: "", bearingDeg: 90, compassKey: "dir.E" as const, distanceM: 1200 });
    expect(nearestMark(n("b"), wps)).toEqual({ bearingDeg: 90, distanceM: 1200, color: "#123456", glyph: null });
    expect(nearestMark(n("a"), wps)).toEqual({ bearingDeg: 90, distanceM: 1200, color: null, glyph: "💧" });
    expect(nearestMark(n("zz"), wps)).toEqual({ bearingDeg: 90, distanceM: 1200, color: null, glyph: null });
    expect(nearestMark(null, wps)).toBeNull();
  });
});

describe("character panel", () => {
  const panel = {
    player: {
      health: { current: 40, max: 100 },
      hunger: { current: null, max: 100 },
      thirst: { current: 5, max: 10 },
      stamina: { current: 2, max: 4 },
      growthPct: 73.4,
      weightKg: 812.5,
      biteForce: 9000.4,
      sprintKmh: 41.5,
      primeQuests: [{ text: "Drink", textVi: "Uống", completed: true }, { text: "Eat", completed: false }, { bad: 1 }],
    },
  };

  it("replaces data and quests from an update with a player panel", () => {
    const next = applyDinoUpdate(panel, { dino: null, quests: [] });
    expect(next.dino).toEqual({
      health: { current: 40, max: 100 },
      hunger: { current: null, max: 100 },
      thirst: { current: 5, max: 10 },
      stamina: { current: 2, max: 4 },
      growthPct: 73.4,
      weightKg: 812.5,
      biteForce: 9000.4,
      sprintKmh: 41.5,
    });
    expect(next.quests).toEqual([
      { text: "Drink", textVi: "Uống", completed: true },
      { text: "Eat", textVi: null, completed: false },
    ]);
  });

  it.each([[{}], [{ player: null }], [null], [{ player: "x" }]])("keeps what was shown for %j", (update) => {
    const prev = applyDinoUpdate(panel, { dino: null, quests: [] });
    expect(applyDinoUpdate(update, prev)).toBe(prev);
  });

  it("has no stamina and no quests when the panel has none", () => {
    const next = applyDinoUpdate({ player: { health: {} } }, { dino: null, quests: [{ text: "old", textVi: null, completed: false }] });
    expect(next.dino?.stamina).toBeNull();
    expect(next.dino?.health).toEqual({ current: null, max: null });
    expect(next.quests).toEqual([]);
  });
});

describe("panelHeights", () => {
  const stamina = applyDinoUpdate({ player: { stamina: { current: 1, max: 2 } } }, { dino: null, quests: [] }).dino;
  const plain = applyDinoUpdate({ player: {} }, { dino: null, quests: [] }).dino;
  it.each([
    { name: "nothing on", settings: {}, onServer: false, dino: plain, n: 2, want: { panelH: 0, questsH: 0 } },
    { name: "on the game server", settings: {}, onServer: true, dino: plain, n: 2, want: { panelH: 92, questsH: 0 } },
    { name: "server with stamina", settings: {}, onServer: true, dino: stamina, n: 0, want: { panelH: 108, questsH: 0 } },
    { name: "server, quests on", settings: { kestrova: { show_quests_panel: true } }, onServer: true, dino: plain, n: 3, want: { panelH: 92, questsH: 68 } },
    { name: "server, quests on, none known", settings: { kestrova: { show_quests_panel: true } }, onServer: true, dino: plain, n: 0, want: { panelH: 92, questsH: 0 } },
    { name: "platform character off", settings: { kestrova: { dino_enabled: false, show_quests_panel: true } }, onServer: true, dino: plain, n: 3, want: { panelH: 0, questsH: 0 } },
    { name: "panel setting not a boolean", settings: { kestrova: { show_overlay_panel: "no" } }, onServer: true, dino: plain, n: 0, want: { panelH: 92, questsH: 0 } },
    { name: "companion service", settings: { vornpilot: { enabled: true, show_quests_panel: true } }, onServer: false, dino: stamina, n: 1, want: { panelH: 108, questsH: 40 } },
    { name: "companion, panel off", settings: { vornpilot: { enabled: true, show_overlay_panel: false } }, onServer: false, dino: plain, n: 1, want: { panelH: 0, questsH: 0 } },
    { name: "companion quests only true counts", settings: { vornpilot: { enabled: true, show_quests_panel: "true" } }, onServer: false, dino: plain, n: 1, want: { panelH: 92, questsH: 0 } },
  ])("$name", ({ settings, onServer, dino, n, want }) => {
    expect(panelHeights(settings, onServer, dino, n)).toEqual(want);
  });
});
