import { describe, expect, it } from "vitest";
import { availableKeys, placesOf, planCompanion, planPoiGroups } from "./poi_plan";
import type { PoiLayer, PoiShape } from "../lib/host/map";

const item = (over: Partial<PoiShape>): PoiShape => ({ label: "", px: 10, py: 20, xCm: 0, yCm: 0, ...over });

describe("point layer plans", () => {
  it("keeps the layer order and leaves out keys it does not know", () => {
    const layers: PoiLayer[] = [
      { key: "region", kind: "label", items: [] },
      { key: "caves", kind: "point", items: [item({})] },
      { key: "freshwater", kind: "point", items: [] },
      { key: "patrol", kind: "zone", items: [] },
    ];
    expect(planPoiGroups(layers).map((p) => [p.key, p.color])).toEqual([
      ["freshwater", "#7eb8a0"],
      ["patrol", "#e07a5f"],
      ["region", "#e7eadb"],
    ]);
  });

  it.each([
    { name: "label layer", key: "region", kind: "label", it: item({ label: "Norte", pointsPx: [[1, 2], [3, 4], [5, 6]] }), want: { kind: "label", label: "Norte", px: 10, py: 20 } },
    { name: "polygon first", key: "food", kind: "zone", it: item({ pointsPx: [[1, 2], [3, 4], [5, 6]], radiusPx: 9 }), want: { kind: "polygon", label: "", points: [[1, 2], [3, 4], [5, 6]] } },
    { name: "circle", key: "water", kind: "point", it: item({ label: "Pozo", radiusPx: 9 }), want: { kind: "circle", label: "Pozo", px: 10, py: 20, radiusPx: 9 } },
    { name: "zero radius is a point", key: "water", kind: "point", it: item({ radiusPx: 0 }), want: { kind: "point", label: "", px: 10, py: 20 } },
    { name: "animal glyph", key: "animal", kind: "point", it: item({ label: "Deer" }), want: { kind: "glyph", label: "Deer", px: 10, py: 20, glyph: "🦌" } },
    { name: "animal without glyph", key: "animal", kind: "point", it: item({ label: "Wolf" }), want: { kind: "point", label: "Wolf", px: 10, py: 20 } },
    { name: "glyph only on the animal layer", key: "landmark", kind: "point", it: item({ label: "Deer" }), want: { kind: "point", label: "Deer", px: 10, py: 20 } },
  ])("$name", ({ key, kind, it: shape, want }) => {
    const [plan] = planPoiGroups([{ key, kind, items: [shape] }]);
    expect(plan?.drawings).toEqual([want]);
  });

  it("gives zone layers their labels and other layers none", () => {
    const [zone, other] = planPoiGroups([
      {
        key: "migration",
        kind: "zone",
        items: [item({ label: "Paso", labelPx: 7, labelPy: 8 }), item({ label: "", labelPx: 1, labelPy: 1 }), item({ label: "Sin sitio" })],
      },
      { key: "landmark", kind: "point", items: [item({ label: "Torre", labelPx: 7, labelPy: 8 })] },
    ]);
    expect(zone?.zoneLabels).toEqual([{ label: "Paso", px: 7, py: 8 }]);
    expect(other?.zoneLabels).toBeNull();
  });

  it("collects the labelled places of region, landmark and water in that order", () => {
    const layers: PoiLayer[] = [
      { key: "water", kind: "point", items: [item({ label: "Lago", px: 1, py: 1 })] },
      { key: "food", kind: "zone", items: [item({ label: "Bayas" })] },
      { key: "landmark", kind: "point", items: [item({ label: "Torre", px: 2, py: 2 }), item({ label: "" })] },
      { key: "region", kind: "label", items: [item({ label: "Norte", px: 3, py: 3 })] },
    ];
    expect(placesOf(layers)).toEqual([
      { label: "Norte", px: 3, py: 3, kind: "region" },
      { label: "Torre", px: 2, py: 2, kind: "landmark" },
      { label: "Lago", px: 1, py: 1, kind: "water" },
    ]);
  });

  it.each([
    { pois: ["region", "water"], overlays: [], companion: false, want: ["water", "region"] },
    { pois: ["region"], overlays: ["freshwater"], companion: true, want: ["freshwater", "vornpilot", "region"] },
    { pois: ["unknown"], overlays: [], companion: false, want: [] },
  ])("available keys of $pois + $overlays (companion $companion)", ({ pois, overlays, companion, want }) => {
    expect(availableKeys(pois, overlays, companion)).toEqual(want);
  });
});

describe("companion layer plan", () => {
  it.each([
    [{ available: false, reason: "discord" }, "poi.vornpilot_discord"],
    [{ available: false, reason: "disabled" }, "poi.vornpilot_disabled"],
    [{ available: false, reason: "not-logged-in" }, null],
    [{ available: false, reason: "empty" }, null],
    [null, null],
  ])("%j gives the note %s", (view, note) => {
    expect(planCompanion(view as never)).toEqual({ available: false, noteKey: note });
  });

  it("shapes areas, lines and points with their colour and tooltip", () => {
    const plan = planCompanion({
      available: true,
      reason: null,
      categories: [
        { id: "c1", name: "Nidos" },
        { id: 2, name: "Agua" },
      ],
      pois: [
        { name: "Nido", categoryId: "c1", pointsPx: [[1, 1], [2, 2], [3, 1]] },
        { name: "", color: "#ff0000", categoryId: 2, pointsPx: [[1, 1], [2, 2]] },
        { name: "Roca", pointsPx: [[5, 5]] },
        { name: "", pointsPx: [[6, 6]] },
        { name: "Nada", pointsPx: [] },
        { name: "Mal", pointsPx: [["a", 1], [1]] },
      ],
    });
    expect(plan).toEqual({
      available: true,
      shapes: [
        { type: "polygon", points: [[1, 1], [2, 2], [3, 1]], color: "#c8e476", tooltip: "Nido · Nidos" },
        { type: "polyline", points: [[1, 1], [2, 2]], color: "#ff0000", tooltip: "Agua" },
        { type: "point", points: [[5, 5]], color: "#c8e476", tooltip: "Roca" },
        { type: "point", points: [[6, 6]], color: "#c8e476", tooltip: "VornPilot" },
      ],
    });
  });
});
