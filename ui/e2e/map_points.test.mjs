// The map's points of interest against the real program: a cache folder of site files under
// the local data folder and a point document of an older version; the start-up upgrade
// rebuilds the document from the cache, and the map view draws what get_pois_render answers
// (points, circles, polygons, zone labels). Screenshots of the map with the points.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startMapWorld } from "./big_map.mjs";
import { screenshotDir, poll, UI_DIR } from "./harness.mjs";

const SOURCE_ROOT = path.resolve(UI_DIR, "..");
const FIXTURE_CACHE = path.join(SOURCE_ROOT, "tests", "mapdata", "fixtures", "cache");
const GOLDEN_POIS = path.join(SOURCE_ROOT, "tests", "mapdata", "golden", "pois_gateway.json");

const WINDOW = { width: 1200, height: 800 };

/** What the page shows of the point layers: the shapes and glyphs lie on one canvas, the
 *  zone labels on a canvas per zone layer, the text labels are markers. */
async function drawnOnPage(page) {
  return page.evaluate(() => {
    const pane = document.querySelector(".leaflet-overlay-pane");
    return {
      paths: pane ? pane.querySelectorAll("path").length : 0,
      canvases: pane ? pane.querySelectorAll("canvas").length : 0,
      labels: document.querySelectorAll(".leaflet-marker-pane .map-label").length,
      zoneLabels: [...document.querySelectorAll("canvas.zone-labels")].reduce((n, c) => n + Number(c.dataset.drawn ?? 0), 0),
    };
  });
}

describe("map points", () => {
  let world;
  let folders;
  let program;
  let view;

  before(async () => {
    world = await startMapWorld((dir) => fs.cpSync(FIXTURE_CACHE, dir, { recursive: true }), WINDOW);
    ({ folders, program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the start-up upgrade rebuilt the point document from the cache", () => {
    const written = fs.readFileSync(path.join(folders.local, "pois_gateway.json"), "utf8");
    assert.equal(written, fs.readFileSync(GOLDEN_POIS, "utf8"));
    assert.ok(fs.existsSync(path.join(folders.local, "sources.json")), "sources.json was written");
  });

  test("the map draws the shapes get_pois_render answers", async () => {
    const layers = await program.value("main", "get_pois_render");
    const byKind = (pred) =>
      layers.flatMap((l) => l.items.filter((i) => pred(l, i)).map((i) => ({ key: l.key, kind: l.kind, ...i })));
    const areas = byKind((_, i) => Array.isArray(i.pointsPx) || typeof i.radiusPx === "number");
    assert.ok(areas.some((i) => Array.isArray(i.pointsPx)), "the document gives a polygon");
    assert.ok(areas.some((i) => typeof i.radiusPx === "number"), "the document gives a circle");
    const zoneLabels = byKind((l, i) => l.kind === "zone" && i.label !== "" && typeof i.labelPx === "number");
    assert.ok(zoneLabels.length > 0, "the document gives zone labels");

    const { page } = view;
    const drawn = await poll(async () => {
      const d = await drawnOnPage(page);
      return d.canvases > 0 && d.zoneLabels > 0 ? d : undefined;
    }, "the point layers on the map");
    // Polygons, circles, points and glyphs are drawn on the canvas, not one element each; the
    // label layers are text markers; every zone label lies in view and is drawn.
    assert.equal(drawn.paths, 0);
    assert.equal(drawn.labels, byKind((l) => l.kind === "label").length);
    assert.equal(drawn.zoneLabels, zoneLabels.length);
  });

  test("screenshots of the map with its points are written", async () => {
    const { page } = view;
    const file = path.join(screenshotDir(), "map-points.png");
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10_000, "the screenshot has content");
    // The points lie close together: one zoom step in on the first text label.
    const box = await page.locator(".leaflet-marker-pane .map-label").first().boundingBox();
    assert.ok(box, "a label marker is on the page");
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    await page.waitForTimeout(1000);
    const zoomed = path.join(screenshotDir(), "map-points-zoomed.png");
    await page.screenshot({ path: zoomed });
    assert.ok(fs.statSync(zoomed).size > 10_000, "the zoomed screenshot has content");
  });

  test("the page raised no uncaught error", () => {
    assert.deepEqual(view.errors, []);
  });
});
