// The map at a real map's size: a cache of about 19,000 items with 7,100 zone labels, made
// in code, which the start-up upgrade turns into the point document. Every layer and the
// zone labels are on. The map must be drawn within a few seconds of the points' arrival and
// stay responsive; a layer that lays out one page element per item fails here.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { BIG_MAP, drawTime, startMapWorld, writeBigMapCache, zoomStepPageTime } from "./big_map.mjs";
import { poll, screenshotDir } from "./harness.mjs";

const WINDOW = { width: 1600, height: 900 };
/** How far beyond the drawn area a label's point may lie and the label still be drawn. */
const LABEL_MARGIN_PX = 120;
/** The most the page may take from the points' arrival to the first frame after drawing them. */
const DRAW_BUDGET_MS = 4000;
/** The most page time one zoom step may take: far above what it takes, so that only a
 *  regression (a redraw of every shape per step, say) fails on a busy test machine. */
const ZOOM_STEP_BUDGET_MS = 1000;

/** How many of the labels' points (in map pixels), placed on the page by the basemap's box,
 *  lie within the label canvas widened by the margin it draws beyond: `surely` those a
 *  pixel or more inside that, `maybe` those up to a pixel outside it. */
async function textLabelsInView(page, labels, width, height) {
  return page.evaluate(
    ({ labels, width, height, margin }) => {
      const img = document.querySelector("img.leaflet-image-layer").getBoundingClientRect();
      const box = document.querySelector("canvas.map-labels").getBoundingClientRect();
      const within = (slack) =>
        labels.filter((l) => {
          const x = img.left + (l.px * img.width) / width;
          const y = img.top + (l.py * img.height) / height;
          const m = margin + slack;
          return x >= box.left - m && x <= box.right + m && y >= box.top - m && y <= box.bottom + m;
        }).length;
      return { surely: within(-1.5), maybe: within(1.5) };
    },
    { labels: labels.map((l) => ({ px: l.px, py: l.py })), width, height, margin: LABEL_MARGIN_PX },
  );
}

describe("map at a real map's size", () => {
  let world;
  let program;
  let view;

  before(async () => {
    world = await startMapWorld(writeBigMapCache, WINDOW);
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the document holds the generated items and zone labels", async () => {
    const layers = await program.value("main", "get_pois_render");
    const items = layers.reduce((n, l) => n + l.items.length, 0);
    const zoneLabels = layers
      .filter((l) => l.kind === "zone")
      .reduce((n, l) => n + l.items.filter((i) => i.label !== "" && typeof i.labelPx === "number").length, 0);
    assert.ok(items >= 19_000, `items: ${items}`);
    assert.ok(zoneLabels >= 7_000, `zone labels: ${zoneLabels}`);
  });

  test("the map with every layer and its zone labels is drawn within a few seconds", async () => {
    const { page } = view;
    const t = await drawTime(page);
    console.log(`map of the generated cache with every layer on: built in ${t.build.toFixed(0)} ms, shown after ${t.shown.toFixed(0)} ms`);
    assert.ok(t.shown < DRAW_BUDGET_MS, `the map took ${t.shown.toFixed(0)} ms`);
    // The points lie on canvases, not in one page element each; the labels too.
    const drawn = await poll(async () => {
      const d = await page.evaluate(() => ({
        paths: document.querySelectorAll(".leaflet-overlay-pane path").length,
        canvases: document.querySelectorAll(".leaflet-overlay-pane canvas").length,
        labels: [...document.querySelectorAll("canvas.zone-labels")].reduce((n, c) => n + Number(c.dataset.drawn ?? 0), 0),
        textLabels: [...document.querySelectorAll("canvas.map-labels")].reduce((n, c) => n + Number(c.dataset.textLabels ?? 0), 0),
        labelMarkers: document.querySelectorAll(".leaflet-marker-pane .map-label").length,
      }));
      return d.labels > 0 ? d : undefined;
    }, "the zone labels on the map");
    assert.ok(drawn.paths < 50, `paths: ${drawn.paths}`);
    assert.ok(drawn.canvases >= 1);
    assert.ok(drawn.labels >= 7_000, `labels drawn: ${drawn.labels}`);
    // The text labels are drawn on the label canvas, every one whose point lies within the
    // drawn area and the margin that shows a part of it, and none is a page element.
    const layers = await program.value("main", "get_pois_render");
    const texts = layers.filter((l) => l.kind === "label").flatMap((l) => l.items);
    assert.equal(texts.length, BIG_MAP.textLabels);
    const info = await program.value("main", "get_map_info");
    const inView = await textLabelsInView(page, texts, info.imageWidthPx, info.imageHeightPx);
    assert.ok(inView.surely > 0, `text labels in view: ${JSON.stringify(inView)}`);
    assert.ok(drawn.textLabels >= inView.surely && drawn.textLabels <= inView.maybe, `text labels drawn: ${drawn.textLabels}, in view: ${JSON.stringify(inView)}`);
    assert.equal(drawn.labelMarkers, 0);
    await page.screenshot({ path: path.join(screenshotDir(), "map-big.png") });
  });

  test("a zoom step answers promptly", async () => {
    const { page } = view;
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const t0 = performance.now();
          document.querySelector(".leaflet-control-zoom-in").click();
          // Leaflet animates the zoom for 250 ms; what lies beyond is the redraw.
          setTimeout(() => requestAnimationFrame(() => resolve(performance.now() - t0)), 300);
        }),
    );
    console.log(`zoom step: ${ms.toFixed(0)} ms including the 250 ms animation`);
    assert.ok(ms < 2000, `zoom step took ${ms.toFixed(0)} ms`);
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(screenshotDir(), "map-big-zoomed.png") });
  });

  test("a zoom step each way costs the page little time", async () => {
    const { page } = view;
    for (const button of ["in", "out"]) {
      const ms = await zoomStepPageTime(page, button);
      console.log(`zoom step ${button}: ${ms.toFixed(0)} ms of page time`);
      assert.ok(ms < ZOOM_STEP_BUDGET_MS, `zoom step ${button} took ${ms.toFixed(0)} ms of page time`);
    }
  });

  test("the page raised no uncaught error", () => {
    assert.deepEqual(view.errors, []);
  });
});
