// The companion service's parts of the main window in headless Chromium against the real
// program and the fake companion program: the skin editor's 3D model drawn through WebGL
// (SwiftShader) from the assets the host downloads, and the server's live-map points as the
// map's `vornpilot` layer.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { executable, poll, programPath, screenshotDir, startWorld, unboundHotkeys } from "./harness.mjs";

const WINDOW = { width: 1200, height: 800 };

// A live-map document with one area, one path and one spot, in world centimetres, large enough
// to be seen on the whole map; the spot's name carries markup that must stay text.
const LIVE_MAP = {
  liveMapEnabled: true,
  allowed: true,
  categories: [
    { id: "water", name: "Agua" },
    { id: "caves", name: "Cuevas" },
  ],
  pois: [
    { id: "lake", name: "Lago", categoryId: "water", color: "#3a86ff", points: [{ x: -150000, y: 100000 }, { x: 100000, y: 100000 }, { x: -25000, y: 300000 }] },
    { id: "trail", name: "Senda", points: [{ x: -250000, y: -200000 }, { x: 250000, y: 0 }] },
    { id: "cave", name: "<b>Cueva</b>", categoryId: "caves", color: "#ff006e", points: [{ x: 150000, y: 250000 }] },
  ],
};

/** The fake companion program on plain loopback http, serving the skin viewer's assets. */
async function startFakeCompanion() {
  const file = path.join(path.dirname(programPath()), "fake_companion");
  // Without it the test would wait for its first line for ever.
  if (!executable(file)) throw new Error(`the fake companion ${file} is not built`);
  const child = spawn(file, ["--plain"], { stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.on("error", () => {});
  const lines = [];
  const waiters = [];
  let text = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    text += chunk;
    let nl;
    while ((nl = text.indexOf("\n")) >= 0) {
      lines.push(JSON.parse(text.slice(0, nl)));
      text = text.slice(nl + 1);
      waiters.splice(0).forEach((w) => w());
    }
  });
  const next = (i) =>
    new Promise((resolve, reject) => {
      const check = () => (lines.length > i ? resolve(lines[i]) : waiters.push(check));
      child.on("exit", (code) => reject(new Error(`the fake companion ended (${code})`)));
      child.on("error", (e) => reject(new Error(`the fake companion did not start: ${e.message}`)));
      check();
    });
  const ready = await next(0);
  let sent = 0;
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return {
    baseUrl: ready.baseUrl,
    async send(obj) {
      child.stdin.write(JSON.stringify(obj) + "\n");
      await next(++sent);
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

describe("companion service in the main window", () => {
  let world;
  let program;
  let companion;
  let view;

  before(async () => {
    world = await startWorld({
      settings: { hotkeys: unboundHotkeys(), layers: { vornpilot: true } },
      webgl: true,
      basemap: true,
      fake: "platform",
      async prepare(w) {
        companion = w.own(await startFakeCompanion());
        await companion.send({ map: LIVE_MAP });
        return { env: { VAELMOR_VORNPILOT_URL: companion.baseUrl } };
      },
      async beforePage(w) {
        // The live map needs the companion's token; the fake accepts "tok-1".
        assert.equal(await w.program.value("main", "vornpilot_set_token", { token: "tok-1" }), null);
      },
      page: { viewport: WINDOW },
    });
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the map shows the server's points under their own layer switch", async () => {
    const { page } = view;
    await poll(
      async () => ((await page.getByText("POI del server (VornPilot)").count()) > 0 ? true : undefined),
      "the vornpilot layer's switch",
      60_000,
    );
    // The area and the spot are drawn in their own colours, the path as a line in the layer's.
    const overlay = page.locator(".leaflet-overlay-pane");
    await poll(async () => ((await overlay.locator('path[stroke="#3a86ff"]').count()) === 1 ? true : undefined), "the lake", 30_000);
    assert.equal(await overlay.locator('path[stroke="#c8e476"][fill="none"]').count(), 1, "the trail");
    const cave = overlay.locator('path[fill="#ff006e"]');
    assert.equal(await cave.count(), 1, "the cave's spot");
    // Names reach the tooltips as text: the spot's markup is not made into elements.
    await cave.hover({ force: true });
    const tooltip = page.locator(".leaflet-tooltip");
    await tooltip.first().waitFor({ state: "visible", timeout: 10_000 });
    assert.equal(((await tooltip.first().textContent()) ?? "").trim(), "<b>Cueva</b> · Cuevas");
    assert.equal(await tooltip.first().locator("b").count(), 0, "no markup from the service in the map");
    const file = path.join(screenshotDir(), "companion-live-map.png");
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10_000, "the screenshot has content");
  });

  test("the skin editor draws the creature's 3D model from the downloaded assets", async () => {
    const { page } = view;
    await page.locator(".tab-bar .tab-link", { hasText: "Skins" }).click();
    const viewer = page.locator('[data-testid="skin-viewer"]');
    await poll(async () => ((await viewer.count()) > 0 ? true : undefined), "the skin viewer", 30_000);
    assert.equal(await viewer.getAttribute("data-species"), "Carnotaurus");
    await poll(async () => ((await viewer.getAttribute("data-state")) === "ready" ? true : undefined), "the 3D model", 90_000);
    assert.equal(await page.locator('[data-testid="skin-viewer-canvas"]').count(), 1);
    // The page's prefix is the host's: the base URL the environment set for the companion.
    assert.equal(await program.value("main", "vornpilot_asset_prefix", {}), `${companion.baseUrl}/cdn/skinviewer/`);
    // The assets now lie in the host's cache.
    const cached = path.join(world.folders.local, "cache", "skinviewer", "Carno", "Carnotaurus.glb");
    assert.ok(fs.existsSync(cached), `${cached} is in the cache`);
    assert.ok(!fs.existsSync(cached + ".part"));
    const file = path.join(screenshotDir(), "skin-viewer.png");
    await viewer.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 2_000, "the screenshot has content");
    // The model is lit and recoloured: the fixture's red body colour covers a part of the
    // picture, and no part of it is drawn black (as an unlit model or a missing texture is).
    const counts = await page.evaluate(async (png) => {
      const img = new Image();
      img.src = `data:image/png;base64,${png}`;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const d = ctx.getImageData(0, 0, img.width, img.height).data;
      // The frame's rounded corners and edge rows are left out.
      let red = 0, black = 0;
      for (let y = 8; y < img.height - 8; y++) {
        for (let x = 8; x < img.width - 8; x++) {
          const i = (y * img.width + x) * 4;
          if (d[i] > d[i + 1] + 40 && d[i] > d[i + 2] + 40) red++;
          if (d[i] < 16 && d[i + 1] < 16 && d[i + 2] < 16) black++;
        }
      }
      return { red, black };
    }, fs.readFileSync(file).toString("base64"));
    assert.ok(counts.red > 500, `the red body is drawn (${JSON.stringify(counts)})`);
    assert.ok(counts.black < 50, `nothing is drawn black (${JSON.stringify(counts)})`);
    assert.deepEqual(view.errors, []);
  });
});
