// The platform tabs of the main window in headless Chromium against the real program and the
// fake platform: the vault with its slots, cemetery and history; the library with its
// catalogue, a sortable ranking table and a page whose active content never runs; the skin
// editor. Screenshots of each.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { poll, screenshotDir, startWorld, unboundHotkeys } from "./harness.mjs";

const WINDOW = { width: 1200, height: 900 };

async function shoot(page, name) {
  fs.mkdirSync(screenshotDir(), { recursive: true });
  const file = path.join(screenshotDir(), name);
  await page.screenshot({ path: file, fullPage: false });
  assert.ok(fs.statSync(file).size > 10_000, `${name} has content`);
}

const text = async (locator) => ((await locator.textContent()) ?? "").replace(/\s+/g, " ").trim();

describe("platform tabs", () => {
  let world;
  let program;
  let view;

  before(async () => {
    world = await startWorld({
      // No bindings: without a display the host would report every default one as failed.
      settings: { hotkeys: unboundHotkeys() },
      basemap: true,
      fake: "platform",
      page: { viewport: WINDOW },
    });
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  async function openTab(label) {
    const tab = view.page.locator(".tab-bar .tab-link", { hasText: label });
    await tab.first().waitFor({ state: "visible", timeout: 20_000 });
    await tab.first().click();
  }

  test("the vault tab shows the slots, the cemetery and its history", async () => {
    const { page } = view;
    await openTab("DinoStorage");
    const vault = page.getByTestId("vault-tab");
    const first = vault.locator('.card[data-slot="1"]');
    await first.waitFor({ state: "visible", timeout: 20_000 });
    assert.match(await text(first), /^Carnotaurus · 82% #1 · ♀ · Prime · Roja/);
    assert.equal(await vault.locator(".card[data-slot]").count(), 6);
    assert.match(await text(vault.locator('.card[data-slot="2"]')), /Tyrannosaurus · 100% #2 · ♂ · protegido/);
    assert.match(await text(vault.locator('.card[data-slot="3"]')), /^Slot libre #3/);
    // The live species carries its class-name parts: no slot matches it whole.
    assert.equal(await first.getByRole("button", { name: "Intercambiar" }).isDisabled(), true);
    assert.match(await text(vault.locator("h3").first()), /Bóveda · 3\/6/);

    const grave = vault.locator('.card[data-grave="g-1"]');
    await grave.waitFor({ state: "visible" });
    assert.match(await text(grave), /Allosaurus 1\/3 Crecimiento 64%/);
    assert.match(await text(grave), /Motivo: Caída/);
    assert.match(await text(vault.locator('.card[data-grave="g-2"]')), /Ya usó sus 3 resurrecciones/);
    assert.match(await text(vault), /Tumbas 2\/5 · espera de 30 min · hasta 3 resurrecciones por dino/);

    await vault.getByRole("button", { name: "Ver historial" }).click();
    const history = vault.locator(".history li");
    await poll(async () => ((await history.count()) === 3 ? true : undefined), "the cemetery history");
    assert.match(await text(history.nth(0)), /^Muerte · Allosaurus/);
    assert.match(await text(history.nth(1)), /^Resurrección · Allosaurus/);
    assert.match(await text(history.nth(2)), /^Borrado · Dinosaurio.*· manual/);
    // The tab's refresh announced the fresh copy, and the cache that the platform state reads holds it.
    const announced = program.events("kestrova://storage");
    assert.ok(announced.length >= 1, "kestrova://storage was emitted");
    assert.equal(announced.at(-1).capacity, 6);
    assert.deepEqual((await program.value("main", "kestrova_dino_state")).storage, announced.at(-1));
    await shoot(page, "vault-tab.png");
  });

  test("the library sorts a ranking table and a page's script never runs", async () => {
    const { page } = view;
    await openTab("Biblioteca");
    const lib = page.getByTestId("library-tab");
    await lib.locator(".bib-card", { hasText: "Especies" }).click();
    await lib.locator(".bib-row", { hasText: "Ranking de mutaciones" }).click();
    const table = lib.locator("table.scroll-rank-table[data-rank='1']");
    await table.waitFor({ state: "visible", timeout: 20_000 });
    assert.equal(await lib.locator(".bib-table-filter").getAttribute("placeholder"), "Filtrar tabla…");
    assert.equal(await lib.locator(".bib-gallery figure").count(), 1, "the broken image went with its figure");
    const firstColumn = () => table.locator("tbody tr td:first-child").allTextContents();
    await table.locator("th", { hasText: "#" }).click();
    assert.deepEqual(await firstColumn(), ["1", "2,5", "4", "7", "9", "10"]);
    await table.locator("th", { hasText: "#" }).click();
    assert.deepEqual(await firstColumn(), ["10", "9", "7", "4", "2,5", "1"]);
    await table.locator("th", { hasText: "Tier" }).click();
    const tiers = await table.locator("tbody tr td:nth-child(2)").allTextContents();
    assert.deepEqual(tiers, ["S", "S", "A", "A", "B", "C"]);
    assert.equal(await table.locator("tr.is-tier-s").count(), 2);
    await lib.locator(".bib-table-filter").fill("regeneration");
    assert.equal(await table.locator("tbody tr:not([hidden])").count(), 2);
    await lib.locator(".bib-table-filter").fill("");
    assert.equal(await lib.locator(".bib-open").count(), 1);
    assert.match(await text(lib.locator(".bib-open")), /^Abrir en 127\.0\.0\.1:\d+$/);
    await shoot(page, "library-ranking.png");

    // Back to the category, into the hub, onto the entry whose page carries active content.
    await lib.locator(".bib-back").click();
    await lib.locator(".bib-row", { hasText: "Carnívoros" }).click();
    await lib.locator(".bib-row", { hasText: "Carnotaurus" }).click();
    await lib.locator("#ficha").waitFor({ state: "visible", timeout: 20_000 });
    assert.equal(await lib.locator(".bib-body script").count(), 0);
    assert.equal(await lib.locator(".bib-body [onerror]").count(), 0);
    assert.equal(await lib.locator("#bad-link").getAttribute("href"), null);
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__libraryScriptRan), undefined);
    // Its address leaves the platform's host: no "Abrir en".
    assert.equal(await lib.locator(".bib-open").count(), 0);
    // An inline script added to the page is refused by the page's policy.
    const inlineRan = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.body.append(s);
      await new Promise((r) => setTimeout(r, 100));
      return window.__inlineRan === true;
    });
    assert.equal(inlineRan, false);
    // Back from the entry returns to the hub's list.
    await lib.locator(".bib-back").click();
    await lib.locator(".bib-row", { hasText: "Troodon" }).waitFor({ state: "visible" });
    await shoot(page, "library-entry-list.png");
  });

  test("the skin editor tab opens with its heading and the full editor", async () => {
    const { page } = view;
    await openTab("Skins");
    const skins = page.getByTestId("skins-tab");
    await skins.locator("h2", { hasText: "Editor de skins" }).waitFor({ state: "visible", timeout: 20_000 });
    await poll(async () => ((await skins.getByText("Cargando datos de skins…").count()) === 0 ? true : undefined), "the skin state");
    // The platform's pass-through answers: the editor, never the retry screen.
    assert.equal(await skins.getByRole("button", { name: "Reintentar" }).count(), 0, await text(skins));
    await skins.getByTestId("skin-viewer").waitFor({ state: "attached", timeout: 20_000 });
    assert.equal(await skins.getByLabel("Cuerpo").count(), 1, "the body colour's input");
    // The fixture's class path previews the Carnotaurus.
    assert.equal(await skins.getByTestId("skin-viewer").getAttribute("data-species"), "Carnotaurus");
    assert.match(await text(skins), /Membresía Oro · Espera 1\.5 h entre cambios\./);
    await shoot(page, "skins-tab.png");
    assert.deepEqual(view.errors, []);
  });
});
