// The live-character tab against the real program: signed in to the fake platform as a
// player on the game server, the tab's first refresh fetches the live record, the host
// applies it, and the tab shows the creature from the panel update and the cached record.
// A screenshot of the filled tab.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { poll, screenshotDir, startWorld, unboundHotkeys } from "./harness.mjs";

const WINDOW = { width: 1000, height: 900 };

describe("live-character tab", () => {
  let world;
  let program;
  let view;

  before(async () => {
    world = await startWorld({
      // No hotkeys: their failure banner would stand over the tab.
      settings: { hotkeys: unboundHotkeys() },
      basemap: true,
      fake: "platform",
      signIn: "player",
      page: { path: "#dino", viewport: WINDOW },
    });
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the first open shows the creature the tab's own refresh fetched", async () => {
    const { page } = view;
    const tab = page.getByTestId("live-dino-tab");
    const name = await poll(async () => {
      const n = page.getByTestId("dino-name");
      return (await n.count()) > 0 ? n.textContent() : undefined;
    }, "the creature's name");
    assert.equal(name, "Tyrannosaurus");
    assert.equal(await page.getByTestId("dino-sex").textContent(), "♀ Hembra");
    assert.match(await page.getByTestId("bar-health").textContent(), /7200 \/ 9000/);
    assert.match(await page.getByTestId("bar-growth").textContent(), /57%/);
    assert.match(await page.getByTestId("bar-stamina").textContent(), /200 \/ 400/);
    assert.equal(await page.getByTestId("nutrition").textContent(), "🌾 42%🍖 72%🧈 19%");
    assert.equal(await page.getByTestId("position").textContent(), "Lat -120500 · Long 310250 · Alt 4200");
    assert.ok(await tab.getByText("Hemomania").isVisible());
    assert.ok(await tab.getByText("Prime", { exact: true }).isVisible());
    assert.equal(await tab.getByText("Sin dino activo").count(), 0);

    const state = await program.value("main", "kestrova_dino_state");
    assert.equal(state.live.dinosaur.species, "Tyrannosaurus");
  });

  test("a screenshot of the filled tab is written", async () => {
    const file = path.join(screenshotDir(), "live-dino-tab.png");
    await view.page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10_000, "the screenshot has content");
  });

  test("the page raised no uncaught error", () => {
    assert.deepEqual(view.errors, []);
  });
});
