// The end-to-end harness: starts the real program under its headless shell with its loopback
// server, in folders of its own, and opens the served pages in headless Chromium.
//
// The program is the one named by VO_PROGRAM; Chromium is VO_CHROMIUM or the first
// `chromium` on PATH. Screenshots go to VO_SCREENSHOT_DIR (default ui/test-results/).
// Set VO_E2E_KEEP=1 to keep the program's folders after a run.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** The folder name of the product inside the roaming and the local data folders. */
export const PRODUCT_FOLDER = "VaelmorCorvanOverlay";

/** The outside services the program would reach; the tests point all of them at a closed loopback port. */
const SERVICE_URL_VARIABLES = [
  "VAELMOR_KESTROVA_URL",
  "VAELMOR_VORNPILOT_URL",
  "VAELMOR_QUARLEN_URL",
  "VAELMOR_VORNMAPS_URL",
  "VAELMOR_MYVORNMAP_URL",
  "VAELMOR_TRANSLATE_URL",
  "VAELMOR_CRASH_URL",
  "VAELMOR_UPDATE_URL",
];
const CLOSED_SERVICE = "http://127.0.0.1:9";

// The sanitizer build is slow to start; the first line it serves may take a while.
const SERVE_TIMEOUT_MS = 90_000;
const STOP_TIMEOUT_MS = 20_000;

/** Whether `file` is a program that can be started. */
export function executable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

/** The program under test. */
export function programPath() {
  const p = process.env.VO_PROGRAM;
  if (!p) throw new Error("VO_PROGRAM is not set: name the built vaelmor-overlay program");
  const abs = path.resolve(p);
  if (!executable(abs)) throw new Error(`VO_PROGRAM ${abs} is not an executable file`);
  return abs;
}

/** The Chromium to drive: VO_CHROMIUM, else chromium (or chromium-browser) on PATH. */
export function chromiumPath() {
  if (process.env.VO_CHROMIUM) return process.env.VO_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir || ".", name);
      if (executable(file)) return file;
    }
  }
  throw new Error("no chromium on PATH (install Debian's chromium or set VO_CHROMIUM)");
}

/** Where the screenshots go; made when missing. */
export function screenshotDir() {
  const dir = path.resolve(UI_DIR, process.env.VO_SCREENSHOT_DIR || "test-results");
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

/** With `webgl`, WebGL draws through SwiftShader, Chromium's software renderer; else no GPU at all. */
export async function launchBrowser({ webgl = false } = {}) {
  const gpu = webgl
    ? ["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist"]
    : ["--disable-gpu"];
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    // The test machines run as root in containers without user namespaces.
    args: ["--no-sandbox", ...gpu, "--disable-dev-shm-usage", "--no-first-run", "--hide-scrollbars"],
  });
}

/** A fresh set of folders standing in for the user's: roaming and local data, temp, home, XDG. */
export function makeFolders() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "vo-e2e-"));
  const f = {
    root,
    appData: path.join(root, "appdata"),
    localAppData: path.join(root, "localappdata"),
    temp: path.join(root, "temp"),
    home: path.join(root, "home"),
    runtime: path.join(root, "run"),
    config: path.join(root, "config"),
    data: path.join(root, "data"),
    cache: path.join(root, "cache"),
    state: path.join(root, "state"),
    work: path.join(root, "work"),
  };
  for (const dir of Object.values(f)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return {
    ...f,
    roaming: path.join(f.appData, PRODUCT_FOLDER),
    local: path.join(f.localAppData, PRODUCT_FOLDER),
  };
}

/** The program's environment: the folders' places, the service hosts closed unless `extra`
 *  names them, nothing of the caller's session (display, replay, service hosts). */
export function programEnvironment(folders, extra) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    // Nothing of the caller's session reaches the program: no display, no replay, no service hosts.
    if (k.startsWith("VAELMOR_") || k === "DISPLAY" || k === "WAYLAND_DISPLAY") continue;
    env[k] = v;
  }
  Object.assign(env, {
    HOME: folders.home,
    USERPROFILE: folders.home,
    APPDATA: folders.appData,
    LOCALAPPDATA: folders.localAppData,
    TEMP: folders.temp,
    TMP: folders.temp,
    TMPDIR: folders.temp,
    XDG_RUNTIME_DIR: folders.runtime,
    XDG_CONFIG_HOME: folders.config,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_STATE_HOME: folders.state,
  });
  for (const v of SERVICE_URL_VARIABLES) env[v] = CLOSED_SERVICE;
  env.ASAN_OPTIONS ??= "detect_leaks=0:abort_on_error=0";
  env.UBSAN_OPTIONS ??= "print_stacktrace=1:halt_on_error=1";
  return Object.assign(env, extra);
}

/** Writes the replay file: one position per line, world centimetres "x y z". */
export function writeReplayFile(folders, lines) {
  const file = path.join(folders.root, "replay.txt");
  fs.writeFileSync(file, lines.join("\n") + "\n");
  return file;
}

/**
 * The running program. Its standard output is the shell's protocol only, one JSON value a
 * line (answers, events, window changes); a line that is not JSON is a fault that fails every
 * wait. The program's log records arrive on standard error, read line by line as well.
 */
export class Program {
  /** @param {{folders: ReturnType<typeof makeFolders>, args?: string[], env?: Record<string,string>}} o */
  constructor(o) {
    this.folders = o.folders;
    this.lines = [];
    this.messages = [];
    this.stderr = "";
    this.logLines = [];
    this.fault = null;
    this.exit = null;
    this.waiters = new Set();
    this.nextId = 1;
    const args = ["--shell", "headless", "--serve", "0", ...(o.args ?? [])];
    this.child = spawn(programPath(), args, {
      cwd: this.folders.work,
      env: programEnvironment(this.folders, o.env ?? {}),
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.exited = new Promise((resolve) => {
      this.child.on("exit", (code, signal) => {
        this.exit = { code, signal };
        this.notify();
        resolve(this.exit);
      });
    });
    this.child.stdin.on("error", () => {});
    let partial = "";
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk) => {
      partial += chunk;
      let nl;
      while ((nl = partial.indexOf("\n")) >= 0) {
        this.take(partial.slice(0, nl));
        partial = partial.slice(nl + 1);
      }
    });
    this.child.stderr.setEncoding("utf8");
    let partialErr = "";
    this.child.stderr.on("data", (chunk) => {
      this.stderr += chunk;
      partialErr += chunk;
      let nl;
      while ((nl = partialErr.indexOf("\n")) >= 0) {
        this.logLines.push(partialErr.slice(0, nl));
        partialErr = partialErr.slice(nl + 1);
      }
      this.notify();
    });
  }

  take(line) {
    this.lines.push(line);
    try {
      this.messages.push(JSON.parse(line));
    } catch {
      this.fault ??= new Error(`standard output carried a line that is not protocol JSON: ${JSON.stringify(line)}`);
    }
    this.notify();
  }

  notify() {
    for (const w of [...this.waiters]) w();
  }

  /** Resolves with the first value `probe` gives that is not undefined, now or later. */
  until(probe, what, timeoutMs = 30_000) {
    return new Promise((resolve, reject) => {
      let timer;
      const check = () => {
        let v;
        try {
          v = probe();
        } catch (e) {
          done();
          reject(e);
          return;
        }
        if (this.fault) {
          done();
          reject(this.fault);
        } else if (v !== undefined) {
          done();
          resolve(v);
        } else if (this.exit) {
          done();
          reject(new Error(`the program ended (${JSON.stringify(this.exit)}) while waiting for ${what}\n${this.tail()}`));
        }
      };
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      timer = setTimeout(() => {
        done();
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}\n${this.tail()}`));
      }, timeoutMs);
      this.waiters.add(check);
      check();
    });
  }

  /** The first protocol message that satisfies `pred`. */
  message(pred, what, timeoutMs) {
    return this.until(() => this.messages.find(pred), what, timeoutMs);
  }

  /** The first log record (standard error) that matches `re`. */
  line(re, what, timeoutMs) {
    return this.until(() => this.logLines.find((l) => re.test(l)), what ?? String(re), timeoutMs);
  }

  /** The payloads of one host event, in order. */
  events(name) {
    return this.messages.filter((m) => m.event === name && m.from === undefined).map((m) => m.payload);
  }

  /** The page address the loopback server prints. */
  async serving() {
    const m = await this.message((m) => typeof m.serving === "string", "the serving line", SERVE_TIMEOUT_MS);
    const url = new URL(m.serving);
    return { url: m.serving, origin: url.origin, token: url.searchParams.get("token") };
  }

  send(obj) {
    this.child.stdin.write(JSON.stringify(obj) + "\n");
  }

  /** A command called as a page of `window` would, over standard input; resolves with the answer line. */
  async call(window, cmd, args = {}) {
    const id = `e2e-${this.nextId++}`;
    this.send({ id, window, invoke: cmd, args });
    return this.message((m) => m.id === id, `the answer to ${cmd}`);
  }

  /** Like call, but rejects unless the command succeeded; resolves with its value. */
  async value(window, cmd, args = {}) {
    const a = await this.call(window, cmd, args);
    if (a.ok !== true) throw new Error(`${cmd} failed: ${JSON.stringify(a.error)}`);
    return a.value;
  }

  /** An event raised on the host's event bus by the page of `window`; resolves with the answer. */
  async emitFrom(window, event, payload) {
    const id = `e2e-${this.nextId++}`;
    this.send({ id, window, emit: event, payload });
    return this.message((m) => m.id === id, `the answer to the emit of ${event}`);
  }

  tail(n = 40) {
    const out = this.lines.slice(-n).join("\n");
    const err = this.stderr.split("\n").slice(-n).join("\n");
    return `--- program output (last lines)\n${out}\n--- program stderr (last lines)\n${err}`;
  }

  /** Quits the way the tray's quit does; a program that does not end is killed. Resolves with its exit. */
  async stop() {
    if (!this.exit) {
      try {
        this.send({ tray: "quit" });
        this.child.stdin.end();
      } catch {
        // Its input is already closed.
      }
      const timer = setTimeout(() => {
        if (!this.exit) this.child.kill("SIGKILL");
      }, STOP_TIMEOUT_MS);
      await this.exited;
      clearTimeout(timer);
    }
    return this.exit;
  }
}

/**
 * A test program built beside the program under test (a fake service): started with `args`,
 * its first line of standard output read by `readReady` (JSON by default). Resolves with what
 * `readReady` gave, `send` for lines on its standard input, and `stop` (closes that input and
 * waits for the end). `what` names it in errors.
 */
async function startServiceProgram(name, what, args = [], readReady = JSON.parse) {
  const file = path.join(path.dirname(programPath()), name);
  if (!executable(file)) throw new Error(`${what} ${file} is not built`);
  const child = spawn(file, args, { stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.on("error", () => {});
  const ready = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const nl = text.indexOf("\n");
      if (nl >= 0) {
        try {
          resolve(readReady(text.slice(0, nl)));
        } catch (e) {
          reject(e);
        }
      }
    });
    child.on("exit", (code) => reject(new Error(`${what} ended (${code}) before it served`)));
    child.on("error", (e) => reject(new Error(`${what} did not start: ${e.message}`)));
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return {
    ready,
    send(line) {
      child.stdin.write(line + "\n");
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

/**
 * The fake Kestrova platform, the test program built beside the program under test, serving
 * its fixture accounts on 127.0.0.1. Resolves with its base address, its CA file, the
 * environment that points the program at it, and `stop`.
 */
export async function startFakePlatform() {
  const { ready, stop } = await startServiceProgram("fake_platform", "the fake platform");
  return {
    baseUrl: ready.baseUrl,
    caFile: ready.caFile,
    env: { VAELMOR_KESTROVA_URL: ready.baseUrl, VAELMOR_CA_FILE: ready.caFile },
    stop,
  };
}

/**
 * The relaying room service built beside the program, with the fake platform's web API at
 * the same address (--platform), rooms relayed between its clients. Resolves with its base
 * address, the environment that points the program at it, `send` for the lines that move
 * the service's own player ("player join CODE", "player mark LABEL", "player burst N") and
 * `stop`.
 */
export async function startRoomService() {
  const { ready: baseUrl, send, stop } = await startServiceProgram("vo_room_service", "the room service", ["--platform"], (line) => {
    const m = /^base URL (\S+)$/.exec(line);
    if (!m) throw new Error(`the room service printed ${JSON.stringify(line)}`);
    return m[1];
  });
  return { baseUrl, env: { VAELMOR_KESTROVA_URL: baseUrl }, send, stop };
}

/**
 * Signs the program in the way the sign-in screen and the browser do: the login address
 * (which begins the sign-in), then the deep link the platform's page hands back. Resolves
 * with the new account state.
 */
export async function signIn(program, code = "abc") {
  const before = program.events("auth://changed").length;
  await program.value("main", "kestrova_login_url");
  program.send({ launch: [`vaelmorcorvan-map://auth?code=${code}`] });
  return program.until(() => program.events("auth://changed")[before], "the sign-in's auth://changed");
}

/** The hotkey actions, each bound to nothing: a settings group that registers no hotkey (so no
 *  failure banner stands over the page). */
export function unboundHotkeys() {
  const actions = [
    "toggle_minimap", "toggle_minimap_expand", "toggle_fullmap", "toggle_map_view", "toggle_click_through",
    "mark_here", "opacity_up", "opacity_down", "zoom_in", "zoom_out", "toggle_quests", "reload_ui",
  ];
  return Object.fromEntries(actions.map((a) => [a, ""]));
}

/** Removes the program's folders unless VO_E2E_KEEP is set. */
export function removeFolders(folders) {
  if (process.env.VO_E2E_KEEP) {
    console.log(`kept the program's folders at ${folders.root}`);
    return;
  }
  fs.rmSync(folders.root, { recursive: true, force: true });
}

/**
 * A page of the program in its own browser context. It records the bridge's connections
 * (`sockets`: each one's address and whether it closed), their WebSocket frames (what the page
 * asked the host and what the host answered) and the page's uncaught errors. `init` is a
 * script that runs in the page before the page's own.
 */
export async function openPage(browser, url, viewport, init) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const sockets = [];
  const frames = [];
  const errors = [];
  page.on("websocket", (ws) => {
    if (!ws.url().includes("/__vo/ws")) return;
    const socket = { url: ws.url(), closed: false };
    sockets.push(socket);
    ws.on("close", () => (socket.closed = true));
    ws.on("framesent", (f) => frames.push({ sent: true, data: parseFrame(f.payload) }));
    ws.on("framereceived", (f) => frames.push({ sent: false, data: parseFrame(f.payload) }));
  });
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  return { context, page, sockets, frames, errors };
}

function parseFrame(payload) {
  try {
    return JSON.parse(typeof payload === "string" ? payload : payload.toString("utf8"));
  } catch {
    return null;
  }
}

/**
 * Writes a basemap (fullmap.webp and minimap.webp) into the local data folder, drawn by the
 * browser: a fixed pattern of ground, water and a grid, so the pages have an image to show
 * and the first-run download is not needed. The map views stretch it over the calibrated size.
 */
export async function writeBasemap(browser, folders) {
  const dir = path.join(folders.local, "basemap");
  fs.mkdirSync(dir, { recursive: true });
  const images = await drawBasemapImages(browser);
  for (const [name, bytes] of Object.entries(images)) fs.writeFileSync(path.join(dir, `${name}.webp`), bytes);
}

/** The two basemap tiles of writeBasemap as WebP bytes: { fullmap, minimap }. */
export async function drawBasemapImages(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const images = await page.evaluate(() => {
    function draw(w, h) {
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      const g = c.getContext("2d");
      const ground = g.createLinearGradient(0, 0, w, h);
      ground.addColorStop(0, "#3b4a2c");
      ground.addColorStop(0.5, "#5a5b34");
      ground.addColorStop(1, "#2f3d2a");
      g.fillStyle = ground;
      g.fillRect(0, 0, w, h);
      // A fixed scatter of lakes (a small linear congruential sequence, the same every run).
      let seed = 7;
      const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      g.fillStyle = "#2d5566";
      for (let i = 0; i < 40; i++) {
        g.beginPath();
        g.ellipse(next() * w, next() * h, (0.01 + next() * 0.03) * w, (0.01 + next() * 0.02) * h, next() * Math.PI, 0, 2 * Math.PI);
        g.fill();
      }
      g.strokeStyle = "rgba(231, 234, 219, 0.25)";
      g.lineWidth = Math.max(1, w / 800);
      for (let i = 1; i < 10; i++) {
        g.beginPath();
        g.moveTo((i * w) / 10, 0);
        g.lineTo((i * w) / 10, h);
        g.moveTo(0, (i * h) / 10);
        g.lineTo(w, (i * h) / 10);
        g.stroke();
      }
      return c.toDataURL("image/webp", 0.85);
    }
    return { fullmap: draw(1950, 1954), minimap: draw(975, 977) };
  });
  await context.close();
  const out = {};
  for (const [name, dataUrl] of Object.entries(images)) {
    if (!dataUrl.startsWith("data:image/webp;base64,")) throw new Error("this Chromium cannot encode WebP");
    out[name] = Buffer.from(dataUrl.split(",")[1], "base64");
  }
  return out;
}

/**
 * The fake map sites (quarlen, myvornmap, vornmaps), the test program built beside the
 * program under test, serving the folder `root` (filled with healthy sites, the point files
 * taken from `fixtureCache`; files already there are kept). Resolves with the environment that
 * points the program at them, `send` for its switches ("down", "up", "slow MS") and `stop`.
 */
export async function startFakeMapSites(root, fixtureCache, args = []) {
  const { ready, send, stop } = await startServiceProgram("fake_map_sites", "the fake map sites", [
    "--root", root, "--fixture", fixtureCache, ...args,
  ]);
  return { env: ready.env, send, stop };
}

/** Polls `probe` (async) until it gives a value that is not undefined. */
export async function poll(probe, what, timeoutMs = 20_000, everyMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last !== undefined) return last;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/**
 * Every outside service at once (vo_standin, built beside the program) with its fixture world,
 * the map sites serving `root` (filled from `fixtureCache`). Resolves with what it printed
 * (room, token, urls, env), `send` for its switches ("sites down", "sites up") and `stop`.
 */
export async function startStandin(root, fixtureCache, args = []) {
  const { ready, send, stop } = await startServiceProgram("vo_standin", "the stand-in", [
    "--root", root, "--fixture", fixtureCache, ...args,
  ]);
  return { ...ready, send, stop };
}

/** Writes the settings document the program reads at start. */
export function writeSettings(folders, settings) {
  fs.mkdirSync(folders.roaming, { recursive: true });
  fs.writeFileSync(path.join(folders.roaming, "settings.json"), JSON.stringify(settings));
}

/**
 * One end-to-end run: its folders, Chromium, the fake services, the program and the pages it
 * opened. `stop` ends all of it (the browser, the program, the services in the reverse order
 * of their start) and removes the folders.
 */
export class World {
  constructor() {
    this.folders = makeFolders();
    this.services = [];
  }

  /** Takes a started service (anything with `stop`) to stop with the world; returns it. */
  own(service) {
    this.services.push(service);
    return service;
  }

  /** Signs the program in (see signIn) and requires the account to be signed in. */
  async signIn(code = "abc") {
    const auth = await signIn(this.program, code);
    if (auth.loggedIn !== true) throw new Error(`not signed in: ${JSON.stringify(auth)}`);
    return auth;
  }

  /** Opens a served page (see openPage): "" or "#tab" is the main window's page, "minimap.html" another. */
  open(page, viewport, init) {
    const url = page === "" || page.startsWith("#") ? this.serving.url + page : `${this.serving.origin}/${page}?token=${this.serving.token}`;
    return openPage(this.browser, url, viewport, init);
  }

  async stop() {
    await this.browser?.close();
    await this.program?.stop();
    for (const service of this.services.splice(0).reverse()) await service.stop();
    removeFolders(this.folders);
  }
}

/**
 * The set-up the end-to-end files share, in this order: folders; the settings document
 * (`settings`, none when left out); Chromium (`webgl`: through SwiftShader); the drawn basemap
 * (`basemap`); the fake platform (`fake: "platform"`) or the relaying room service
 * (`fake: "rooms"`); `prepare(world)`, which may start other services (`world.own`) and
 * resolve with `{ env, args }` for the program; the program and its serving address;
 * `beforeSignIn(world)`; the sign-in (`signIn`: its code, "abc" when left out, false for
 * none); `beforePage(world)`; and the main window's page (`page`: { path, viewport }, see
 * World.open) as `world.view`. A failure on the way stops what had started.
 */
export async function startWorld(o = {}) {
  const world = new World();
  try {
    if (o.settings) writeSettings(world.folders, o.settings);
    world.browser = await launchBrowser({ webgl: o.webgl });
    if (o.basemap) await writeBasemap(world.browser, world.folders);
    if (o.fake === "platform") world.platform = world.own(await startFakePlatform());
    else if (o.fake === "rooms") world.rooms = world.own(await startRoomService());
    else if (o.fake) throw new Error(`no fake service named ${o.fake}`);
    const extra = (await o.prepare?.(world)) ?? {};
    const env = { ...world.platform?.env, ...world.rooms?.env, ...extra.env };
    world.program = new Program({ folders: world.folders, args: extra.args, env });
    world.serving = await world.program.serving();
    await o.beforeSignIn?.(world);
    if (o.signIn !== false) await world.signIn(o.signIn);
    await o.beforePage?.(world);
    if (o.page) world.view = await world.open(o.page.path ?? "", o.page.viewport);
    return world;
  } catch (e) {
    await world.stop().catch(() => {});
    throw e;
  }
}
