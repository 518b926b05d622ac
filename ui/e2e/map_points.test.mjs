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
 *  zone labels and the text labels on the label canvas, which counts each kind. */
async function drawnOnPage(page) {
  return page.evaluate(() => {
    const pane = document.querySelector(".leaflet-overlay-pane");
    return {
      paths: pane ? pane.querySelectorAll("path").length : 0,
      canvases: pane ? pane.querySelectorAll("canvas").length : 0,
      markers: document.querySelectorAll(".leaflet-marker-pane .map-label").length,
      labels: [...document.querySelectorAll("canvas.map-labels")].reduce((n, c) => n + Number(c.dataset.textLabels ?? 0), 0),
      zoneLabels: [...document.querySelectorAll("canvas.zone-labels")].reduce((n, c) => n + Number(c.dataset.drawn ?? 0), 0),
    };
  });
}

/** The light text pixels of the label canvas about a text label's point (in map pixels),
 *  placed on the page by the basemap's box: right of it on its line, left of it, above it. */
async function textLabelInk(page, label, width, height) {
  return page.evaluate(
    ({ label, width, height }) => {
      const img = document.querySelector("img.leaflet-image-layer").getBoundingClientRect();
      const x = img.left + (label.px * img.width) / width;
      const y = img.top + (label.py * img.height) / height;
      const canvas = document.querySelector("canvas.map-labels");
      const box = canvas.getBoundingClientRect();
      const scale = canvas.width / box.width;
      // Whatever draws on the canvas (the page, or a worker whose drawings it shows), its
      // pixels are read from a copy.
      const copy = document.createElement("canvas");
      copy.width = canvas.width;
      copy.height = canvas.height;
      const ctx = copy.getContext("2d");
      ctx.drawImage(canvas, 0, 0);
      // Pixels of the labels' pale text (and its anti-aliased edge), not of the dark shadow.
      const ink = (left, top, w, h) => {
        const data = ctx.getImageData(Math.round((left - box.left) * scale), Math.round((top - box.top) * scale), w * scale, h * scale).data;
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 200 && data[i] > 150 && data[i + 1] > 150 && data[i + 2] > 140) n++;
        return n;
      };
      return { x, y, right: ink(x, y, 30, 16), left: ink(x - 30, y, 28, 16), above: ink(x, y - 12, 30, 11) };
    },
    { label, width, height },
  );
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
    // label layers' texts and every zone label lie in view and are drawn on the label canvas.
    assert.equal(drawn.paths, 0);
    assert.equal(drawn.markers, 0);
    assert.equal(drawn.labels, byKind((l) => l.kind === "label").length);
    assert.equal(drawn.zoneLabels, zoneLabels.length);
  });

  test("screenshots of the map with its points are written", async () => {
    const { page } = view;
    const file = path.join(screenshotDir(), "map-points.png");
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10_000, "the screenshot has content");
    // The first text label's text starts at its point and runs to the right on its line.
    const info = await program.value("main", "get_map_info");
    const layers = await program.value("main", "get_pois_render");
    const first = layers.find((l) => l.kind === "label" && l.items.length > 0)?.items[0];
    assert.ok(first, "the document gives a text label");
    const at = await textLabelInk(page, first, info.imageWidthPx, info.imageHeightPx);
    assert.ok(at.right > 20, `the label's text is drawn right of its point: ${JSON.stringify(at)}`);
    assert.equal(at.left, 0, `nothing of the label lies left of its point: ${JSON.stringify(at)}`);
    assert.equal(at.above, 0, `nothing of the label lies above its line: ${JSON.stringify(at)}`);
    // The points lie close together: one zoom step in on the first text label.
    await page.mouse.move(at.x + 10, at.y + 8);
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
