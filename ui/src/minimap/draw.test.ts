import { describe, expect, it } from "vitest";
import { drawScene, type Scene } from "./draw";
import { DEFAULT_OPTIONS, applyDinoUpdate, type MinimapOptions } from "./model";
import { CHAR_WIDTH, RecordingContext } from "./recording_context";
import { minimapTexts } from "./labels";

const IMG = { tag: "basemap" } as unknown as CanvasImageSource;

function scene(over: Partial<Scene> = {}, opts: Partial<MinimapOptions> = {}): Scene {
  const o = { ...DEFAULT_OPTIONS, ...opts };
  return {
    sizePx: 260,
    radiusM: 600,
    opts: o,
    texts: minimapTexts(o.lang),
    position: { xCm: 0, yCm: 0, px: 1000, py: 2000, headingDeg: 225 },
    headingLabel: "SO 225°",
    trailPx: [],
    pois: [],
    waypoints: [],
    nearest: null,
    roomPlayers: [],
    roomPlayerId: null,
    basemap: null,
    freshwater: null,
    miniScale: 1,
    pxPerM: 0.7,
    panelH: 0,
    questsH: 0,
    dino: null,
    quests: [],
    expanded: false,
    ...over,
  };
}

function draw(sc: Scene): RecordingContext {
  const ctx = new RecordingContext();
  drawScene(ctx, sc);
  return ctx;
}

describe("drawing the minimap", () => {
  it("without a position: a dark disc, the wrapped hint and the badge only", () => {
    const ctx = draw(scene({ position: null, headingLabel: null }));
    const [first] = ctx.discs();
    expect(first).toMatchObject({ x: 130, y: 130, r: 115, fillStyle: "rgba(17, 21, 14, 0.88)" });
    const lines = ctx.texts();
    expect(lines.map((l) => l.text).join(" ")).toBe(minimapTexts("es").hint);
    for (const l of lines) {
      expect(Array.from(l.text).length * CHAR_WIDTH).toBeLessThanOrEqual(2 * 115 - 44);
      expect(l).toMatchObject({ font: '12px "Segoe UI"', fillStyle: "#a3aa8c", x: 130, textAlign: "center" });
    }
    // The block is centred on the circle, 16 px per line.
    const ys = lines.map((l) => l.y);
    expect((ys[0]! + ys.at(-1)!) / 2).toBeCloseTo(130);
    expect(ys[1]! - ys[0]!).toBe(16);
    expect(ctx.discs().find((d) => d.x === 240 && d.y === 240)).toMatchObject({ r: 11, fillStyle: "rgba(0,0,0,0.45)" });
    expect(ctx.ops.some((o) => o.op === "clip")).toBe(false);
  });

  it("crops the basemap around the player at the drawing opacity", () => {
    const ctx = draw(scene({ basemap: { image: IMG, width: 3900, height: 3900 }, miniScale: 0.5 }, { opacity: 0.6 }));
    const img = ctx.ops.find((o) => o.op === "drawImage");
    // L = 600 m × 0.7 px/m = 420 map pixels, at half scale.
    expect(img).toMatchObject({ args: [290, 790, 420, 420, 15, 15, 230, 230], globalAlpha: 0.6 });
    expect(ctx.ops.find((o) => o.op === "clip")).toMatchObject({ path: [{ kind: "arc", x: 130, y: 130, r: 115 }] });
  });

  it.each([
    { lang: "es" as const, letters: ["N", "E", "S", "O"] },
    { lang: "en" as const, letters: ["N", "E", "S", "W"] },
  ])("writes the compass letters in $lang on a ring of R + 9.5", ({ lang, letters }) => {
    const ctx = draw(scene({}, { lang, opacity: 0.7 }));
    const spots = [
      [130, 130 - 124.5],
      [130 + 124.5, 130],
      [130, 130 + 124.5],
      [130 - 124.5, 130],
    ];
    letters.forEach((letter, i) => {
      const t = ctx.texts().find((o) => o.text === letter && o.x === spots[i]![0] && o.y === spots[i]![1]);
      expect(t).toMatchObject({
        font: 'bold 13px "Segoe UI"',
        fillStyle: i === 0 ? "#e8a33d" : "#eae6d6",
        globalAlpha: 0.7,
        shadowColor: "rgba(0, 0, 0, 0.75)",
        shadowOffsetX: 1,
      });
    });
  });

  it("draws the heading arrow rotated by the heading and the pill in the accent colour", () => {
    const ctx = draw(scene());
    const arrow = ctx.ops.find((o) => o.op === "fill" && o.fillStyle === "#ffe600" && o.path.length === 5);
    expect(arrow).toMatchObject({ translation: [130, 130] });
    expect((arrow as { rotation: number }).rotation).toBeCloseTo((225 * Math.PI) / 180);
    expect((arrow as { path: unknown[] }).path.slice(0, 4)).toEqual([
      { kind: "move", x: 0, y: -14 },
      { kind: "line", x: 9, y: 11 },
      { kind: "line", x: 0, y: 5 },
      { kind: "line", x: -9, y: 11 },
    ]);
    expect(ctx.text("SO 225°")).toMatchObject({ fillStyle: "#e8a33d", font: '600 12px "Segoe UI"', x: 130, y: 130 + 0.52 * 115 + 10 });
    const halo = ctx.discs().find((d) => d.r === 13);
    expect(halo).toMatchObject({ x: 130, y: 130, fillStyle: "#ffe600" });
    expect(halo!.globalAlpha).toBeCloseTo(0.238);
  });

  it("draws a dot and the no-heading pill without a heading", () => {
    const ctx = draw(
      scene({ position: { xCm: 0, yCm: 0, px: 1, py: 1, headingDeg: null }, headingLabel: null }, { playerColor: "#00ff00", opacity: 0.3 }),
    );
    expect(ctx.discs().find((d) => d.r === 7)).toMatchObject({ x: 130, y: 130, fillStyle: "#00ff00" });
    expect(ctx.discs().find((d) => d.r === 13)?.globalAlpha).toBe(0.12);
    expect(ctx.text("Rumbo desconocido")).toMatchObject({ fillStyle: "#a3aa8c" });
    expect(ctx.ops.some((o) => o.op === "fill" && o.path.length === 5)).toBe(false);
  });

  it.each([
    { name: "inside the circle", distanceM: 600, text: null },
    { name: "just outside", distanceM: 999.6, text: "1000 m" },
    { name: "a kilometre away", distanceM: 1000, text: "1.0 km" },
  ])("nearest waypoint $name", ({ distanceM, text }) => {
    const ctx = draw(scene({ nearest: { bearingDeg: 90, distanceM, color: null, glyph: null } }));
    const tri = ctx.ops.find((o) => o.op === "fill" && o.fillStyle === "#4fc3f7");
    if (text === null) {
      expect(tri).toBeUndefined();
      return;
    }
    expect((tri as { path: { x?: number }[] }).path[0]).toMatchObject({ x: 130 + 106 + 6 });
    expect(ctx.text(text)).toMatchObject({ font: 'bold 10px "Segoe UI"', x: 130 + 91, y: 130, shadowColor: "rgba(0, 0, 0, 0.8)" });
  });

  it("puts the waypoint's emoji and colour on the nearest arrow and hides it with the waypoints", () => {
    const nearest = { bearingDeg: 0, distanceM: 1260, color: "#112233", glyph: "💧" };
    const ctx = draw(scene({ nearest }));
    expect(ctx.text("💧 1.3 km")).toBeTruthy();
    expect(ctx.ops.some((o) => o.op === "fill" && o.fillStyle === "#112233")).toBe(true);
    expect(draw(scene({ nearest }, { showWaypoints: false })).text("💧 1.3 km")).toBeUndefined();
  });

  it("draws points in range, creatures with their glyph", () => {
    const pois = [
      { xCm: 50000, yCm: 0, px: 1210, py: 2000, color: "#4aa8d8", layerKey: "water", glyph: null },
      { xCm: 97000, yCm: 0, px: 1400, py: 2000, color: "#4aa8d8", layerKey: "water", glyph: null },
      { xCm: 0, yCm: 1000, px: 1000, py: 1790, color: "#d66ba0", layerKey: "animal", glyph: "🦌" },
    ];
    const ctx = draw(scene({ pois }, { poiSizePx: 5, creatureColor: "#abcdef" }));
    const water = ctx.discs().filter((d) => d.fillStyle === "#4aa8d8");
    expect(water).toHaveLength(1);
    expect(water[0]).toMatchObject({ x: 187.5, y: 130, r: 5 });
    expect(ctx.ops.find((o) => o.op === "stroke" && o.strokeStyle === "rgba(0, 0, 0, 0.59)")).toMatchObject({ lineWidth: 1 });
    const halo = ctx.discs().find((d) => d.fillStyle === "#abcdef");
    expect(halo).toMatchObject({ x: 130, y: 72.5, globalAlpha: 0.88 });
    expect(halo!.r).toBeCloseTo(0.62 * 18);
    expect(ctx.text("🦌")).toMatchObject({ font: '18px "Segoe UI Emoji", "Segoe UI", sans-serif', x: 130, y: 72.5 });
  });

  it("draws the other room players in their colour or the palette in turn", () => {
    const roomPlayers = [
      { id: "me", color: "#ff0000", px: 1000, py: 2000 },
      { id: "a", color: null, px: 1100, py: 2000 },
      { id: "b", color: null, px: null, py: null },
      { id: "c", color: "#00ff00", px: 900, py: 2000 },
      { id: "d", color: null, px: 5000, py: 2000 },
    ];
    const ctx = draw(scene({ roomPlayers, roomPlayerId: "me" }, { friendSizePx: 6 }));
    const players = ctx.discs().filter((d) => d.r === 6);
    expect(players.map((p) => p.fillStyle)).toEqual(["#c8e476", "#00ff00", "#e07a5f"]);
    expect(players[2]!.x).toBeGreaterThan(260);
    expect(ctx.discs().filter((d) => d.r === 2 && d.fillStyle === "#ffffff")).toHaveLength(3);
  });

  it("draws waypoints in range as emoji or discs", () => {
    const waypoints = [
      { id: "1", xCm: 100, yCm: 0, px: 1000, py: 2000, color: null, glyph: "🏠" },
      { id: "2", xCm: 200, yCm: 0, px: 1042, py: 2000, color: null, glyph: null },
      { id: "3", xCm: 300, yCm: 0, px: 1084, py: 2000, color: "#010203", glyph: null },
      { id: "4", xCm: 99000, yCm: 0, px: 1100, py: 2000, color: "#0a0b0c", glyph: null },
    ];
    const ctx = draw(scene({ waypoints }, { waypointSizePx: 4, waypointColor: "#e8a33d" }));
    expect(ctx.text("🏠")).toMatchObject({ font: '14px "Segoe UI Emoji", "Segoe UI", sans-serif' });
    expect(ctx.discs().filter((d) => d.r === 4).map((d) => d.fillStyle)).toEqual(["#e8a33d", "#010203"]);
    expect(draw(scene({ waypoints }, { showWaypoints: false })).text("🏠")).toBeUndefined();
  });

  it("draws trail segments of two or more points", () => {
    const trailPx: [number, number][][] = [[[1000, 2000], [1210, 2000]], [[1, 1]], []];
    const ctx = draw(scene({ trailPx }, { trailColor: "#123123" }));
    const strokes = ctx.ops.filter((o) => o.op === "stroke" && o.strokeStyle === "#123123");
    expect(strokes).toHaveLength(1);
    expect(strokes[0]).toMatchObject({ lineWidth: 2, path: [{ kind: "move", x: 130, y: 130 }, { kind: "line", x: 187.5, y: 130 }] });
    expect(draw(scene({ trailPx }, { showTrail: false, trailColor: "#123123" })).ops.some((o) => o.op === "stroke" && o.strokeStyle === "#123123")).toBe(false);
  });

  it.each([
    { name: "expanded", expanded: true, clickToExpand: true, at: [238, 14], r: 12 },
    { name: "collapsed", expanded: false, clickToExpand: true, at: [240, 240], r: 11 },
    { name: "no click to expand", expanded: false, clickToExpand: false, at: null, r: 0 },
  ])("badge when $name", ({ expanded, clickToExpand, at, r }) => {
    const ctx = draw(scene({ expanded }, { clickToExpand }));
    const badge = ctx.discs().find((d) => d.fillStyle.startsWith("rgba(0,0,0,0.") && d.r >= 11);
    if (at === null) expect(badge).toBeUndefined();
    else expect(badge).toMatchObject({ x: at[0], y: at[1], r });
  });

  it("fills the character panel from the character data", () => {
    const { dino } = applyDinoUpdate(
      {
        player: {
          health: { current: 40, max: 100 },
          hunger: { current: 80, max: 100 },
          thirst: { current: null, max: 100 },
          stamina: { current: 0, max: 10 },
          growthPct: 73.4,
          weightKg: 812.5,
          biteForce: 9000.4,
          sprintKmh: 41.5,
        },
      },
      { dino: null, quests: [] },
    );
    const ctx = draw(scene({ panelH: 108, dino }, { opacity: 0.3 }));
    for (const t of ["HP", "🍖", "💧", "⚡", "40/100", "80/100", "—", "0/10", "Growth 73%", "813 kg", "🏃 41.5 km/h", "🦷 9000"]) {
      expect(ctx.text(t), t).toBeTruthy();
    }
    expect(ctx.text("HP")).toMatchObject({ x: 10, y: 262 + 6, font: '600 10px "Segoe UI"', globalAlpha: 0.55 });
    expect(ctx.text("⚡")!.y).toBe(262 + 6 + 48);
    expect(ctx.text("40/100")).toMatchObject({ x: 248, textAlign: "right" });
    expect(ctx.text("Growth 73%")).toMatchObject({ fillStyle: "#e8a33d", y: 262 + 6 + 64 + 6 });
    expect(ctx.text("🏃 41.5 km/h")!.y).toBe(262 + 6 + 64 + 6 + 15);
    // Health 40 % is amber; the bars are track × fraction, none for an empty stat.
    const bars = ctx.fills().filter((o) => ["#e8a33d", "#4aa8d8", "#a78bfa"].includes(o.fillStyle) && o.path.length > 1);
    expect(bars.map((b) => b.fillStyle)).toEqual(["#e8a33d", "#e8a33d"]);
  });

  it("shows an ellipsis while the character panel has no data", () => {
    const ctx = draw(scene({ panelH: 92 }));
    expect(ctx.text("…")).toMatchObject({ x: 130, fillStyle: "#a3aa8c" });
  });

  it.each([
    { lang: "es" as const, first: "Bebe agua" },
    { lang: "en" as const, first: "Drink" },
  ])("lists the prime quests in $lang", ({ lang, first }) => {
    const quests = [
      { text: "Drink", textVi: "Bebe agua", completed: true },
      { text: "Eat a very long list of things that never fits in the panel", textVi: null, completed: false },
    ];
    const ctx = draw(scene({ panelH: 92, questsH: 54, quests }, { lang }));
    // Centred lines: the header at box top + 4 + 9, row i at box top + 4 + 18 + 14 i + 7.
    const boxTop = 260 + 92 + 2;
    const rowFont = '10px "Segoe UI", sans-serif';
    expect(ctx.text("Prime 1/2")).toMatchObject({
      fillStyle: "#e8a33d",
      x: 10,
      y: boxTop + 13,
      textBaseline: "middle",
      font: '600 10px "Segoe UI", sans-serif',
    });
    expect(ctx.text("✓")).toMatchObject({ fillStyle: "#72d653", x: 10, y: boxTop + 29, textBaseline: "middle", font: rowFont });
    expect(ctx.text("○")).toMatchObject({ fillStyle: "#a3aa8c", x: 10, y: boxTop + 43, font: rowFont });
    expect(ctx.text(first)).toMatchObject({ fillStyle: "#72d653", x: 24, y: boxTop + 29, font: rowFont });
    expect(ctx.texts().find((t) => t.text.startsWith("Eat"))).toMatchObject({ fillStyle: "#eae6d6", x: 24, y: boxTop + 43, font: rowFont });
    const cut = ctx.texts().find((t) => t.text.startsWith("Eat"));
    expect(cut!.text.endsWith("…")).toBe(true);
    expect(Array.from(cut!.text).length * CHAR_WIDTH).toBeLessThanOrEqual(220);
  });

  it("does not fail on a square too small for a circle", () => {
    expect(() => draw(scene({ sizePx: 10, radiusM: 0 }))).not.toThrow();
  });
});
