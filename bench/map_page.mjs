// The map page at a real map's size, in Chromium against the headless shell: the generated
// cache of about 19,000 items and 7,100 zone labels (ui/e2e/big_map.mjs), every layer and the
// zone labels on. Prints the time from the points' arrival to the first frame that shows
// them and the page's busy time (Chromium's task duration, the median of a few runs, less
// the same window at rest) of one zoom step each way, of one position sample on a trail of
// 10,000 nodes, and of one room state of 500 marks and 50 lines; then the memory (PSS) of the
// program's and the browser's process trees with that map drawn, against a map of no points.
//
// Under a display (xvfb-run -a), the same memory figure of the program in its GTK shell, whose
// tree holds the WebKit processes that show the page.
//
//   VO_PROGRAM=build/bench/vaelmor-overlay node bench/map_page.mjs
import fs from "node:fs";
import {
  drawTime,
  emitSample,
  median,
  pageTime,
  processTree,
  pssMb,
  fillRoom,
  startGtkProgram,
  startMapWorld,
  stopGtkProgram,
  walk,
  writeBigMapCache,
  zoomStepPageTime,
} from "../ui/e2e/big_map.mjs";

const WINDOW = { width: 1600, height: 900 };
const RUNS = 5;
const TRAIL_NODES = 10_000;

/** The page's busy time of `act` less that of the same window at rest: medians of RUNS runs. */
async function netPageTime(page, act, windowMs = 600) {
  const rest = [];
  const busy = [];
  for (let i = 0; i < RUNS; i++) {
    rest.push(await pageTime(page, async () => {}, windowMs));
    busy.push(await pageTime(page, () => act(i), windowMs));
  }
  return { net: median(busy) - median(rest), busy: median(busy), rest: median(rest) };
}

const show = (t) => `${t.net.toFixed(1)} ms of page time (${t.busy.toFixed(1)} ms less ${t.rest.toFixed(1)} ms at rest)`;

/** PSS of the program's tree and the browser's (the processes of this node but the program's). */
function memory(world) {
  const program = processTree(world.program.child.pid);
  const others = processTree(process.pid).filter((p) => p !== process.pid && !program.includes(p));
  const browser = others.filter((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/comm`, "utf8").startsWith("chrom");
    } catch {
      return false;
    }
  });
  return { program: pssMb(program), browser: pssMb(browser) };
}

const noPoints = (dir) => fs.mkdirSync(dir, { recursive: true });

/**
 * PSS in MB of the program's tree in the GTK shell, `settleMs` after its start, with the
 * folders of a map world (signed in, the point document built from `fillCache`) left by the
 * headless run; null without a display.
 */
async function gtkTreePss(fillCache, settleMs = 30_000) {
  if (!process.env.DISPLAY) return null;
  const world = await startMapWorld(fillCache, WINDOW);
  try {
    await world.view.page.waitForSelector(".leaflet-control-zoom-in");
    const child = await startGtkProgram(world);
    try {
      await new Promise((r) => setTimeout(r, settleMs));
      return pssMb(processTree(child.pid));
    } finally {
      await stopGtkProgram(child);
    }
  } finally {
    await world.stop();
  }
}

const world = await startMapWorld(writeBigMapCache, WINDOW, { room: true });
let drawnMemory;
try {
  const { page } = world.view;
  const t = await drawTime(page);
  console.log(`map drawn: built ${t.build.toFixed(0)} ms, shown ${t.shown.toFixed(0)} ms after the points arrived`);
  for (const button of ["in", "out"]) {
    const steps = [];
    for (let i = 0; i < RUNS; i++) steps.push(await zoomStepPageTime(page, button));
    console.log(`zoom step (-${button}): ${median(steps).toFixed(0)} ms of page time (runs: ${steps.map((s) => s.toFixed(0)).join(" ")})`);
    // Back to the first view, for the steps the other way and the figures after.
    for (let i = 0; i < RUNS; i++) await page.click(`.leaflet-control-zoom-${button === "in" ? "out" : "in"}`);
    await page.waitForTimeout(600);
  }

  const info = await world.program.value("main", "get_map_info");
  const image = { width: info.imageWidthPx, height: info.imageHeightPx };
  const emit = (event, payload) => world.program.emitFrom("main", event, payload);
  // The trail drawn first, the player on its end; then each sample adds one node.
  await emitSample(emit, walk(TRAIL_NODES, image));
  await page.waitForTimeout(1500);
  const sample = await netPageTime(page, (i) => emitSample(emit, walk(TRAIL_NODES + 1 + i, image)));
  console.log(`one position sample (trail of ${TRAIL_NODES} nodes, every item drawn): ${show(sample)}`);

  // The room: each mark more comes back from the room service as the whole room state.
  const at = await fillRoom(world.program, 500, 50, image);
  await page.waitForTimeout(1500);
  const room = await netPageTime(page, async () => {
    const before = world.program.events("maproom://state").length;
    await world.program.value("main", "maproom_add_mark_px", { ...at(), label: "Marca más" });
    await world.program.until(() => world.program.events("maproom://state").length > before, "the room state of the new mark");
  });
  console.log(`one room state of 500 marks and 50 lines (a mark added): ${show(room)}`);
  drawnMemory = memory(world);
} finally {
  await world.stop();
}

const empty = await startMapWorld(noPoints, WINDOW);
try {
  await empty.view.page.waitForSelector(".leaflet-control-zoom-in");
  await empty.view.page.waitForTimeout(3000);
  const none = memory(empty);
  const line = (name) => `${name} ${drawnMemory[name].toFixed(0)} MB with the map drawn, ${none[name].toFixed(0)} MB with no points`;
  console.log(`PSS: ${line("program")}; ${line("browser")}`);
} finally {
  await empty.stop();
}

const gtkDrawn = await gtkTreePss(writeBigMapCache);
if (gtkDrawn !== null) {
  const gtkNone = await gtkTreePss(noPoints);
  console.log(`PSS of the GTK shell's tree: ${gtkDrawn.toFixed(0)} MB with the map drawn, ${gtkNone.toFixed(0)} MB with no points`);
} else {
  console.log("PSS of the GTK shell's tree: skipped (no display)");
}
