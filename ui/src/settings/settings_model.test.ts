import { describe, expect, it } from "vitest";
import {
  checkboxValue,
  colorValue,
  MARKER_SLIDERS,
  MINIMAP_CHECKBOXES,
  MINIMAP_SLIDERS,
  minimapColor,
  minimapPatch,
  pick,
  PLAYER_COLORS,
  POI_COLORS,
  poiColor,
  poiColorPatch,
  sliderNumber,
  sliderText,
  sliderValue,
  TEXTS,
} from "./settings_model";

const box = (key: string) => MINIMAP_CHECKBOXES.find((b) => b.key === key)!;

describe("fixed text pairs", () => {
  it.each([
    [{ language: "es" }, "CENTRO DE MANDO"],
    [{ language: "en" }, "CONTROL CENTER"],
    [{ language: "ES" }, "CONTROL CENTER"],
    [{}, "CONTROL CENTER"],
    [null, "CONTROL CENTER"],
  ])("%j shows %s", (settings, text) => {
    expect(pick(settings, TEXTS.eyebrow)).toBe(text);
  });
});

describe("check boxes", () => {
  it.each([
    ["visible", {}, false],
    ["visible", { visible: true }, true],
    ["require_game", { require_game: "yes" }, false],
    ["click_to_expand", {}, true],
    ["click_to_expand", { click_to_expand: false }, false],
    ["click_through", {}, false],
    ["show_trail", {}, true],
    ["show_waypoints", { show_waypoints: 0 }, true],
    ["show_waypoints", { show_waypoints: false }, false],
  ])("%s with %j is %s", (key, minimap, ticked) => {
    expect(checkboxValue({ minimap }, box(key))).toBe(ticked);
  });
});

describe("colour pickers", () => {
  it.each([
    ["#12ab3F", "#12ab3F"],
    [undefined, "#ffe600"],
    ["#fff", "#ffe600"],
    ["red", "#ffe600"],
    [7, "#ffe600"],
  ])("stored %j shows %s", (stored, shown) => {
    expect(colorValue(stored, "#ffe600")).toBe(shown);
  });

  it("falls back per picker", () => {
    expect(PLAYER_COLORS.map((p) => minimapColor({}, p))).toEqual(["#ffe600", "#ffe600"]);
    expect(POI_COLORS.map((p) => poiColor({ minimap: { poi_colors: { food: "#010203" } } }, p))).toEqual([
      "#4aa8d8", "#d9a441", "#9c7b4f", "#010203", "#c8e476",
    ]);
  });
});

describe("sliders", () => {
  it("show their fallbacks for a document without the key", () => {
    expect(MARKER_SLIDERS.map((s) => sliderValue({}, s))).toEqual([3.5, 18, 4, 6]);
    expect(MINIMAP_SLIDERS.map((s) => [s.key, s.min, s.max, s.step])).toEqual([
      ["size_px", 180, 400, 10],
      ["margin_px", 0, 64, 2],
      ["opacity", 0.25, 1, 0.05],
      ["radius_m", 150, 3000, 50],
    ]);
  });

  it.each([
    ["poi_size_px", 3.5, "px", "3.5 px"],
    ["size_px", 260, "px", "260 px"],
    ["radius_m", 600, "m", "600 m"],
    ["opacity", 0.85, "", "85%"],
    ["opacity", 0.25, "", "25%"],
    ["opacity", 1, "", "100%"],
  ])("%s %s shows %j", (key, value, unit, text) => {
    expect(sliderText(key, value, unit)).toBe(text);
  });

  it.each([
    ["190", 190],
    ["0.55", 0.55],
    ["", null],
    ["abc", null],
  ])("input %j patches %j", (raw, n) => {
    expect(sliderNumber(raw)).toBe(n);
  });
});

describe("patches", () => {
  it("hold just the changed value", () => {
    expect(minimapPatch("size_px", 190)).toEqual({ minimap: { size_px: 190 } });
    expect(minimapPatch("corner", "bottom-right")).toEqual({ minimap: { corner: "bottom-right" } });
    expect(poiColorPatch("water", "#000001")).toEqual({ minimap: { poi_colors: { water: "#000001" } } });
  });
});
