import { describe, expect, it } from "vitest";
import {
  coordinateText,
  headingText,
  hitColor,
  LAYERS_OPEN_KEY,
  looksLikeCoords,
  nearestDistanceText,
  nextWaypointColor,
  readLayersOpen,
  searchHits,
  writeLayersOpen,
} from "./panel";
import type { CompassKey } from "../lib/host/core";

const wp = (name: string, px = 1, py = 2) => ({ name, px, py });
const place = (label: string, kind = "region") => ({ label, px: 10, py: 20, kind });

describe("search hits", () => {
  const camps = Array.from({ length: 10 }, (_, i) => wp(`Camp ${i + 1}`, i, i));
  it.each([
    { name: "blank text", text: "   ", wps: camps, places: [], want: [] },
    { name: "at most six, waypoints first", text: "camp", wps: camps, places: [], want: ["Camp 1", "Camp 2", "Camp 3", "Camp 4", "Camp 5", "Camp 6"] },
    { name: "waypoints before places", text: "la", wps: [wp("Lago")], places: [place("La Cumbre"), place("Isla", "landmark")], want: ["Lago", "La Cumbre", "Isla"] },
    { name: "trimmed and compared in lower case", text: "  CUMB ", wps: [], places: [place("La Cumbre")], want: ["La Cumbre"] },
    { name: "no match", text: "zzz", wps: [wp("Lago")], places: [place("La Cumbre")], want: [] },
  ])("$name", ({ text, wps, places, want }) => {
    expect(searchHits(text, wps, places).map((h) => h.label)).toEqual(want);
  });

  it("gives waypoints the kind wp and places their layer", () => {
    const hits = searchHits("a", [wp("A", 5, 6)], [place("Ba", "water")]);
    expect(hits).toEqual([
      { label: "A", px: 5, py: 6, kind: "wp" },
      { label: "Ba", px: 10, py: 20, kind: "water" },
    ]);
  });

  it.each([
    ["wp", "#4fc3f7"],
    ["water", "#5a9a8a"],
    ["region", "#e7eadb"],
    ["cave", "#e8a33d"],
    ["constructor", "#e8a33d"],
  ])("dot of kind %s is %s", (kind, colour) => expect(hitColor(kind)).toBe(colour));
});

describe("coordinate-like texts", () => {
  it.each([
    ["12,5", true],
    ["7", false],
    ["77", true],
    ["-231654.353 52099.673", true],
    ["X: -231,654 Y: 52,099", true],
    ["lat \u22121 2", true],
    ["Camp 1", false],
    ["a1b2", false],
    ["", false],
  ])("%j looks like coordinates: %s", (text, want) => expect(looksLikeCoords(text)).toBe(want));
});

describe("waypoint colour cycle", () => {
  it.each([
    [null, "#4fc3f7"],
    ["", "#4fc3f7"],
    ["#4fc3f7", "#ef5350"],
    ["#ef5350", "#ffa726"],
    ["#ab47bc", "#eceff1"],
    ["#eceff1", "#4fc3f7"],
    ["#123456", "#4fc3f7"],
  ])("after %j comes %s", (colour, next) => expect(nextWaypointColor(colour)).toBe(next));
});

describe("position texts", () => {
  it.each([
    { lang: "es", cm: -231654.353, want: "-231.654" },
    { lang: "en", cm: -231654.353, want: "-231,654" },
    { lang: "es", cm: 52099.673, want: "52.100" },
    { lang: "en", cm: 0.4, want: "0" },
    { lang: "es", cm: -0.4, want: "0" },
  ] as const)("$cm cm in $lang reads $want", ({ lang, cm, want }) => expect(coordinateText(lang, cm)).toBe(want));

  it.each([
    { lang: "es", h: null, key: null, want: "Rumbo desconocido" },
    { lang: "en", h: null, key: null, want: "Heading unknown" },
    { lang: "es", h: 44.6, key: "dir.NE", want: "Noreste 45°" },
    { lang: "en", h: 180, key: "dir.S", want: "South 180°" },
  ] as const)("heading $h in $lang", ({ lang, h, key, want }) => {
    expect(headingText(lang, { headingDeg: h, compassKey: key as CompassKey | null })).toBe(want);
  });

  it.each([
    { lang: "es", key: "dir.W", m: 999.4, want: "Oeste · 999 m" },
    { lang: "es", key: "dir.SW", m: 1234.5, want: "Suroeste · 1,23 km" },
    { lang: "en", key: "dir.N", m: 12500, want: "North · 12.50 km" },
  ] as const)("nearest $m m to the $key in $lang", ({ lang, key, m, want }) => {
    expect(nearestDistanceText(lang, { compassKey: key, distanceM: m })).toBe(want);
  });
});

describe("layer list open state", () => {
  function memoryStorage(initial: Record<string, string> = {}): Storage {
    const data = new Map(Object.entries(initial));
    return {
      get length() {
        return data.size;
      },
      clear: () => data.clear(),
      getItem: (k) => data.get(k) ?? null,
      key: (i) => [...data.keys()][i] ?? null,
      removeItem: (k) => void data.delete(k),
      setItem: (k, v) => void data.set(k, v),
    };
  }
  const failing = (): Storage => {
    throw new Error("storage disabled");
  };

  it.each([
    [{}, true],
    [{ [LAYERS_OPEN_KEY]: "false" }, false],
    [{ [LAYERS_OPEN_KEY]: "true" }, true],
    [{ [LAYERS_OPEN_KEY]: "0" }, true],
  ])("stored %j reads open=%s", (stored, open) => {
    const s = memoryStorage(stored);
    expect(readLayersOpen(() => s)).toBe(open);
  });

  it("stores true and false and counts a failing storage as open", () => {
    const s = memoryStorage();
    writeLayersOpen(false, () => s);
    expect(s.getItem(LAYERS_OPEN_KEY)).toBe("false");
    writeLayersOpen(true, () => s);
    expect(s.getItem(LAYERS_OPEN_KEY)).toBe("true");
    expect(readLayersOpen(failing)).toBe(true);
    expect(() => writeLayersOpen(false, failing)).not.toThrow();
  });
});
