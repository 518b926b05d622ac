// A cache folder of map-site files at a real map's size, made in code: point records and
// zone shapes of the myvornmap site, AI spawn zones, the quarlen map text with its labels,
// and vornmaps sightings. The parse run turns it into a point document of about 19,000 items
// with 7,100 zone labels.

import fs from "node:fs";
import path from "node:path";
import { startWorld, unboundHotkeys } from "./harness.mjs";

/** Every point layer switched on (most are off in the default settings). */
export const ALL_POINT_LAYERS = Object.fromEntries(
  ["patrol", "migration", "sanctuary", "food", "water", "mudwallow", "saltlick", "animal", "landmark", "region"].map((k) => [k, true]),
);

/**
 * The program with a cache of map-site files (`fillCache(dir)` fills the cache folder) and a
 * point document of an older version, so that the start-up upgrade rebuilds the document from
 * the cache; every point layer on, no hotkeys, signed in as a member of the guild (the map
 * shows to those only), and the main page open in Chromium at `window` size.
 */
export function startMapWorld(fillCache, window) {
  return startWorld({
    settings: { hotkeys: unboundHotkeys(), layers: ALL_POINT_LAYERS },
    basemap: true,
    fake: "platform",
    prepare({ folders }) {
      fillCache(path.join(folders.local, "cache"));
      fs.writeFileSync(path.join(folders.local, "pois_gateway.json"), JSON.stringify({ version: 3, layers: {} }));
    },
    page: { viewport: window },
  });
}

export const BIG_MAP = {
  points: 5600, // saltrock and mudwallow records
  sanctuary: 900, // zone shapes with labels
  migration: 700,
  patrol: 500,
  food: 5000, // AI spawn zones with species
  textLabels: 400, // region and landmark names of the map text
  sightings: 7400, // animals
};
export const BIG_MAP_ZONE_LABELS = BIG_MAP.sanctuary + BIG_MAP.migration + BIG_MAP.patrol + BIG_MAP.food;

/** A repeatable sequence of numbers in [0, 1). */
function numbers(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const ZONE_NAMES = { sanctuary: "Santuario", migration: "Migración", patrol: "Patrulla" };
const SPECIES = ["Deer", "Boar", "Teno", "Chicken", "Goat", "Rabbit"];
const POINT_KEYS = ["saltrock", "mudwallow"];

/** Writes the four cache files into `dir`; returns the counts. */
export function writeBigMapCache(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const r = numbers(7);
  // World units of the gateway map span roughly ±400,000; the SVG frame of the zones 0..1000.
  const world = () => Math.round((r() * 800000 - 400000) * 100) / 100;
  const frame = () => Math.round(r() * 9600) / 10 + 20;

  const points = [];
  for (let i = 0; i < BIG_MAP.points; i++) {
    points.push(`    { id: ${i + 1}, key: "${POINT_KEYS[i % 2]}", name: "P ${i}", ueX: ${world()}, ueY: ${world()}, z: 5 },`);
  }
  const shapes = (name, n) => {
    const out = [];
    for (let i = 0; i < n; i++) {
      const x = frame();
      const y = frame();
      if (i % 3 === 0) {
        out.push(`      { type: "circle", cx: ${x}, cy: ${y}, r: ${1 + (i % 5)}, label: "${name} ${i}" },`);
      } else {
        const corners = Array.from({ length: 6 }, (_, k) => {
          const a = (k / 6) * 2 * Math.PI;
          return `${(x + 3 * Math.cos(a)).toFixed(2)},${(y + 3 * Math.sin(a)).toFixed(2)}`;
        });
        out.push(`      { type: "polygon", points: "${corners.join(" ")}", label: "${name} ${i}" },`);
      }
    }
    return out.join("\n");
  };
  fs.writeFileSync(
    path.join(dir, "map-data.js"),
    `// Map data of the myvornmap site.
window.MAP_DATA = {
  version: "0.21.7",
  points: [
${points.join("\n")}
  ],
${["sanctuary", "migration", "patrol"]
  .map((key) => `  ${key}: {\n    shapes: [\n${shapes(ZONE_NAMES[key], BIG_MAP[key])}\n    ],\n  },`)
  .join("\n")}
};
`,
  );

  const zones = [];
  for (let i = 0; i < BIG_MAP.food; i++) {
    const x = world();
    const y = world();
    const configs = [SPECIES[i % 6], SPECIES[(i + 2) % 6]].map((n) => `{"name":"${n}"}`).join(",");
    const corners = Array.from({ length: 5 }, (_, k) => `{"x":${(x + 3000 * Math.cos(k)).toFixed(1)},"y":${(y + 3000 * Math.sin(k)).toFixed(1)}}`);
    zones.push(` {"configs":[${configs}],"location":{"x":${x},"y":${y}},"points":[${corners.join(",")}]}`);
  }
  fs.writeFileSync(path.join(dir, "map-ai-spawn-zones.js"), `var aiSpawnZones = [\n${zones.join(",\n")}\n];\n`);

  const text = ["# Map text of the quarlen site"];
  for (let i = 0; i < BIG_MAP.textLabels; i++) {
    text.push(`text\t${i % 2 ? "area" : "land"}\t${i % 2 ? "Región" : "Hito"} ${i}`, `${(r() * 8000 - 4000).toFixed(2)},${(r() * 8000 - 4000).toFixed(2)},`);
  }
  fs.writeFileSync(path.join(dir, "data_1.txt"), text.join("\n") + "\n");

  const sightings = [];
  for (let i = 0; i < BIG_MAP.sightings; i++) {
    sightings.push(`{lat:${(r() * 8000 - 4000).toFixed(2)},lng:${(r() * 8000 - 4000).toFixed(2)},info:"${SPECIES[i % 6]}"}`);
  }
  fs.writeFileSync(
    path.join(dir, "vornmaps-sightings.js"),
    `(self.webpackChunkvornmaps=self.webpackChunkvornmaps||[]).push([[42],{9001:(e)=>{e.exports=[${sightings.join(",")}]}}]);\n`,
  );
  return { ...BIG_MAP, zoneLabels: BIG_MAP_ZONE_LABELS };
}

/** The time from the points' arrival to the end of the frame that shows them, once drawn. */
export async function drawTime(page, timeoutMs = 120_000) {
  await page.waitForFunction(() => performance.getEntriesByName("vo:pois-drawn").length > 0, null, { timeout: timeoutMs });
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        requestAnimationFrame(() =>
          setTimeout(() => {
            const received = performance.getEntriesByName("vo:pois-received")[0].startTime;
            const drawn = performance.getEntriesByName("vo:pois-drawn")[0].startTime;
            resolve({ build: drawn - received, shown: performance.now() - received });
          }, 0),
        );
      }),
  );
}

/**
 * The page's busy time (Chromium's task duration) of one zoom step by the map's `button`
 * ("in" or "out"), in milliseconds: from the click to the end of the redraw that follows
 * Leaflet's 250 ms animation, after a quiet moment so that earlier work is not counted.
 */
export async function zoomStepPageTime(page, button) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("Performance.enable");
    const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    await page.waitForTimeout(500);
    const before = await busy();
    await page.click(`.leaflet-control-zoom-${button}`);
    await page.waitForTimeout(600);
    return ((await busy()) - before) * 1000;
  } finally {
    await cdp.detach();
  }
}
