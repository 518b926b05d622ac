// A cache folder of map-site files at a real map's size, made in code: point records and
// zone shapes of the myvornmap site, AI spawn zones, the quarlen map text with its labels,
// and vornmaps sightings. The parse run turns it into a point document of about 19,000 items
// with 7,100 zone labels.

import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { programEnvironment, programPath, startWorld, unboundHotkeys } from "./harness.mjs";

/** Every point layer switched on (most are off in the default settings). */
export const ALL_POINT_LAYERS = Object.fromEntries(
  ["patrol", "migration", "sanctuary", "food", "water", "mudwallow", "saltlick", "animal", "landmark", "region"].map((k) => [k, true]),
);

/**
 * The program with a cache of map-site files (`fillCache(dir)` fills the cache folder) and a
 * point document of an older version, so that the start-up upgrade rebuilds the document from
 * the cache; every point layer on, no hotkeys, signed in as a member of the guild (the map
 * shows to those only), and the main page open in Chromium at `window` size. With `room`, the
 * platform is the relaying room service, so that the map room can be used.
 */
export function startMapWorld(fillCache, window, { room = false } = {}) {
  return startWorld({
    settings: { hotkeys: unboundHotkeys(), layers: ALL_POINT_LAYERS },
    basemap: true,
    fake: room ? "rooms" : "platform",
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
export function numbers(seed) {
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
  // A canvas drawn by a worker shows the points once the worker has answered.
  await page.waitForFunction(() => [...document.querySelectorAll("canvas[data-pending]")].every((c) => c.dataset.pending === "0"), null, {
    timeout: timeoutMs,
  });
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
 * The page's busy time (Chromium's task duration) in milliseconds of what `act()` sets off,
 * over `windowMs` from its start, after a quiet moment so that earlier work is not counted.
 */
export async function pageTime(page, act, windowMs = 600) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("Performance.enable");
    const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    await page.waitForTimeout(500);
    const before = await busy();
    const started = Date.now();
    await act();
    await page.waitForTimeout(Math.max(0, windowMs - (Date.now() - started)));
    return ((await busy()) - before) * 1000;
  } finally {
    await cdp.detach();
  }
}

/**
 * The page's busy time of one zoom step by the map's `button` ("in" or "out"), in
 * milliseconds: from the click to the end of the redraw that follows Leaflet's 250 ms
 * animation.
 */
export async function zoomStepPageTime(page, button) {
  return pageTime(page, () => page.click(`.leaflet-control-zoom-${button}`));
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** A walk of `nodes` trail nodes about the middle of the map image, with its position. */
export function walk(nodes, image) {
  const px = [];
  for (let i = 0; i < nodes; i++) {
    const a = i / 60;
    px.push([Math.round((image.width / 2 + Math.cos(a) * (200 + i / 40)) * 10) / 10, Math.round((image.height / 2 + Math.sin(a) * (200 + i / 40)) * 10) / 10]);
  }
  const trail = { segmentsCm: [px.map(([x, y]) => [x * 100, y * 100])], segmentsPx: [px] };
  const [x, y] = px[px.length - 1];
  const position = { xCm: x * 100, yCm: y * 100, zCm: 0, px: x, py: y, headingDeg: 90, compassKey: null, inBounds: true };
  return { trail, position };
}

/**
 * Sends one position sample as the page gets it from the program: "position://update" and
 * "trail://changed" of the same sample, together. The program sends the position first and
 * the trail right behind it; over the headless shell's input a trail of 10,000 nodes takes
 * the shell about 0.1 s to read and pass on, so sent in that order the page would get the two
 * a frame or more apart, which the program never does. The trail's line goes first, and the
 * position's line, read at once, comes out right behind it. `emit(event, payload)` sends one
 * event.
 */
export function emitSample(emit, { position, trail }) {
  return Promise.all([emit("trail://changed", trail), emit("position://update", position)]);
}

/** A room made by the program over the room service, with `marks` marks and `lines` lines of
 *  20 points each spread over the map image, put there one by one as the user would. */
export async function fillRoom(program, marks, lines, image) {
  await program.until(() => program.events("maproom://state").find((s) => s.connected === true), "a connected room state");
  await program.value("main", "maproom_create");
  await program.until(() => program.events("maproom://state").find((s) => typeof s.room === "string" && s.room !== ""), "the created room");
  const r = numbers(11);
  const at = () => ({ px: Math.round(r() * image.width), py: Math.round(r() * image.height) });
  for (let i = 0; i < marks; i++) await program.value("main", "maproom_add_mark_px", { ...at(), label: `Marca ${i}` });
  for (let i = 0; i < lines; i++) await program.value("main", "maproom_add_line_px", { points: Array.from({ length: 20 }, at) });
  const full = (s) => Array.isArray(s.marks) && s.marks.length >= marks && Array.isArray(s.lines) && s.lines.length >= lines;
  await program.until(() => program.events("maproom://state").find(full), `a room state of ${marks} marks and ${lines} lines`);
  return at;
}

/**
 * The program of a map world started again in its GTK shell on the caller's display (its
 * headless run stopped first), over the same folders and fake services, `env` added to its
 * environment. Resolves with the child process; `stopGtkProgram` ends it.
 */
export async function startGtkProgram(world, env = {}) {
  await world.program.stop();
  world.program = null;
  const full = programEnvironment(world.folders, { ...world.platform?.env, ...world.rooms?.env, ...env });
  for (const k of ["DISPLAY", "XAUTHORITY"]) if (process.env[k]) full[k] = process.env[k];
  return spawn(programPath(), ["--shell", "gtk"], { cwd: world.folders.work, env: full, stdio: "ignore" });
}

/** Ends a program started by startGtkProgram and waits for its exit. */
export async function stopGtkProgram(child) {
  child.kill("SIGTERM");
  await new Promise((r) => (child.exitCode === null && child.signalCode === null ? child.on("exit", r) : r()));
}

/** The process and its descendants, from the parent ids in /proc. */
export function processTree(pid) {
  const parents = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      parents.set(Number(d), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [p, parent] of parents) if (parent === tree[i]) tree.push(p);
  return tree;
}

/** The proportional set size, in MB, of the processes together (smaps_rollup). */
export function pssMb(pids) {
  let kb = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (m) kb += Number(m[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  return kb / 1024;
}
