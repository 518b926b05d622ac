// The map-room panel against the real program and the relaying room service: the panel over
// the map creates a room, the mark tool puts a mark on the map, and the host's room state
// ("maproom://state") carries it back. Screenshots of the panel's three tabs.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { poll, screenshotDir, startWorld } from "./harness.mjs";

const WINDOW = { width: 1200, height: 800 };

describe("map room", () => {
  let world;
  let program;
  let view;

  before(async () => {
    world = await startWorld({ basemap: true, fake: "rooms", page: { viewport: WINDOW } });
    ({ program, view } = world);
  });

  after(async () => {
    await world?.stop();
  });

  const roomStates = () => program.events("maproom://state");
  let ownPlayerId;

  test("the panel creates a room over the relaying room service", async () => {
    const { page } = view;
    const create = page.getByRole("button", { name: "Crear sala nueva" });
    await create.waitFor({ state: "visible", timeout: 30_000 });
    // The room socket is up before a room is asked for.
    await program.until(() => roomStates().find((s) => s.connected === true), "a connected room state");
    await create.click();
    const created = await program.until(
      () => roomStates().find((s) => typeof s.room === "string" && /^[A-Z0-9]{6}$/.test(s.room)),
      "the created room in maproom://state",
    );
    assert.ok(typeof created.playerId === "string" && created.playerId.length > 0, JSON.stringify(created));
    ownPlayerId = created.playerId;
    await page.getByText(`Sala ${created.room}`).waitFor({ state: "visible", timeout: 10_000 });
    assert.equal(await page.locator(".room-code").textContent(), created.room);
  });

  test("the mark tool puts a mark that comes back in maproom://state", async () => {
    const { page } = view;
    await page.getByRole("button", { name: "📍 Marca" }).click();
    await page.getByText("Haz clic en el mapa para colocarla. Esc para salir.").waitFor({ state: "visible" });
    const map = page.locator(".leaflet-container").first();
    const box = await map.boundingBox();
    assert.ok(box, "the map has a box");
    await page.mouse.click(box.x + box.width * 0.6, box.y + box.height * 0.6);
    const prompt = page.locator(".np-ok");
    await prompt.waitFor({ state: "visible", timeout: 10_000 });
    await page.keyboard.type("Nido");
    await prompt.click();
    const withMark = await program.until(
      () => roomStates().find((s) => Array.isArray(s.marks) && s.marks.some((m) => m.label === "Nido")),
      "the mark in maproom://state",
    );
    const mark = withMark.marks.find((m) => m.label === "Nido");
    assert.equal(mark.playerId, ownPlayerId);
    assert.ok(Number.isFinite(mark.px) && Number.isFinite(mark.py), JSON.stringify(mark));
    await poll(
      async () => ((await page.getByText("1 jugadores · 1 marcas · 0 notas · 0 líneas").count()) > 0 ? true : undefined),
      "the room summary with the mark",
    );
    // The state only gained the mark: the page got it as that append to the state before.
    const states = view.frames.filter((f) => !f.sent && f.data?.event === "maproom://state");
    const grown = states.find((f) => f.data.appends?.some((a) => a.items.some((m) => m.label === "Nido")));
    assert.ok(grown, `the mark came as an append: ${JSON.stringify(states.map((f) => f.data.appends ?? "whole"))}`);
    assert.deepEqual(grown.data.appends.map((a) => a.path), [["marks"]]);
    assert.equal(grown.data.base, states[states.indexOf(grown) - 1]?.data.seq);
    await page.keyboard.press("Escape");
  });

  test("screenshots of the three tabs", async () => {
    const { page, errors } = view;
    const panel = page.locator(".room-panel");
    const dir = screenshotDir();
    await page.screenshot({ path: path.join(dir, "maproom-sala.png") });
    await page.getByRole("tab", { name: /Voz/ }).click();
    await page.getByText("Disponible. El micrófono se activará al entrar.").waitFor({ state: "visible", timeout: 20_000 });
    await page.screenshot({ path: path.join(dir, "maproom-voz.png") });
    await page.getByRole("tab", { name: "Perfiles" }).click();
    await page.getByText("No tienes perfiles guardados.").waitFor({ state: "visible", timeout: 20_000 });
    await page.screenshot({ path: path.join(dir, "maproom-perfiles.png") });
    assert.ok(await panel.isVisible());
    assert.deepEqual(errors, []);
  });
});
