import { describe, expect, it } from "vitest";
import {
  addLinePoint,
  edgeArrow,
  followPan,
  fromLatLng,
  imageBounds,
  locateZoom,
  overlayBounds,
  panBounds,
  toLatLng,
  zoomRange,
} from "./geometry";

describe("pixel coordinates", () => {
  it.each([
    [0, 0],
    [3900, 120.5],
    [-12, 7817],
  ])("pixel (%d, %d) is [-py, px] and comes back", (px, py) => {
    const ll = toLatLng(px, py);
    expect(ll).toEqual([-py, px]);
    expect(fromLatLng(ll[0], ll[1])).toEqual({ px, py });
  });

  it("places the image, the panning limit and an overlay", () => {
    expect(imageBounds(7800, 7817)).toEqual([
      [-7817, 0],
      [0, 7800],
    ]);
    const pan = panBounds(1000, 2000);
    expect(pan[0][0]).toBeCloseTo(-2300);
    expect(pan[0][1]).toBeCloseTo(-150);
    expect(pan[1][0]).toBeCloseTo(300);
    expect(pan[1][1]).toBeCloseTo(1150);
    expect(overlayBounds([-10, -20, 2500, 2600])).toEqual([
      [-2600, -10],
      [20, 2500],
    ]);
  });
});

describe("zoom", () => {
  it("ranges about -4.64 to 1.58 with the default scale", () => {
    const z = zoomRange(0.70044);
    expect(z.min).toBeCloseTo(-4.644, 2);
    expect(z.max).toBeCloseTo(1.585, 2);
  });

  it.each([
    // current zoom, expected: never further out than 0.35 screen px per metre
    [-4, Math.log2(0.35 / 0.70044)],
    [0, 0],
    [1.2, 1.2],
  ])("locating from zoom %d goes to %d", (current, expected) => {
    expect(locateZoom(current, 0.70044)).toBeCloseTo(expected, 9);
  });
});

describe("edge arrow", () => {
  const W = 800;
  const H = 600;
  it.each([
    { name: "well inside", p: { x: 400, y: 200 }, want: null },
    { name: "exactly at the centre", p: { x: 400, y: 300 }, want: null },
    { name: "just inside the margin", p: { x: 772, y: 300 }, want: null },
    { name: "far right", p: { x: 5000, y: 300 }, want: { x: 772, y: 300, angleDeg: 0 } },
    { name: "far left", p: { x: -5000, y: 300 }, want: { x: 28, y: 300, angleDeg: 180 } },
    { name: "far below", p: { x: 400, y: 9000 }, want: { x: 400, y: 572, angleDeg: 90 } },
    { name: "above", p: { x: 400, y: -300 }, want: { x: 400, y: 28, angleDeg: -90 } },
    { name: "inside the margin: moved in to the margin", p: { x: 790, y: 300 }, want: { x: 772, y: 300, angleDeg: 0 } },
  ])("$name", ({ p, want }) => {
    const got = edgeArrow(p, W, H);
    if (want === null) {
      expect(got).toBeNull();
      return;
    }
    expect(got).not.toBeNull();
    expect(got!.x).toBeCloseTo(want.x, 6);
    expect(got!.y).toBeCloseTo(want.y, 6);
    expect(got!.angleDeg).toBeCloseTo(want.angleDeg, 6);
  });

  it("keeps the button on the line to the player, limited by the nearer edge", () => {
    // Offset (1000, 1000): the vertical limit (272 / 1000) is the smaller one.
    const got = edgeArrow({ x: 1400, y: 1300 }, W, H)!;
    expect(got.x).toBeCloseTo(400 + 272, 6);
    expect(got.y).toBeCloseTo(300 + 272, 6);
    expect(got.angleDeg).toBeCloseTo(45, 6);
  });
});

describe("following the player", () => {
  it.each([
    { shift: 0, animate: true, how: "none" },
    { shift: 0.4, animate: true, how: "none" },
    { shift: NaN, animate: true, how: "none" },
    { shift: 0.6, animate: true, how: "step" },
    { shift: 3.9, animate: true, how: "step" },
    { shift: 4, animate: true, how: "glide" },
    { shift: 250, animate: true, how: "glide" },
    { shift: 250, animate: false, how: "step" },
  ])("a shift of $shift px (animate: $animate) moves the view: $how", ({ shift, animate, how }) => {
    expect(followPan(shift, animate)).toBe(how);
  });
});

describe("line drawing", () => {
  it.each([
    // zoom, step between points in image pixels, expected points kept
    { zoom: 0, step: 5, move: 1, want: 1 }, // under 6 px: only the start
    { zoom: 0, step: 6, move: 1, want: 2 },
    { zoom: 1, step: 3, move: 1, want: 2 }, // 6 screen px = 3 image px at zoom 1
    { zoom: -1, step: 11, move: 1, want: 1 }, // 12 image px needed at zoom -1
  ])("zoom $zoom, step $step", ({ zoom, step, want }) => {
    const line = [{ px: 0, py: 0 }];
    addLinePoint(line, { px: step, py: 0 }, zoom);
    expect(line).toHaveLength(want);
  });

  it("keeps the first 180 points of a long drag", () => {
    const line: { px: number; py: number }[] = [];
    for (let i = 0; i < 300; i++) addLinePoint(line, { px: i * 10, py: 0 }, 0);
    expect(line).toHaveLength(180);
    expect(line[179]).toEqual({ px: 1790, py: 0 });
  });

  it("thins a slow drag to one point per 6 screen pixels", () => {
    const line: { px: number; py: number }[] = [];
    for (let i = 0; i <= 60; i++) addLinePoint(line, { px: i, py: 0 }, 0);
    expect(line.map((p) => p.px)).toEqual([0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60]);
  });
});
