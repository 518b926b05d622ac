// The map page at a real map's size in the GTK shell (WebKitGTK), the counterpart of
// map_page.mjs's Chromium figures: the generated cache of about 19,000 items and 7,100 zone
// labels, every layer and the zone labels on, the main window at the same size. Prints the time
// from the points' arrival to the first frame that shows them, the time the points' answer takes
// from the call to the page, and the main page's busy time of one zoom step each way, of one position sample on a trail of 10,000 nodes and of one room
// state of 500 marks and 50 lines (medians of a few runs, less the same window at rest).
//
// The page is read through the engine's remote inspector, which WEBKIT_INSPECTOR_HTTP_SERVER
// turns on for this run only. Its busy time is the sum of the main loop's work that the
// inspector's timeline records for the page (each "RenderingFrame": a run of script, style,
// layout and painting; a timer; a layer flush), as Chromium's task duration sums its tasks.
// Beside it stands the CPU time of the web process's main thread over the same window (from
// /proc), which also holds what the timeline gives to no page: garbage collection, the
// inspector's own work, the evaluation of the scripts this benchmark sends; and that of all its
// threads, which also holds the painting and GL emulation done beside the main thread. Each
// figure is broken down by the records' kinds (script, style, layout, paint, and the rest of the
// frames, with the part of it before a frame's first recorded work), with the count of frames;
// the page's composited layers are listed at the end.
//
// The shell takes no input from outside, so the main page itself sends what map_page.mjs sends
// over the headless shell's input (the host's events, a mark put into the room). Its own part
// in that is taken out: a position sample is measured against the same payloads sent as an
// event no page listens to; putting a mark is one small command, measured against the rest.
//
// Needs a display (xvfb-run -a); without one it says so and ends.
//
//   VO_PROGRAM=build/bench/vaelmor-overlay xvfb-run -a -s "-screen 0 1920x1080x24" node bench/gtk_page.mjs
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

if (!process.env.DISPLAY) {
  console.log("gtk_page: skipped (no display)");
  process.exit(0);
}
// node 20 offers its WebSocket client behind a flag only.
if (typeof WebSocket === "undefined") {
  const r = spawnSync(process.execPath, ["--experimental-websocket", ...process.argv.slice(1)], { stdio: "inherit" });
  process.exit(r.status ?? 1);
}

const { InspectedPage, inspectorTargets } = await import("./webkit_remote.mjs");
const { median, numbers, processTree, startGtkProgram, startMapWorld, stopGtkProgram, walk, writeBigMapCache } = await import(
  "../ui/e2e/big_map.mjs"
);
const { poll } = await import("../ui/e2e/harness.mjs");

const WINDOW = { width: 1600, height: 900 };
const RUNS = 5;
const TRAIL_NODES = 10_000;
const ROOM = { marks: 500, lines: 50 };
// WebKitGTK draws in software here, several times slower than Chromium: a longer window than
// map_page.mjs's 600 ms, so that the whole of each act's work falls within it.
const WINDOW_MS = 3000;
const TAIL_MS = 500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** The program's web processes (the pages of its windows share one). */
function webProcesses(pid) {
  return processTree(pid).filter((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

/** The CPU time in milliseconds the main threads of `pids` have run so far (schedstat). */
function mainThreadCpuMs(pids) {
  let ns = 0;
  for (const p of pids) {
    try {
      ns += Number(fs.readFileSync(`/proc/${p}/task/${p}/schedstat`, "utf8").split(" ")[0]);
    } catch {
      // Gone meanwhile.
    }
  }
  return ns / 1e6;
}

/** The CPU time in milliseconds all threads of `pids` have run so far (the engine's GL
 *  emulation and its painting run beside the main thread). */
function allThreadsCpuMs(pids) {
  let ns = 0;
  for (const p of pids) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${p}/task`);
    } catch {
      continue; // gone meanwhile
    }
    for (const t of tasks) {
      try {
        ns += Number(fs.readFileSync(`/proc/${p}/task/${t}/schedstat`, "utf8").split(" ")[0]);
      } catch {
        // Ended meanwhile.
      }
    }
  }
  return ns / 1e6;
}

/** Gives the program's main window (X, no window manager) the size of the Chromium run's page. */
async function sizeMainWindow(child, main) {
  const size = [String(WINDOW.width), String(WINDOW.height)];
  const search = ["search", "--sync", "--pid", String(child.pid), "--name", "^Vaelmor Corvan Overlay$"];
  const r = spawnSync("xdotool", [...search, "windowsize", "%@", ...size], { encoding: "utf8", timeout: 30_000 });
  if (r.status !== 0) throw new Error(`xdotool could not size the main window: ${r.stderr || r.error}`);
  const fits = (s) => s.width === WINDOW.width && s.height === WINDOW.height;
  return poll(async () => {
    const s = await main.evaluate("({ width: innerWidth, height: innerHeight })");
    return fits(s) ? s : undefined;
  }, `the main page at ${WINDOW.width}x${WINDOW.height}`);
}

/**
 * What `act()` sets off, over `windowMs` from its start, after a quiet moment: the main page's
 * busy time in milliseconds (the timeline's top-level records within the recording, summed),
 * the part of it in the window's last TAIL_MS (near the rest's when the window held all of the
 * act's work), and the CPU time of the web processes' main threads (`web`) over the window.
 */
async function busyTime(page, web, act, windowMs = WINDOW_MS) {
  await sleep(500);
  const records = [];
  const off = page.on("Timeline.eventRecorded", (p) => records.push(p.record));
  try {
    const started = page.next("Timeline.recordingStarted");
    const stopped = page.next("Timeline.recordingStopped");
    await page.send("Timeline.start", { maxCallStackDepth: 1 });
    const from = (await started).startTime;
    const cpu0 = mainThreadCpuMs(web);
    const all0 = allThreadsCpuMs(web);
    const t0 = Date.now();
    await act();
    await sleep(Math.max(0, windowMs - (Date.now() - t0)));
    const cpu = mainThreadCpuMs(web) - cpu0;
    const all = allThreadsCpuMs(web) - all0;
    await page.send("Timeline.stop");
    const to = (await stopped).endTime;
    const within = (a, b) => records.reduce((sum, r) => sum + Math.max(0, Math.min(r.endTime ?? b, b) - Math.max(r.startTime, a)), 0) * 1000;
    return { busy: within(from, to), tail: within(to - TAIL_MS / 1000, to), cpu, all, ...recordTypes(records) };
  } finally {
    off();
  }
}

/** The record types a frame's time is told apart by: script, style, layout, paint, layer flush. */
const KINDS = { script: ["EvaluateScript", "FunctionCall", "TimerFire", "EventDispatch", "ObserverCallback", "ConsoleProfile", "FireAnimationFrame"], style: ["RecalculateStyles"], layout: ["Layout"], paint: ["Paint"], composite: ["Composite"] };
const kindOf = Object.fromEntries(Object.entries(KINDS).flatMap(([k, types]) => types.map((t) => [t, k])));

/**
 * The records' own time (less their children's) in milliseconds by kind ("other" for the rest:
 * the frame itself, GC, ...), and the area the paint records cover in megapixels (`paintMpx`).
 */
function recordTypes(records) {
  const out = { frames: 0, lead: 0, paintMpx: 0, ...Object.fromEntries([...Object.keys(KINDS), "other"].map((k) => [k, 0])) };
  const seen = new Set();
  const walkRecord = (r) => {
    const length = ((r.endTime ?? r.startTime) - r.startTime) * 1000;
    const children = r.children ?? [];
    const inner = children.reduce((sum, c) => sum + ((c.endTime ?? c.startTime) - c.startTime) * 1000, 0);
    const kind = kindOf[r.type] ?? "other";
    if (kind === "other") seen.add(r.type);
    if (r.type === "RenderingFrame") {
      out.frames++;
      // The part of "other" that comes before the frame's first recorded work.
      if (children.length > 0) out.lead += (children[0].startTime - r.startTime) * 1000;
    }
    out[kind] += Math.max(0, length - inner);
    const q = r.data?.clip;
    if (r.type === "Paint" && Array.isArray(q) && q.length === 8) out.paintMpx += (Math.abs(q[2] - q[0]) * Math.abs(q[5] - q[3])) / 1e6;
    children.forEach(walkRecord);
  };
  records.forEach(walkRecord);
  out.otherTypes = [...seen].join(",");
  return out;
}

/** The medians of each figure of busyTime's runs (or of `keys` of other runs). */
const medians = (runs, keys = ["busy", "tail", "cpu", "all"]) => Object.fromEntries(keys.map((k) => [k, median(runs.map((r) => r[k]))]));

/**
 * busyTime of `act(i)` against that of `baseline(i)` (by default the same window at rest):
 * medians of RUNS runs, each pair after `before(i)` (outside the measured windows).
 */
async function netBusyTime(page, web, act, { baseline = async () => {}, before = async () => {} } = {}) {
  const base = [];
  const acts = [];
  for (let i = 0; i < RUNS; i++) {
    await before(i);
    base.push(await busyTime(page, web, () => baseline(i)));
    acts.push(await busyTime(page, web, () => act(i)));
  }
  const kinds = [...Object.keys(KINDS), "other", "lead", "paintMpx", "frames"];
  return { act: medians(acts), base: medians(base), kinds: { act: medians(acts, kinds), base: medians(base, kinds) }, types: acts.at(-1).otherTypes };
}

const show = ({ act, base, kinds, types }, baseline = "at rest") =>
  `${(act.busy - base.busy).toFixed(1)} ms of page time (${act.busy.toFixed(1)} ms less ${base.busy.toFixed(1)} ms ${baseline}; ` +
  `${act.tail.toFixed(1)} ms in the window's last ${TAIL_MS} ms); main thread CPU ${(act.cpu - base.cpu).toFixed(0)} ms ` +
  `(${act.cpu.toFixed(0)} less ${base.cpu.toFixed(0)}), all its threads ${(act.all - base.all).toFixed(0)} ms\n  by kind, less the baseline: ` +
  Object.keys(kinds.act)
    .map((k) => `${k} ${(kinds.act[k] - kinds.base[k]).toFixed(k === "paintMpx" ? 2 : k === "frames" ? 0 : 1)}`)
    .join(", ") +
  ` (other: ${types})`;

/** The time from the points' arrival to the end of the frame that shows them, on a reload. */
async function drawTime(page) {
  const loaded = page.next("Page.loadEventFired");
  await page.send("Page.reload");
  await loaded;
  const t = await page.evaluate(`new Promise((resolve) => {
    const watched = performance.now();
    const look = () => {
      const drawn = performance.getEntriesByName("vo:pois-drawn")[0];
      if (!drawn) return requestAnimationFrame(look);
      // A canvas drawn by a worker shows the points once the worker has answered.
      if ([...document.querySelectorAll("canvas[data-pending]")].some((c) => c.dataset.pending !== "0")) return requestAnimationFrame(look);
      requestAnimationFrame(() => setTimeout(() => {
        const received = performance.getEntriesByName("vo:pois-received")[0].startTime;
        resolve({ build: drawn.startTime - received, shown: performance.now() - received, late: drawn.startTime < watched });
      }, 0));
    };
    look();
  })`);
  if (t.late) throw new Error("the points were drawn before the page was watched");
  return t;
}

/** The page's composited layers as the inspector's layer tree gives them: what element, size, backing memory. */
async function compositedLayers(page) {
  const { root } = await page.send("DOM.getDocument");
  const { layers } = await page.send("LayerTree.layersForNode", { nodeId: root.nodeId });
  const out = [];
  for (const l of layers) {
    let what = l.isGeneratedContent ? `::${l.pseudoElement ?? "generated"}` : "";
    if (l.nodeId) {
      try {
        const { object } = await page.send("DOM.resolveNode", { nodeId: l.nodeId, objectGroup: "vo-layers" });
        const named = await page.send("Runtime.callFunctionOn", {
          objectId: object.objectId,
          functionDeclaration: "function () { return this.nodeName + (this.className && typeof this.className === 'string' ? '.' + this.className.trim().split(/\\s+/).slice(0, 2).join('.') : ''); }",
          returnByValue: true,
        });
        what = named.result.value + what;
      } catch {
        what = `node ${l.nodeId}${what}`;
      }
    }
    const b = l.compositedBounds ?? l.bounds;
    out.push({ what, width: Math.round(b.width), height: Math.round(b.height), memory: l.memory ?? 0 });
  }
  await page.send("Runtime.releaseObjectGroup", { objectGroup: "vo-layers" }).catch(() => {});
  return out;
}

/** `look()`, or what stopped it: the layer tree is an aid to reading the figures, not one of them. */
async function orSaid(look) {
  try {
    await look();
  } catch (e) {
    console.log(`GTK the layer tree could not be read: ${e instanceof Error ? e.message : e}`);
  }
}

/** One line on the layers: their count, backing memory, and each one's element and size. */
function showLayers(layers) {
  const mb = layers.reduce((sum, l) => sum + l.memory, 0) / (1 << 20);
  return `${layers.length} composited layers, ${mb.toFixed(1)} MB of backing: ${layers.map((l) => `${l.what} ${l.width}x${l.height}`).join("; ")}`;
}

/** The bridge of the page, for the scripts evaluated in it. */
const BRIDGE = "window.__VO_BRIDGE__";

/**
 * Makes the room from the page as fillRoom does from the host's input: created, then
 * `marks` marks and `lines` lines of 20 points each, put there one by one. Keeps the count of
 * room states the page heard in `window.__voBenchRoomStates`. Returns the next place for a mark.
 */
async function fillRoomFromPage(page, image) {
  const r = numbers(11);
  const at = () => ({ px: Math.round(r() * image.width), py: Math.round(r() * image.height) });
  const marks = Array.from({ length: ROOM.marks }, (_, i) => ({ ...at(), label: `Marca ${i}` }));
  const lines = Array.from({ length: ROOM.lines }, () => ({ points: Array.from({ length: 20 }, at) }));
  await page.evaluate(`(async () => {
    const b = ${BRIDGE};
    let last = null;
    const heard = [];
    const counted = (s) => ({ connected: s.connected, room: s.room, marks: s.marks?.length ?? 0, lines: s.lines?.length ?? 0 });
    window.__voBenchRoomStates = 0;
    window.__voBenchUntil = (ok) => new Promise((resolve) => {
      const check = () => (last && ok(last) ? resolve() : heard.push(check));
      check();
    });
    // Taking appends as the page's own listener does, or the host would send this page every
    // state whole. What the checks read is counted from the messages, the page's values untouched.
    await b.listen("maproom://state", (m) => {
      const s = m.payload;
      if (s && typeof s === "object") last = counted(s);
      else if (last && Array.isArray(m.appends))
        for (const a of m.appends) if (a.path.length === 1 && a.path[0] in last) last[a.path[0]] += a.items.length;
      window.__voBenchRoomStates++;
      heard.splice(0).forEach((f) => f());
    }, { appends: true });
    // Listening first, then reading: a state that came before is not missed.
    const now = await b.invoke("maproom_state", {});
    if (!last) last = counted(now);
    await window.__voBenchUntil((s) => s.connected === true);
    await b.invoke("maproom_create", {});
    await window.__voBenchUntil((s) => typeof s.room === "string" && s.room !== "");
    for (const m of ${JSON.stringify(marks)}) await b.invoke("maproom_add_mark_px", m);
    for (const l of ${JSON.stringify(lines)}) await b.invoke("maproom_add_line_px", l);
    await window.__voBenchUntil((s) => s.marks >= ${ROOM.marks} && s.lines >= ${ROOM.lines});
  })()`);
  return at;
}

async function main() {
  const world = await startMapWorld(writeBigMapCache, WINDOW, { room: true });
  let child = null;
  let web = [];
  const pages = [];
  try {
    // The headless run has built the point document from the cache; the GTK run reads it.
    await world.view.page.waitForFunction(() => performance.getEntriesByName("vo:pois-drawn").length > 0, null, { timeout: 120_000 });
    await world.view.context.close();
    const address = `127.0.0.1:${await freePort()}`;
    child = await startGtkProgram(world, { WEBKIT_INSPECTOR_HTTP_SERVER: address });
    const target = await poll(async () => {
      const list = await inspectorTargets(address).catch(() => []);
      return list.find((t) => new URL(t.url).pathname === "/index.html");
    }, `the main page in WebKitGTK's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER=${address})`, 90_000, 250);
    const main = await InspectedPage.connect(address, target.socket);
    pages.push(main);
    for (const m of ["Inspector.enable", "Inspector.initialized", "Page.enable", "Timeline.enable"]) await main.send(m);
    await main.send("Timeline.setInstruments", { instruments: ["Timeline"] });
    await sizeMainWindow(child, main);

    web = webProcesses(child.pid);
    // Single draws swing about 2x on a busy machine: the median of a few reloads.
    const draws = [];
    for (let i = 0; i < RUNS; i++) draws.push(await drawTime(main));
    const drawn = medians(draws, ["build", "shown"]);
    console.log(
      `GTK map drawn: built ${drawn.build.toFixed(0)} ms, shown ${drawn.shown.toFixed(0)} ms after the points arrived ` +
        `(runs: ${draws.map((d) => d.shown.toFixed(0)).join(" ")})`,
    );
    const answers = await main.evaluate(`(async () => {
      const out = [];
      for (let i = 0; i < ${RUNS}; i++) {
        const t = performance.now();
        await ${BRIDGE}.invoke("get_pois_render", {});
        out.push(performance.now() - t);
        await new Promise((r) => setTimeout(r, 200));
      }
      return out;
    })()`);
    console.log(
      `GTK the points' answer (get_pois_render, cached): ${median(answers).toFixed(0)} ms from the call to its value in the page ` +
        `(runs: ${answers.map((a) => a.toFixed(0)).join(" ")})`,
    );
    await poll(async () => ((await main.evaluate(`document.querySelector(".leaflet-control-zoom-in") !== null`)) ? true : undefined), "the map's zoom control");
    await sleep(1000);

    const click = (button) => main.evaluate(`document.querySelector(".leaflet-control-zoom-${button}").click()`);
    for (const button of ["in", "out"]) {
      const steps = [];
      for (let i = 0; i < RUNS; i++) steps.push(await busyTime(main, web, () => click(button)));
      const rest = await busyTime(main, web, async () => {});
      const m = medians(steps);
      console.log(
        `GTK zoom step (-${button}): ${m.busy.toFixed(0)} ms of page time (runs: ${steps.map((s) => s.busy.toFixed(0)).join(" ")}; ` +
          `${m.tail.toFixed(1)} ms in the window's last ${TAIL_MS} ms; the window at rest ${rest.busy.toFixed(1)} ms); ` +
          `main thread CPU ${m.cpu.toFixed(0)} ms (at rest ${rest.cpu.toFixed(0)}), all its threads ${m.all.toFixed(0)} ms (at rest ${rest.all.toFixed(0)})`,
      );
      // Back to the first view, for the steps the other way and the figures after.
      for (let i = 0; i < RUNS; i++) {
        await click(button === "in" ? "out" : "in");
        await sleep(350);
      }
      await sleep(600);
    }

    const info = await main.evaluate(`${BRIDGE}.invoke("get_map_info", {})`);
    const image = { width: info.imageWidthPx, height: info.imageHeightPx };
    // As the program sends a sample: the position, then the trail right behind it.
    const emitSample = (trailEvent, positionEvent) => `(async () => {
      const b = ${BRIDGE}, s = window.__voBenchSample;
      await Promise.all([b.emit("${positionEvent}", s.position), b.emit("${trailEvent}", s.trail)]);
    })()`;
    // The inspector's socket takes messages of 128 KB at most: the page makes the walk itself.
    const stage = (nodes) => main.evaluate(`void (window.__voBenchSample = (${walk})(${nodes}, ${JSON.stringify(image)}))`);
    // The trail drawn first, the player on its end; then each sample adds one node.
    await stage(TRAIL_NODES);
    await main.evaluate(emitSample("trail://changed", "position://update"));
    await sleep(1500);
    const sample = await netBusyTime(main, web, () => main.evaluate(emitSample("trail://changed", "position://update")), {
      baseline: () => main.evaluate(emitSample("vo-bench://trail", "vo-bench://position")),
      before: (i) => stage(TRAIL_NODES + 1 + i),
    });
    console.log(`GTK one position sample (trail of ${TRAIL_NODES} nodes, every item drawn): ${show(sample, "sending the same to no listener")}`);

    const at = await fillRoomFromPage(main, image);
    await sleep(1500);
    const room = await netBusyTime(main, web, () =>
      main.evaluate(`(async () => {
        const before = window.__voBenchRoomStates;
        await ${BRIDGE}.invoke("maproom_add_mark_px", ${JSON.stringify({ ...at(), label: "Marca más" })});
        await window.__voBenchUntil(() => window.__voBenchRoomStates > before);
      })()`),
    );
    console.log(`GTK one room state of ${ROOM.marks} marks and ${ROOM.lines} lines (a mark added): ${show(room)}`);
    // What a frame composes, looked at after the measured runs: the layer tree's agent adds its
    // own work to each frame.
    await orSaid(async () => {
      await main.send("LayerTree.enable");
      console.log(`GTK the map page with the room: ${showLayers(await compositedLayers(main))}`);
    });
  } catch (e) {
    // A page that stops answering is most often one whose web process died: say so, rather
    // than leave only a timeout.
    const gone = web.filter((p) => !fs.existsSync(`/proc/${p}`));
    if (gone.length > 0 && e instanceof Error) e.message += ` (the web process ${gone.join(", ")} has ended)`;
    throw e;
  } finally {
    for (const p of pages) p.close();
    if (child) await stopGtkProgram(child);
    await world.stop();
  }
}

await main();
