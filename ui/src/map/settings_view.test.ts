import { describe, expect, it } from "vitest";
import { arrowColors, hexColorOr, layerOn, layersOf, visibilitySignature, zoneLabelsOn } from "./settings_view";

describe("layer switches", () => {
  it.each([
    [{ water: true }, "water", true],
    [{ water: false }, "water", false],
    [{}, "water", true],
    [{ water: null }, "water", false],
  ])("%j: %s on = %s", (layers, key, on) => expect(layerOn(layers as never, key)).toBe(on));

  it.each([
    [null, {}],
    [{}, {}],
    [{ layers: [] }, {}],
    [{ layers: { a: true } }, { a: true }],
  ])("layers of %j", (s, want) => expect(layersOf(s as never)).toEqual(want));

  it.each([
    [{}, true],
    [{ map: {} }, true],
    [{ map: { zone_labels: false } }, false],
    [{ map: { zone_labels: true } }, true],
  ])("zone labels of %j: %s", (s, want) => expect(zoneLabelsOn(s as never)).toBe(want));

  it("changes the signature only when layers or zone labels change", () => {
    const a = visibilitySignature({ layers: { water: true }, language: "es" });
    expect(visibilitySignature({ layers: { water: true }, language: "en" })).toBe(a);
    expect(visibilitySignature({ layers: { water: false } })).not.toBe(a);
    expect(visibilitySignature({ layers: { water: true }, map: { zone_labels: false } })).not.toBe(a);
  });
});

describe("arrow colours", () => {
  it.each([
    ["#ABCDEF", "#ABCDEF"],
    ["#a1b2c3", "#a1b2c3"],
    ["red", "#c8e476"],
    ["#abc", "#c8e476"],
    ["#abcdef0", "#c8e476"],
    [42, "#c8e476"],
  ])("%j gives %s", (v, want) => expect(hexColorOr(v, "#c8e476")).toBe(want));

  it("reads both colours of the minimap group", () => {
    expect(arrowColors({ minimap: { arrow_color: "#FF0000", player_color: "blue" } })).toEqual({ arrow: "#FF0000", point: "#c8e476" });
    expect(arrowColors(null)).toEqual({ arrow: "#c8e476", point: "#c8e476" });
  });
});
