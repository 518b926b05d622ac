// The whole road on one machine: the real program against every outside service of the
// stand-in (vo_standin). The first-run download fills its rows, the map shows the basemap and
// its points (the user signed in first), a replayed walk moves the marker and draws the trail, a
// waypoint goes on the map, the user joins the scripted player's room and sees that player
// and its mark, then the live-character tab, the vault tab, and the minimap page with its
// character and quest panels. A screenshot of each step (road-*.png).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { poll, screenshotDir, startStandin, startWorld, UI_DIR, unboundHotkeys, writeReplayFile } from "./harness.mjs";

const FIXTURE_CACHE = path.join(UI_DIR, "..", "tests", "mapdata", "fixtures", "cache");
const WINDOW = { width: 1200, height: 800 };
const LAYERS = Object.fromEntries(
  ["patrol", "migration", "sanctuary", "food", "water", "mudwallow", "saltlick", "animal", "landmark", "region"].map((k) => [k, true]),
);
// The minimap's quest panel is off until the user asks for it.
const QUEST_PANELS = { kestrova: { show_quests_panel: true }, vornpilot: { show_quests_panel: true } };
// A walk to the south-east in steps of 100 m, beside where the scripted player walks; long
// enough (a sample every 1.2 s) to still be walking when the map is first shown.
const WALK = Array.from({ length: 120 }, (_, i) => [-51900 + 1500 * i, 158670 + 1500 * i, 1200]);

async function shot(page, name) {
  fs.mkdirSync(screenshotDir(), { recursive: true });
  const file = path.join(screenshotDir(), name);
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 5_000, `${name} has content`);
}

/** The player's arrow on the map (its place in the map's layer), or undefined. */
async function arrowAt(page) {
  return page.evaluate(() => {
    const marker = document.querySelector(".leaflet-marker-icon.player-arrow");
    const t = marker && /translate3d\((-?[\d.]+)px,\s*(-?[\d.]+)px/.exec(marker.style.transform);
    if (!t) return undefined;
    const r = marker.getBoundingClientRect();
    return { x: Number(t[1]), y: Number(t[2]), screenX: r.left + r.width / 2, screenY: r.top + r.height / 2 };
  });
}

describe("the road through every part", () => {
  let world;
  let standin;
  let program;
  let view;
  const started = Date.now();

  before(async () => {
    world = await startWorld({
      settings: { hotkeys: unboundHotkeys(), layers: LAYERS, ...QUEST_PANELS },
      async prepare(w) {
        // The sites are down at start-up, so the first-run screen waits for the user's start.
        standin = w.own(await startStandin(path.join(w.folders.root, "sites"), FIXTURE_CACHE, ["--sites-down"]));
        const replay = writeReplayFile(w.folders, WALK.map((p) => p.join(" ")));
        return { env: { ...standin.env, VAELMOR_REPLAY: replay } };
      },
      // The start-up download ends first; then the sign-in, as the map shows to a signed-in
      // member of the guild only.
      beforeSignIn: (w) => w.program.until(() => w.program.events("fetch://finished")[0], "the start-up download", 60_000),
      beforePage() {
        standin.send("sites up");
        standin.send("sites slow 150");
      },
      page: { viewport: WINDOW },
    });
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
    console.log(`the road took ${((Date.now() - started) / 1000).toFixed(1)} s`);
  });

  test("the first-run screen fills its rows and hands over to the map with its basemap", async () => {
    const { page } = view;
    const start = page.getByRole("button", { name: "Iniciar descarga" });
    await start.waitFor({ timeout: 30_000 });
    await start.click();
    const rows = page.locator(".firstrun-row");
    await poll(async () => ((await rows.count()) >= 4 ? true : undefined), "four rows", 30_000);
    await shot(page, "road-1-firstrun.png");
    const finished = await program.until(() => program.events("fetch://finished")[1], "the page's download", 60_000);
    assert.equal(finished.ok, true, JSON.stringify(finished));
    standin.send("sites slow 0");
  });

  test("the map shows the drawn basemap and the points", async () => {
    const { page } = view;
    const overlay = page.locator("img.leaflet-image-layer");
    await poll(async () => {
      if ((await overlay.count()) === 0) return undefined;
      return (await overlay.first().evaluate((img) => img.complete && img.naturalWidth > 0)) ? true : undefined;
    }, "the basemap image on the map", 30_000);
    // The point layers draw on a canvas in the overlay pane.
    await poll(async () => {
      const n = await page.evaluate(() => document.querySelectorAll(".leaflet-overlay-pane canvas").length);
      return n > 0 ? n : undefined;
    }, "the point layers on the map", 30_000);
    await shot(page, "road-2-map.png");
  });

  test("replayed positions move the marker and draw the trail", async () => {
    const { page } = view;
    const a = await poll(() => arrowAt(page), "the player's arrow", 30_000);
    await poll(async () => {
      const b = await arrowAt(page);
      return b && (b.x !== a.x || b.y !== a.y) ? b : undefined;
    }, "the arrow to move", 20_000);
    const trail = await program.until(
      () => program.events("trail://changed").find((t) => JSON.stringify(t).match(/"segmentsPx":\[\[/)),
      "a trail with a segment",
      20_000,
    );
    assert.ok(trail);
    await shot(page, "road-3-walk.png");
  });

  test("a right-click beside the player adds a waypoint", async () => {
    const { page } = view;
    const at = await poll(() => arrowAt(page), "the player's arrow");
    await page.mouse.click(at.screenX - 80, at.screenY + 50, { button: "right" });
    const dialog = page.getByRole("dialog", { name: "Nuevo punto" });
    await dialog.waitFor({ state: "visible", timeout: 5_000 });
    await dialog.locator("input").fill("Campamento");
    await dialog.locator("input").press("Enter");
    await page.locator('[data-testid="waypoint-item"]', { hasText: "Campamento" }).waitFor({ state: "visible", timeout: 10_000 });
    await shot(page, "road-4-waypoint.png");
  });

  test("joining the scripted player's room shows that player and its mark", async () => {
    const { page } = view;
    const rooms = () => program.events("maproom://state");
    await program.until(() => rooms().find((s) => s.connected === true), "a connected room state", 30_000);
    const input = page.locator(".room-panel input.code");
    await input.waitFor({ state: "visible", timeout: 20_000 });
    await input.fill(standin.room);
    await input.press("Enter");
    const joined = await program.until(
      () => rooms().find((s) => s.room === standin.room && Array.isArray(s.marks) && s.marks.some((m) => m.label === "Nido")),
      "the joined room with the scripted player's mark",
    );
    assert.ok(joined.playerId);
    await page.locator(".room-player-tip").first().waitFor({ state: "visible", timeout: 20_000 });
    // The scripted player walks: its dot moves between two looks.
    const tipAt = () => page.locator(".room-player-tip").first().boundingBox();
    const first = await tipAt();
    await poll(async () => {
      const b = await tipAt();
      return b && (b.x !== first.x || b.y !== first.y) ? true : undefined;
    }, "the scripted player to walk", 10_000);
    await shot(page, "road-5-room.png");
  });

  async function openTab(label) {
    const tab = view.page.locator(".tab-bar .tab-link", { hasText: label });
    await tab.first().waitFor({ state: "visible", timeout: 20_000 });
    await tab.first().click();
  }

  test("the live-character tab shows the creature", async () => {
    const { page } = view;
    await openTab("Dino");
    const name = page.getByTestId("dino-name");
    await name.waitFor({ state: "visible", timeout: 20_000 });
    assert.equal(await name.textContent(), "Tyrannosaurus");
    await shot(page, "road-6-dino.png");
  });

  test("the vault tab shows the slots", async () => {
    const { page } = view;
    await openTab("DinoStorage");
    await page.getByTestId("vault-tab").locator('.card[data-slot="1"]').waitFor({ state: "visible", timeout: 20_000 });
    await shot(page, "road-7-vault.png");
  });

  test("the minimap page shows the character and quest panels", async () => {
    assert.deepEqual(view.errors, []);
    await program.value("main", "vornpilot_set_token", { token: standin.token });
    const settings = await program.value("main", "get_settings");
    const side = Number(settings?.minimap?.size_px) > 0 ? Number(settings.minimap.size_px) : 260;
    const mini = await world.open("minimap.html", { width: side, height: side + 260 });
    // The character with its prime quests reaches the pages as a character update.
    const update = await program.until(
      () => program.events("dino://update").find((u) => u?.player?.primeQuests?.length > 0),
      "a character update with quests",
      30_000,
    );
    assert.ok(update.player.primeQuests.every((q) => typeof q.text === "string" && q.text !== ""), JSON.stringify(update.player));
    await mini.page.waitForTimeout(1500);
    await shot(mini.page, "road-8-minimap.png");
    assert.deepEqual(mini.errors, []);
    await mini.context.close();
  });
});
