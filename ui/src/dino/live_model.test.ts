import { describe, expect, it } from "vitest";
import {
  growthBar,
  healthColor,
  isFemale,
  liveView,
  nutritionParts,
  percentOf,
  pollInterval,
  positionLine,
  sexOf,
  statBars,
  statPercent,
} from "./live_model";

describe("live character numbers", () => {
  it.each([
    [0.574, 57],
    [1.2, 100],
    [-0.3, 0],
    [0.25, 25],
    [null, null],
    [undefined, null],
    [Number.NaN, null],
    ["0.5", null],
  ])("percent of %s is %s", (x, p) => {
    expect(percentOf(x)).toBe(p);
  });

  it.each([
    [{ raw: "5 / 10", current: 5, max: 10 }, 50],
    [{ raw: "x", current: 5, max: 0 }, null],
    [{ raw: "x", current: null, max: 10 }, null],
    [{ raw: "x", current: 5 }, null],
    [null, null],
  ])("panel stat %j is %s percent", (s, p) => {
    expect(statPercent(s)).toBe(p);
  });

  it.each([
    [null, "#4aa8d8"],
    [51, "#72d653"],
    [50, "#e8a33d"],
    [26, "#e8a33d"],
    [25, "#e2664a"],
  ])("health colour of %s", (p, c) => {
    expect(healthColor(p)).toBe(c);
  });
});

describe("stat bars", () => {
  it("uses the panel's stat, even with a null percent, and the live fraction only without it", () => {
    const panel = { health: { raw: "0 / 0", current: 0, max: 0 }, hunger: { raw: "30 / 100", current: 30, max: 100 } };
    const dino = { health: 0.9, hunger: 0.1, thirst: 0.2 };
    const bars = statBars(panel, dino);
    expect(bars.map((b) => [b.key, b.value, b.widthPct, b.color])).toEqual([
      ["health", "0 / 0", 0, "#4aa8d8"],
      ["hunger", "30 / 100", 30, "#e8a33d"],
      ["thirst", "20%", 20, "#4aa8d8"],
    ]);
  });

  it("leaves out a stat neither side gives", () => {
    expect(statBars(null, { stamina: 0.5 }).map((b) => b.key)).toEqual(["stamina"]);
    expect(statBars(null, null)).toEqual([]);
  });

  it("takes the growth from the panel, else from the live fraction", () => {
    expect(growthBar({ growth: "57%", growthPct: 57 }, { growth: 0.9 })).toEqual({ value: "57%", widthPct: 57 });
    expect(growthBar(null, { growth: 0.25 })).toEqual({ value: "25%", widthPct: 25 });
    expect(growthBar(null, {})).toBeNull();
  });
});

describe("the character header", () => {
  // The panel builder marks "female" in any letter case; the tab now says the same.
  it.each([
    ["Female", true],
    ["female", true],
    ["FEMALE", true],
    ["female ", false],
    ["male", false],
    ["Femal", false],
  ])("%j is female: %s", (g, f) => {
    expect(isFemale(g)).toBe(f);
    expect(sexOf({ gender: g })?.key).toBe(f ? "dino.sex_female" : "dino.sex_male");
  });

  it("shows no sex without a gender", () => {
    expect(sexOf({})).toBeNull();
  });
});

describe("the live box", () => {
  it.each([
    [null, { kind: "no-dino", message: null }],
    [{ inGame: false, hasLiveDino: true, dinosaur: {} }, { kind: "not-in-game" }],
    [{ inGame: true, hasLiveDino: false, message: "at spawn" }, { kind: "no-dino", message: "at spawn" }],
    [{ inGame: true, hasLiveDino: true, dinosaur: null }, { kind: "no-dino", message: null }],
    [{ inGame: true, hasLiveDino: true, dinosaur: {} }, { kind: "dino" }],
  ])("%j shows %j", (live, view) => {
    expect(liveView(live)).toEqual(view);
  });

  it("writes the position and the nutrition lines", () => {
    expect(positionLine({ lat: -120500.4, long: 310250.6 })).toBe("Lat -120500 · Long 310251 ");
    expect(positionLine({ lat: 1, long: 2, alt: 3.4 })).toBe("Lat 1 · Long 2 · Alt 3");
    expect(positionLine({ lat: 1 })).toBeNull();
    expect(nutritionParts({ nutrients: { carbValue: 41.6, lipidValue: 18.4 } })).toEqual(["🌾 42%", "🧈 18%"]);
    expect(nutritionParts({})).toBeNull();
  });

  it("reads the slider's interval, 3 when missing", () => {
    expect(pollInterval({})).toBe(3);
    expect(pollInterval({ kestrova: { poll_interval_s: 12 } })).toBe(12);
  });
});
