// The desktop shell (GTK and WebKitGTK) on an X display of its own, signed in against the fake
// platform as the user does it: the sign-in button (the browser is a stand-in that notes the
// login address) and then the deep link a second launch hands over. Pictures of the vault
// tab and the settings screen as the desktop's webview draws them (vault-tab-gtk.png,
// settings-gtk.png): drawn, and no form control in the desktop theme's light colours.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  launchBrowser,
  poll,
  programEnvironment,
  programPath,
  screenshotDir,
  startFakePlatform,
  unboundHotkeys,
  World,
  writeBasemap,
  writeSettings,
} from "./harness.mjs";
import { colourCount, inkRuns, lightBox } from "./pictures.mjs";
import { captureWindow, clickAt, pressKeys, startXServer, windowsOf } from "./x_display.mjs";

const TABS = ["Mapa", "Dino", "DinoStorage", "Skins", "Biblioteca", "Ajustes"];
// The tab bar's band of rows, below its top edge and above the content.
const TAB_BAR = { top: 6, bottom: 32 };
// A light box at least this large is a control drawn in the desktop theme's colours (a drop-down
// or a text field is about 24 px high); the page's own light text is thinner.
const CONTROL = { width: 40, height: 14 };
// A drawn page holds many colours (text edges are smoothed); a blank one a few.
const DRAWN_COLOURS = 64;
const PAGE_LOADED = "window main: page loaded";
const STOP_TIMEOUT_MS = 20_000;

/** The desktop program with the environment `env` (its display among it); its log is what it
 *  writes on standard error. */
function startDesktopProgram(folders, env) {
  const child = spawn(programPath(), ["--shell", "gtk"], { cwd: folders.work, env, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return {
    pid: child.pid,
    log: () => log,
    exited,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), STOP_TIMEOUT_MS);
      await exited;
      clearTimeout(timer);
    },
  };
}

describe("desktop shell screens", () => {
  let world;
  let x;
  let program;
  let env;
  let main;
  let opened;
  let frame = 0;

  /** The main window's picture once it stopped changing (three equal pictures in a row) and
   *  differs from `from`; kept as `name` in the screenshots when given. */
  async function settled(what, from, name) {
    let last = null;
    let same = 0;
    const img = await poll(
      async () => {
        const file = path.join(world.folders.root, `frame-${frame++}.png`);
        const now = await captureWindow(x, main.id, file);
        same = last && now.rgb.equals(last.rgb) ? same + 1 : 0;
        last = now;
        if (same < 2 || colourCount(now) < DRAWN_COLOURS || (from && now.rgb.equals(from.rgb))) return undefined;
        return { ...now, file };
      },
      what,
      60_000,
      300,
    );
    if (name) fs.copyFileSync(img.file, path.join(screenshotDir(), name));
    return img;
  }

  /** Opens the tab `label` by a click on its word in the tab bar of the picture `img`. */
  async function openTab(img, label) {
    const runs = inkRuns(img, { left: 0, right: Math.round(img.width * 0.75), ...TAB_BAR, gap: 8 });
    assert.equal(runs.length, TABS.length, `the tab bar's labels: ${JSON.stringify(runs)}`);
    const run = runs[TABS.indexOf(label)];
    await clickAt(x, main.id, (run.left + run.right) / 2, (TAB_BAR.top + TAB_BAR.bottom) / 2);
  }

  function assertReadable(img, name) {
    const colours = colourCount(img);
    assert.ok(colours >= DRAWN_COLOURS, `${name} is drawn: ${colours} colours`);
    const box = lightBox(img, CONTROL.width, CONTROL.height);
    assert.equal(box, null, `${name}: a light box where the page draws dark controls: ${JSON.stringify(box)}`);
  }

  before(async () => {
    world = new World();
    x = world.own(await startXServer());
    writeSettings(world.folders, { hotkeys: unboundHotkeys() });
    world.browser = await launchBrowser();
    await writeBasemap(world.browser, world.folders);
    await world.browser.close();
    world.browser = undefined;
    world.platform = world.own(await startFakePlatform());
    // The browser the program opens the login address with: it only notes the address.
    const bin = path.join(world.folders.root, "bin");
    opened = path.join(world.folders.root, "opened.txt");
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
    env = programEnvironment(world.folders, {
      ...world.platform.env,
      DISPLAY: x.display,
      PATH: `${bin}${path.delimiter}${process.env.PATH}`,
      // No session bus: the tray and the file manager's bus are left out, as in the start test.
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
    });
    program = world.own(startDesktopProgram(world.folders, env));
    await poll(() => (program.log().includes(PAGE_LOADED) ? true : undefined), "the main window's page", 90_000);
    main = await poll(async () => (await windowsOf(x, program.pid)).find((w) => w.width >= 900), "the main window on the display");
  });

  after(async () => {
    await world?.stop();
  });

  test("the sign-in button and the deep link of a second launch sign the user in", async () => {
    const signedOut = await settled("the sign-in screen");
    // The button is the screen's one control: the first Tab reaches it.
    await clickAt(x, main.id, 10, 10);
    await pressKeys(x, "Tab", "Return");
    const address = await poll(() => (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").trim() || undefined : undefined), "the login address");
    assert.ok(address.startsWith(world.platform.baseUrl), address);
    const second = spawn(programPath(), ["vaelmorcorvan-map://auth?code=abc"], { cwd: world.folders.work, env, stdio: "ignore" });
    const code = await new Promise((resolve) => second.on("exit", resolve));
    assert.equal(code, 0, "the second launch handed its link over");
    await poll(() => (fs.existsSync(path.join(world.folders.local, "vaelmorcorvan_auth_token.bin")) ? true : undefined), "the stored token");
    await settled("the main window's content", signedOut);
  });

  test("the vault tab as the desktop draws it", async () => {
    const map = await settled("the map tab");
    await openTab(map, "DinoStorage");
    const vault = await settled("the vault tab", map, "vault-tab-gtk.png");
    assertReadable(vault, "vault-tab-gtk.png");
  });

  test("the settings screen as the desktop draws it", async () => {
    const vault = await settled("the vault tab");
    await openTab(vault, "Ajustes");
    const settings = await settled("the settings screen", vault, "settings-gtk.png");
    assertReadable(settings, "settings-gtk.png");
  });

  test("the program ends cleanly", async () => {
    await program.stop();
    assert.deepEqual(await program.exited, { code: 0, signal: null }, program.log().split("\n").slice(-20).join("\n"));
  });
});
