// The minimap window's page in headless Chromium against the real program: it announces
// itself on the host's bus, draws the basemap around the replayed player and redraws as the
// player moves; and a screenshot of it.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { poll, screenshotDir, startWorld, writeReplayFile } from "./harness.mjs";

// This run names its replay file through the environment, the other through the command line.
const WALK = Array.from({ length: 10 }, (_, i) => [-51899.767 + 10000 * i, 158669.822 + 10000 * i, 1200]);

/** What the canvas shows: a digest of all its pixels, and the mean opacity of a patch of the map circle. */
async function canvasState(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("minimap");
    if (!(canvas instanceof HTMLCanvasElement) || canvas.width === 0 || canvas.height === 0) return null;
    const g = canvas.getContext("2d");
    const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
    let h = 2166136261;
    for (let i = 0; i < data.length; i += 1) h = Math.imul(h ^ data[i], 16777619) >>> 0;
    // A patch in the lower left of the map circle: no compass letter, pill or trail lies there.
    const cx = canvas.width / 2;
    const r = canvas.width / 2;
    const x0 = Math.round(cx - 0.5 * r);
    const y0 = Math.round(cx + 0.3 * r);
    const patch = g.getImageData(x0, y0, 10, 10).data;
    let alpha = 0;
    for (let i = 3; i < patch.length; i += 4) alpha += patch[i];
    return { digest: h, patchAlpha: alpha / (patch.length / 4), width: canvas.width, height: canvas.height };
  });
}

describe("minimap page", () => {
  let world;
  let program;
  let view;

  before(async () => {
    world = await startWorld({
      basemap: true,
      prepare: (w) => ({ env: { VAELMOR_REPLAY: writeReplayFile(w.folders, WALK.map((p) => p.join(" "))) } }),
      signIn: false,
    });
    ({ program } = world);
    const settings = await program.value("main", "get_settings");
    const side = Number(settings?.minimap?.size_px) > 0 ? Number(settings.minimap.size_px) : 260;
    view = await world.open("minimap.html", { width: side, height: side });
  });

  after(async () => {
    await world?.stop();
  });

  // Start-up makes its windows before the loopback server prints its address. Without a
  // minimap window the server refuses the page its bridge, and the tests below cannot run.
  const windowMade = () => program.messages.some((m) => m.window === "minimap" && m.created === true);
  const needWindow = () => assert.ok(windowMade(), "needs the program's minimap window");

  test("the program made its minimap window during start-up", () => {
    assert.ok(windowMade(), "no minimap window: the page's bridge is refused without one");
  });

  test("the page starts and announces minimap://ready on the host's bus", async () => {
    needWindow();
    await program.message((m) => m.event === "minimap://ready" && m.from === "minimap", "minimap://ready from the page");
  });

  test("replayed positions redraw the minimap around the player, over the basemap", async () => {
    needWindow();
    const { page } = view;
    const positions = () => program.events("position://update").length;
    // Each new position changes the picture (the basemap slides under the player).
    let before = await poll(async () => (await canvasState(page)) ?? undefined, "a drawn canvas");
    for (let step = 0; step < 2; step++) {
      const seen = positions();
      await program.until(() => (positions() > seen ? true : undefined), "the next replayed position", 20_000);
      before = await poll(async () => {
        const now = await canvasState(page);
        return now && now.digest !== before.digest ? now : undefined;
      }, "the minimap to redraw after a position", 5_000);
    }
    assert.ok(before.patchAlpha > 100, `the map circle shows no basemap (mean opacity ${before.patchAlpha} of 255)`);
  });

  test("a screenshot of the minimap page is written", async () => {
    needWindow();
    const file = path.join(screenshotDir(), "minimap.png");
    fs.rmSync(file, { force: true });
    await view.page.locator("#minimap").screenshot({ path: file, omitBackground: true });
    assert.ok(fs.statSync(file).size > 5_000, "the screenshot has content");
  });

  test("the page raised no uncaught error", () => {
    assert.deepEqual(view.errors, []);
  });

  test("the program quits from the tray with exit code 0", async () => {
    const exit = await program.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, program.tail());
  });
});
