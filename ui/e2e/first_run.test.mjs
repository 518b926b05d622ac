// The first run against the real program: a fresh data folder, the three map sites at the
// fake map sites program. The start-up download meets the sites closed; once they are open the
// first-run screen starts the download, its rows fill file by file, and the map with its
// basemap takes its place. Screenshots of both.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  drawBasemapImages,
  poll,
  screenshotDir,
  startFakeMapSites,
  startWorld,
  UI_DIR,
  unboundHotkeys,
} from "./harness.mjs";

const SOURCE_ROOT = path.resolve(UI_DIR, "..");
const FIXTURE_CACHE = path.join(SOURCE_ROOT, "tests", "mapdata", "fixtures", "cache");
const TILES = path.join("quarlen", "game", "map", "map", "Gateway_v0.21.7", "base");
const WINDOW = { width: 1200, height: 800 };

describe("first-run download", () => {
  let world;
  let sites;
  let program;
  let view;

  before(async () => {
    world = await startWorld({
      settings: { hotkeys: unboundHotkeys() },
      fake: "platform",
      async prepare(w) {
        // The quarlen tiles the sites serve, drawn by the browser as WebP.
        const siteRoot = path.join(w.folders.root, "sites");
        fs.mkdirSync(path.join(siteRoot, TILES), { recursive: true });
        const images = await drawBasemapImages(w.browser);
        fs.writeFileSync(path.join(siteRoot, TILES, "1.webp"), images.minimap);
        fs.writeFileSync(path.join(siteRoot, TILES, "3.webp"), images.fullmap);
        sites = w.own(await startFakeMapSites(siteRoot, FIXTURE_CACHE, ["--down"]));
        return { env: sites.env };
      },
      async beforeSignIn(w) {
        // The start-up download of the missing basemap ends against the closed sites.
        const first = await w.program.until(() => w.program.events("fetch://finished")[0], "the start-up download", 60_000);
        assert.equal(first.ok, false);
      },
      beforePage() {
        sites.send("up");
        sites.send("slow 250");
      },
      page: { viewport: WINDOW },
    });
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the rows fill file by file, then the map shows its basemap", async () => {
    const { page } = view;
    const start = page.getByRole("button", { name: "Iniciar descarga" });
    await start.waitFor({ timeout: 30_000 });
    await start.click();

    const rows = page.locator(".firstrun-row");
    await poll(async () => ((await rows.count()) >= 4 ? true : undefined), "four rows", 30_000);
    const firstRows = await rows.allTextContents();
    assert.match(firstRows[0], /minimap\.webp/);
    assert.match(firstRows[1], /fullmap\.webp/);
    const rowsShot = path.join(screenshotDir(), "firstrun-rows.png");
    await page.screenshot({ path: rowsShot });
    assert.ok(fs.statSync(rowsShot).size > 5_000, "the screenshot has content");

    // The whole run: every file done, then the hand-over to the map.
    const finished = await program.until(() => program.events("fetch://finished")[1], "the page's download", 60_000);
    assert.deepEqual(finished, { ok: true, basemapOk: true, poisOk: true, error: null });
    const progress = program.events("fetch://progress");
    for (const file of ["minimap.webp", "fullmap.webp", "map-data.js", "map-ai-spawn-zones.js", "data_1.txt", "dat.txt",
      "vornmaps-sightings.js", "vornmaps/freshwater.png"])
      assert.equal(progress.findLast((p) => p.file === file)?.status, "done", file);

    const overlay = page.locator("img.leaflet-image-layer");
    await poll(async () => {
      if ((await overlay.count()) === 0) return undefined;
      const loaded = await overlay.first().evaluate((img) => img.complete && img.naturalWidth > 0);
      return loaded ? true : undefined;
    }, "the basemap image on the map", 30_000);
    assert.equal(await page.locator(".firstrun").count(), 0);
    await page.waitForTimeout(500);
    const mapShot = path.join(screenshotDir(), "firstrun-map.png");
    await page.screenshot({ path: mapShot });
    assert.ok(fs.statSync(mapShot).size > 10_000, "the screenshot has content");

    const status = await program.value("main", "data_status");
    assert.deepEqual(status, { basemapMinimap: true, basemapFullmap: true, pois: true });
  });

  test("the page raised no uncaught error", () => {
    assert.deepEqual(view.errors, []);
  });
});
