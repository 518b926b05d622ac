import { describe, expect, it } from "vitest";
import {
  arrowDistanceText,
  barWidth,
  clickOnMap,
  fitText,
  headingLabel,
  healthColor,
  mapCircle,
  mapSquareSide,
  mapToCanvas,
  nearestArrow,
  shownRadiusM,
  statText,
  weightText,
  withinRange,
  wrapWords,
} from "./geometry";
import { minimapTexts } from "./labels";

const width = (s: string) => Array.from(s).length * 6;

describe("minimap geometry", () => {
  it("centres the circle in the square with a 15 px inset", () => {
    expect(mapCircle(260)).toEqual({ cx: 130, cy: 130, r: 115 });
    expect(mapCircle(20).r).toBe(0);
  });

  it.each([
    [[500, 400], [130, 130]],
    [[500 - 420, 400 - 420], [15, 15]],
    [[500 + 420, 400 + 420], [245, 245]],
    [[500 + 210, 400], [187.5, 130]],
  ])("map pixel %j lands at %j", ([x, y], want) => {
    // radius 600 m at 0.7 px/m: L = 420 map pixels; circle radius 115.
    const [cx, cy] = mapToCanvas(x!, y!, 500, 400, 420, 115);
    expect(cx).toBeCloseTo(want[0]!, 9);
    expect(cy).toBeCloseTo(want[1]!, 9);
  });

  it.each([
    [96000, true],
    [96001, false],
  ])("a point %s cm away is drawn: %s", (dx, drawn) => {
    expect(withinRange(dx, 0, 0, 0, 600)).toBe(drawn);
  });

  it.each([
    [1000, "1.0 km"],
    [999.6, "1000 m"],
    [999.4, "999 m"],
    [1260, "1.3 km"],
    [12345, "12.3 km"],
    [0, "0 m"],
  ])("arrow distance %s m reads %s", (m, text) => {
    expect(arrowDistanceText(m)).toBe(text);
  });

  it("points the nearest arrow outwards at the bearing", () => {
    const c = mapCircle(260);
    const east = nearestArrow(c, 90);
    expect(east.points[0]![0]).toBeCloseTo(130 + 106 + 6);
    expect(east.points[0]![1]).toBeCloseTo(130);
    expect(east.points[1]![0]).toBeCloseTo(130 + 106 - 4);
    expect(Math.abs(east.points[1]![1] - 130)).toBeCloseTo(5);
    expect(east.label[0]).toBeCloseTo(130 + 91);
    const north = nearestArrow(c, 0);
    expect(north.points[0]![1]).toBeCloseTo(130 - 112);
  });

  it.each([
    ["dir.SW", 225.4, "es", "SO 225°"],
    ["dir.SW", 225.6, "en", "SW 226°"],
    ["dir.XX", 10, "es", " 10°"],
    ["dir.N", null, "es", null],
    [null, 10, "es", null],
  ] as const)("heading %s %s in %s reads %j", (key, deg, lang, label) => {
    expect(headingLabel(key, deg, minimapTexts(lang).directions)).toBe(label);
  });

  it.each([
    [812.5, "813 kg"],
    [100, "100 kg"],
    [12.04, "12 kg"],
    [12.34, "12.3 kg"],
    [10, "10 kg"],
    [5.5, "5.5 kg"],
    [5.257, "5.26 kg"],
    [5, "5 kg"],
  ])("weight %s reads %s", (kg, text) => {
    expect(weightText(kg)).toBe(text);
  });

  it.each([
    [100, 50, 100, 50],
    [100, 150, 100, 100],
    [100, 1, 100, 3],
    [100, 0, 100, 0],
    [100, null, 100, 0],
    [100, 5, 0, 0],
    [100, -5, 10, 0],
  ])("track %s with %s/%s has a bar of %s", (track, cur, max, w) => {
    expect(barWidth(track, cur, max)).toBe(w);
  });

  it.each([
    [51, 100, "#72d653"],
    [50, 100, "#e8a33d"],
    [26, 100, "#e8a33d"],
    [25, 100, "#e2664a"],
    [null, 100, "#72d653"],
  ])("health %s/%s is %s", (cur, max, color) => {
    expect(healthColor(cur, max)).toBe(color);
  });

  it("writes stats as whole numbers or a dash", () => {
    expect(statText(40.6, 100)).toBe("41/100");
    expect(statText(null, 100)).toBe("—");
  });

  it.each([
    ["short", 60, "short"],
    ["abcdefghijkl", 60, "abcdefghi…"],
    ["abcd efgh ijk", 60, "abcd efgh…"],
    ["abcd     efgh", 36, "abcd…"],
    ["abcdef", 5, "a…"],
  ])("fits %j into %s px as %j", (text, max, want) => {
    expect(fitText(text, max, width)).toBe(want);
  });

  it("wraps words into lines of the given width", () => {
    expect(wrapWords("aa bb cc dd", 30, width)).toEqual(["aa bb", "cc dd"]);
    expect(wrapWords("averyveryverylongword x", 30, width)).toEqual(["averyveryverylongword", "x"]);
  });

  it.each([
    [false, { width: 900, height: 900 }, 0, 260],
    [true, { width: 842, height: 842 }, 0, 842],
    [true, { width: 842, height: 934 }, 92, 842],
    [true, { width: 842, height: 600 }, 92, 508],
    [true, { width: 842, height: 150 }, 92, 120],
    [true, { width: 100, height: 150 }, 0, 100],
    [true, { width: 0, height: 0 }, 0, 260],
  ])("expanded %s in %j with panels %s: side %s", (expanded, viewport, panels, side) => {
    expect(mapSquareSide(260, expanded, viewport, panels)).toBe(side);
  });

  it("shows at least 1400 m when expanded and clicks only on the square", () => {
    expect(shownRadiusM(600, true)).toBe(1400);
    expect(shownRadiusM(2000, true)).toBe(2000);
    expect(shownRadiusM(600, false)).toBe(600);
    expect(clickOnMap(260, 260)).toBe(true);
    expect(clickOnMap(261, 260)).toBe(false);
  });
});
