// The main window's page in headless Chromium against the real program: the bridge to the
// host, the language switch, the hotkey banner, the replayed player on the map, adding a
// waypoint by right-click, and a screenshot of the window.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { poll, screenshotDir, startWorld, unboundHotkeys, writeReplayFile } from "./harness.mjs";

// A walk to the south-east in steps of 100 m along both world axes (short enough to stay in
// one trail segment), so that both pixel coordinates change from one sample to the next.
// One comment line, skipped by the replay.
const WALK = Array.from({ length: 14 }, (_, i) => [-51899.767 + 10000 * i, 158669.822 + 10000 * i, 1200]);
const REPLAY = ["# e2e: a walk to the south-east", ...WALK.map((p) => p.join(" "))];

const WINDOW = { width: 1200, height: 800 };

/** The numbers of the side panel's coordinate line ("X -51.900 Y 158.670" or "X -51,900 ..."). */
function panelCoordinates(text) {
  const m = /X\s*([-\u2212]?[\d.,\s\u00a0\u202f]+?)\s*Y\s*([-\u2212]?[\d.,\s\u00a0\u202f]+)$/.exec(text.trim());
  if (!m) return null;
  const num = (s) => Number(s.replace(/\u2212/g, "-").replace(/[^\d-]/g, ""));
  return { x: num(m[1]), y: num(m[2]) };
}

/** The player's marker (its position in the map's layer, and its centre on screen) and the panel's coordinates. */
async function playerOnPage(page) {
  return page.evaluate(() => {
    const marker = document.querySelector(".leaflet-marker-icon.player-arrow");
    const coords = document.querySelector('[data-testid="position-coords"]');
    const map = document.querySelector('[data-testid="map"]');
    if (!marker || !coords || !map) return null;
    const t = /translate3d\((-?[\d.]+)px,\s*(-?[\d.]+)px/.exec(marker.style.transform);
    if (!t) return null;
    const r = marker.getBoundingClientRect();
    const mr = map.getBoundingClientRect();
    return {
      layerX: Number(t[1]),
      layerY: Number(t[2]),
      screenX: r.left + r.width / 2,
      screenY: r.top + r.height / 2,
      map: { left: mr.left, top: mr.top, right: mr.right, bottom: mr.bottom },
      coords: coords.textContent ?? "",
    };
  });
}

describe("main window", () => {
  let world;
  let folders;
  let program;
  let view;

  before(async () => {
    world = await startWorld({
      // No bindings to register: without a display the host would report its own failed
      // hotkeys a few seconds into the run, racing the banner test's event.
      settings: { hotkeys: unboundHotkeys() },
      basemap: true,
      // The main window shows its content to a signed-in member of the guild only.
      fake: "platform",
      prepare: (w) => ({ args: ["--replay", writeReplayFile(w.folders, REPLAY)] }),
      page: { viewport: WINDOW },
    });
    ({ folders, program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the page reads its settings from the real host over the bridge", async () => {
    const { frames } = view;
    const asked = await poll(
      () => frames.find((f) => f.sent && f.data?.cmd === "get_settings") ?? undefined,
      "the page's get_settings call",
    );
    const answer = await poll(
      () => frames.find((f) => !f.sent && f.data?.id === asked.data.id && "ok" in f.data) ?? undefined,
      "the host's answer to get_settings",
    );
    assert.equal(answer.data.ok, true, `get_settings was refused: ${JSON.stringify(answer.data.error)}`);
    // The page received the host's own settings document, not something made up on the way.
    const direct = await program.value("main", "get_settings");
    assert.deepEqual(answer.data.value, direct);
    assert.equal(direct.language, "es");
  });

  test("the shell is Spanish and switches to English when the language is patched", async () => {
    const { page } = view;
    const tabs = page.locator(".tab-bar .tab-link");
    await poll(async () => ((await tabs.count()) === 6 ? true : undefined), "the tab bar");
    assert.deepEqual(await tabs.allTextContents(), ["Mapa", "Dino", "DinoStorage", "Skins", "Biblioteca", "Ajustes"]);
    await poll(async () => ((await page.locator(".sp-waypoints .sp-title").textContent()) === "Puntos de ruta" ? true : undefined), "the Spanish side panel");

    const patched = await program.value("main", "patch_settings", { patch: { language: "en" } });
    assert.equal(patched.language, "en");
    await program.message((m) => m.event === "settings://changed" && m.payload?.language === "en", "settings://changed");

    await poll(async () => ((await tabs.first().textContent()) === "Map" ? true : undefined), "the English tab bar");
    assert.deepEqual(await tabs.allTextContents(), ["Map", "Dino", "DinoStorage", "Skins", "Library", "Settings"]);
    assert.equal(await page.locator(".sp-waypoints .sp-title").textContent(), "Waypoints");
  });

  test("a hotkey://failed event on the host's bus shows the closable banner", async () => {
    const { page } = view;
    const banner = page.locator(".hotkey-banner");
    assert.equal(await banner.count(), 0);
    const failures = [
      { action: "toggle_minimap", spec: "Ctrl+Alt+F13" },
      { action: "mark_here", spec: "Ctrl+Shift+W" },
    ];
    const answer = await program.emitFrom("main", "hotkey://failed", failures);
    assert.equal(answer.ok, true, `the emit was refused: ${JSON.stringify(answer.error)}`);
    await banner.waitFor({ state: "visible", timeout: 10_000 });
    const text = (await banner.locator("span").first().textContent()) ?? "";
    assert.equal(
      text.replace(/\s+/g, " ").trim(),
      "Some hotkeys could not be registered (held by another application?): " +
        "Ctrl+Alt+F13 (Show/hide minimap), Ctrl+Shift+W (Mark current position)",
    );
    await banner.locator("button.banner-close").click();
    await banner.waitFor({ state: "detached", timeout: 5_000 });
  });

  test("the map shows the basemap image from the local data folder", async () => {
    const { page } = view;
    const image = page.locator(".leaflet-image-layer").first();
    await image.waitFor({ state: "attached", timeout: 20_000 });
    const state = await poll(
      () => image.evaluate((img) => (img.complete ? { width: img.naturalWidth, src: img.src } : undefined)),
      "the basemap image to load or fail",
    );
    assert.ok(state.width > 0, `the basemap did not load from ${state.src}`);
  });

  test("replayed positions move the player's marker", async () => {
    const { page } = view;
    const positionOf = (coords) => {
      const c = panelCoordinates(coords);
      if (!c) return undefined;
      const i = WALK.findIndex(([x, y]) => Math.round(x) === c.x && Math.round(y) === c.y);
      return i >= 0 ? i : undefined;
    };
    // Two marker states of two different replay samples, each read once the map stopped panning.
    const settled = async (from) =>
      poll(
        async () => {
          const a = await playerOnPage(page);
          if (!a) return undefined;
          const i = positionOf(a.coords);
          if (i === undefined || (from !== undefined && i < from)) return undefined;
          await new Promise((r) => setTimeout(r, 400));
          const b = await playerOnPage(page);
          if (!b || b.coords !== a.coords || b.screenX !== a.screenX || b.screenY !== a.screenY) return undefined;
          return { ...b, index: i };
        },
        "the marker of a replayed position",
        30_000,
      );
    // Three samples apart, so that the step is many screen pixels long.
    const first = await settled(undefined);
    const second = await settled(first.index + 3);

    // The host's own position events give the pixel of each sample on the basemap.
    const payloads = program.events("position://update");
    const pixelOf = (i) => {
      const p = payloads.find((q) => Math.round(q.xCm) === Math.round(WALK[i][0]) && Math.round(q.yCm) === Math.round(WALK[i][1]));
      assert.ok(p, `the host emitted no position for sample ${i}`);
      return p;
    };
    const a = pixelOf(first.index);
    const b = pixelOf(second.index);
    const dpx = b.px - a.px;
    const dpy = b.py - a.py;
    assert.ok(Math.abs(dpx) > 50 && Math.abs(dpy) > 50, "the walk moves both pixel coordinates");

    // The marker moved in the map's layer by the pixel step times the map's scale, the same
    // scale on both axes (positions are whole layer pixels, so allow a pixel of rounding).
    const dx = second.layerX - first.layerX;
    const dy = second.layerY - first.layerY;
    const scale = dx / dpx;
    assert.ok(scale > 0, `the marker moved the wrong way: ${dx} layer px for ${dpx} image px`);
    assert.ok(Math.abs(dy - scale * dpy) <= 1.5, `marker step (${dx}, ${dy}) does not match the pixel step (${dpx}, ${dpy})`);

    // Both stay in sight: the map follows the player (as far as its pan limits let it).
    for (const s of [first, second]) {
      const m = s.map;
      assert.ok(s.screenX > m.left && s.screenX < m.right && s.screenY > m.top && s.screenY < m.bottom,
        `marker at (${s.screenX}, ${s.screenY}) outside the map ${JSON.stringify(m)}`);
    }
    assert.ok(program.logLines.some((l) => l.includes("replay sample:")), "the positions came from the replay");
  });

  test("after the whole walk the page draws the host's trail, sent as appends after the first", async () => {
    const { page, frames } = view;
    await program.line(/replay finished/, "the end of the replay", 60_000);
    const host = await program.value("main", "get_current_trail");
    assert.equal(host.segmentsPx.length, 1);
    assert.ok(host.segmentsPx[0].length >= WALK.length - 1, `a node for each sample: ${host.segmentsPx[0].length}`);
    const want = JSON.stringify(host.segmentsPx.map((seg) => ({ nodes: seg.length, first: seg[0], last: seg.at(-1) })));
    await poll(
      async () => ((await page.evaluate(() => document.querySelector(".leaflet-voOpenTrail-pane")?.dataset.trail)) === want ? true : undefined),
      `the page's trail to be the host's ${want}`,
      10_000,
    );
    const trailMessages = frames.filter((f) => !f.sent && f.data?.event === "trail://changed");
    const appended = trailMessages.filter((f) => Array.isArray(f.data.appends));
    assert.ok(appended.length >= WALK.length - 4, `most samples came as appends: ${appended.length} of ${trailMessages.length}`);
    // Each went on from the message before it, and the page never had to ask for a whole one.
    for (const [i, f] of trailMessages.entries()) if (f.data.appends) assert.equal(f.data.base, trailMessages[i - 1]?.data.seq);
    assert.equal(frames.filter((f) => f.sent && f.data?.cmd === "plugin:event|listen" && f.data.args?.event === "trail://changed").length, 1);
  });

  test("a right-click on the map adds a waypoint to the list and to waypoints.json", async () => {
    const { page } = view;
    await program.line(/replay finished/, "the end of the replay", 60_000);
    const last = program.events("position://update").at(-1);
    assert.ok(last, "a position arrived");
    // Wait for the marker of the last position to settle at the centre, then right-click on it.
    const at = await poll(async () => {
      const a = await playerOnPage(page);
      const c = a && panelCoordinates(a.coords);
      if (!c || c.x !== Math.round(last.xCm) || c.y !== Math.round(last.yCm)) return undefined;
      await new Promise((r) => setTimeout(r, 400));
      const b = await playerOnPage(page);
      return b && b.screenX === a.screenX && b.screenY === a.screenY ? b : undefined;
    }, "the marker of the last replayed position");

    // Right-click a little south-west of the player, so the waypoint has a place of its own.
    const OFFSET = { x: -60, y: 40 };
    const dialog = page.getByRole("dialog", { name: "New waypoint" });
    assert.equal(await dialog.count(), 0);
    await page.mouse.click(at.screenX + OFFSET.x, at.screenY + OFFSET.y, { button: "right" });
    await dialog.waitFor({ state: "visible", timeout: 5_000 });
    await dialog.locator("input").fill("Camp e2e");
    await dialog.locator("input").press("Enter");
    await dialog.waitFor({ state: "detached", timeout: 5_000 });

    const item = page.locator('[data-testid="waypoint-item"]', { hasText: "Camp e2e" });
    await item.waitFor({ state: "visible", timeout: 10_000 });
    assert.equal(await page.locator('[data-testid="waypoint-item"]').count(), 1);
    await page
      .locator('[data-testid="nearest-waypoint"]', { hasText: "Camp e2e" })
      .waitFor({ state: "visible", timeout: 10_000 });

    // The host's list has it at the clicked pixel of the basemap (within two screen pixels).
    const list = await program.value("main", "list_waypoints_px");
    assert.equal(list.length, 1);
    const wp = list[0];
    assert.equal(wp.name, "Camp e2e");
    assert.match(wp.id, /^wp_[0-9a-f]{8}$/);
    assert.equal(await item.getAttribute("data-id"), wp.id);
    assert.equal(wp.z, 0);
    const info = await program.value("main", "get_map_info");
    const shownWidth = await page.evaluate(() => {
      const img = document.querySelector(".leaflet-image-layer");
      return img ? img.getBoundingClientRect().width : null;
    });
    assert.ok(shownWidth && shownWidth > 0, "the basemap image is on the map");
    const imagePxPerScreenPx = info.imageWidthPx / shownWidth;
    const want = { px: last.px + OFFSET.x * imagePxPerScreenPx, py: last.py + OFFSET.y * imagePxPerScreenPx };
    const tolerance = 2 * imagePxPerScreenPx;
    assert.ok(Math.abs(wp.px - want.px) <= tolerance && Math.abs(wp.py - want.py) <= tolerance,
      `waypoint at (${wp.px}, ${wp.py}), clicked at (${want.px}, ${want.py}), tolerance ${tolerance}`);

    // And the roaming folder's waypoints.json holds the same waypoint.
    const file = path.join(folders.roaming, "waypoints.json");
    const stored = await poll(() => {
      try {
        const doc = JSON.parse(fs.readFileSync(file, "utf8"));
        return doc.waypoints?.length === 1 ? doc : undefined;
      } catch {
        return undefined;
      }
    }, "waypoints.json with the waypoint");
    assert.equal(stored.version, 1);
    const saved = stored.waypoints[0];
    assert.equal(saved.id, wp.id);
    assert.equal(saved.name, "Camp e2e");
    assert.equal(saved.x, wp.x);
    assert.equal(saved.y, wp.y);
    assert.equal(saved.z, 0);
    assert.equal(saved.color, null);
    assert.match(saved.created, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);
  });

  test("a screenshot of the main window is written", async () => {
    await view.page.mouse.move(WINDOW.width - 5, WINDOW.height / 2);
    const file = path.join(screenshotDir(), "main-window.png");
    fs.rmSync(file, { force: true });
    await view.page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10_000, "the screenshot has content");
  });

  test("the page raised no uncaught error", () => {
    assert.deepEqual(view.errors, []);
  });

  test("the program quits from the tray with exit code 0", async () => {
    const exit = await program.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, program.tail());
  });
});
