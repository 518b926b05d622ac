// The map's points of interest against the real program: a cache folder of site files under
// the local data folder and a point document of an older version; the start-up upgrade
// rebuilds the document from the cache, and the map view draws what get_pois_render answers
// (points, circles, polygons, zone labels). Screenshots of the map with the points.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  launchBrowser,
  makeFolders,
  openPage,
  poll,
  Program,
  removeFolders,
  screenshotDir,
  signIn,
  startFakePlatform,
  UI_DIR,
  writeBasemap,
} from "./harness.mjs";

const SOURCE_ROOT = path.resolve(UI_DIR, "..");
const FIXTURE_CACHE = path.join(SOURCE_ROOT, "tests", "mapdata", "fixtures", "cache");
const GOLDEN_POIS = path.join(SOURCE_ROOT, "tests", "mapdata", "golden", "pois_gateway.json");

const WINDOW = { width: 1200, height: 800 };

/** Every point layer switched on (most are off in the default settings). */
const LAYERS = Object.fromEntries(
  ["patrol", "migration", "sanctuary", "food", "water", "mudwallow", "saltlick", "animal", "landmark", "region"].map(
    (k) => [k, true],
  ),
);

const HOTKEY_ACTIONS = [
  "toggle_minimap", "toggle_minimap_expand", "toggle_fullmap", "toggle_map_view", "toggle_click_through",
  "mark_here", "opacity_up", "opacity_down", "zoom_in", "zoom_out", "toggle_quests", "reload_ui",
];

/** What the page shows of the point layers. */
async function drawnOnPage(page) {
  return page.evaluate(() => {
    const pane = document.querySelector(".leaflet-overlay-pane");
    return {
      paths: pane ? pane.querySelectorAll("path.leaflet-interactive").length : 0,
      labels: document.querySelectorAll(".leaflet-marker-pane .map-label").length,
      glyphs: document.querySelectorAll(".leaflet-marker-pane .animal-glyph").length,
      zoneLabels: [...document.querySelectorAll(".leaflet-tooltip-pane .zone-label")].map((e) => e.textContent ?? ""),
    };
  });
}

describe("map points", () => {
  let folders;
  let browser;
  let platform;
  let program;
  let view;

  before(async () => {
    folders = makeFolders();
    const hotkeys = Object.fromEntries(HOTKEY_ACTIONS.map((action) => [action, ""]));
    fs.mkdirSync(folders.roaming, { recursive: true });
    fs.writeFileSync(path.join(folders.roaming, "settings.json"), JSON.stringify({ hotkeys, layers: LAYERS }));
    browser = await launchBrowser();
    await writeBasemap(browser, folders);
    fs.cpSync(FIXTURE_CACHE, path.join(folders.local, "cache"), { recursive: true });
    fs.writeFileSync(path.join(folders.local, "pois_gateway.json"), JSON.stringify({ version: 3, layers: {} }));
    // The map shows to a signed-in member of the guild only.
    platform = await startFakePlatform();
    program = new Program({ folders, env: platform.env });
    const serving = await program.serving();
    const auth = await signIn(program);
    assert.equal(auth.loggedIn, true, JSON.stringify(auth));
    view = await openPage(browser, serving.url, WINDOW);
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    await platform?.stop();
    if (folders) removeFolders(folders);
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
      return d.paths > 0 && d.zoneLabels.length > 0 ? d : undefined;
    }, "the point layers on the map");
    // Every polygon, circle and point is one path, but an animal with a glyph of its own is a
    // text marker; the label layers are text markers.
    const pointLike = layers.filter((l) => l.kind !== "label").flatMap((l) => l.items);
    assert.equal(drawn.paths + drawn.glyphs, pointLike.length);
    assert.equal(drawn.labels, byKind((l) => l.kind === "label").length);
    assert.ok(drawn.glyphs <= byKind((l) => l.key === "animal").length);
    assert.deepEqual([...drawn.zoneLabels].sort(), zoneLabels.map((z) => z.label).sort());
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
