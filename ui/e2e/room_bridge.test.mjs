// The page's bridge under the room's traffic, against the real program and the relaying room
// service: a connection the loopback server closes comes back by itself and the page shows
// the room as it became meanwhile; and a burst of 1,000 room messages leaves the page
// connected and showing the last of them.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { poll, startWorld } from "./harness.mjs";

const WINDOW = { width: 1200, height: 800 };
const BURST = 1000;
// The loopback server's bound on one message from a page; a longer one closes the connection.
const MAX_PAGE_MESSAGE = 16 * 1024 * 1024;
// The player the room service plays itself.
const OTHER_PLAYER = "Jugador 901";

// Runs in the page before its own scripts: while `window.__e2eHoldBridge` is set, a new
// connection of the bridge asks with a token the server refuses, as if the host could not be
// reached, so that the test decides when the page gets through again.
function holdableBridge() {
  const Real = window.WebSocket;
  window.__e2eHoldBridge = false;
  window.WebSocket = class extends Real {
    constructor(url, protocols) {
      super(window.__e2eHoldBridge ? String(url).replace(/token=[^&]*/, "token=held") : url, protocols);
    }
  };
}

describe("room state over the page's bridge", () => {
  let world;
  let program;
  let view;
  let room;

  before(async () => {
    world = await startWorld({ basemap: true, fake: "rooms" });
    ({ program } = world);
    view = await world.open("", WINDOW, holdableBridge);
  });

  after(async () => {
    await world?.stop();
  });

  const roomStates = () => program.events("maproom://state");
  // The page's bridge connections that the server let in, and the tries it refused.
  const live = () => view.sockets.filter((s) => !s.url.includes("token=held"));
  const refused = () => view.sockets.filter((s) => s.url.includes("token=held"));
  const summary = (players, marks) => `${players} jugadores · ${marks} marcas · 0 notas · 0 líneas`;
  const shown = (text, timeout = 20_000) => view.page.locator(".room-panel").getByText(text).first().waitFor({ state: "visible", timeout });

  test("a connection the server closed comes back and shows the room as it became", async () => {
    const { page } = view;
    const create = page.getByRole("button", { name: "Crear sala nueva" });
    await create.waitFor({ state: "visible", timeout: 30_000 });
    await program.until(() => roomStates().find((s) => s.connected === true), "a connected room state");
    await create.click();
    room = (await program.until(() => roomStates().find((s) => typeof s.room === "string" && s.room !== ""), "the created room")).room;
    await shown(summary(1, 0));
    // The page's own connection, made at load (listeners would open no other).
    assert.equal(live().length, 1);
    const first = live()[0];

    // A message over the server's bound: the server closes the connection.
    await page.evaluate((size) => {
      window.__e2eHoldBridge = true;
      void window.__VO_BRIDGE__.invoke("e2e_oversized", { pad: "x".repeat(size) }).catch(() => {});
    }, MAX_PAGE_MESSAGE + 1);
    await poll(() => (first.closed ? true : undefined), "the server to close the page's connection", 60_000);
    await poll(() => (refused().some((s) => s.closed) ? true : undefined), "a refused try to connect again");

    // Meanwhile another player joins the room and puts a mark.
    const seen = roomStates().length;
    world.rooms.send(`player join ${room}`);
    world.rooms.send("player mark Refugio");
    await program.until(
      () => roomStates().slice(seen).find((s) => s.players.length === 2 && s.marks.some((m) => m.label === "Refugio")),
      "the room with the other player and its mark",
    );
    assert.equal(await page.getByText(summary(1, 0)).count(), 1, "the page missed the change while cut off");

    const asked = view.frames.length;
    await page.evaluate(() => (window.__e2eHoldBridge = false));
    await shown(summary(2, 1));
    await shown(OTHER_PLAYER);
    assert.equal(live().length, 2, "one new connection");
    assert.equal(live()[1].closed, false);
    // The page asked for the room state again on the new connection.
    assert.ok(view.frames.slice(asked).some((f) => f.sent && f.data?.cmd === "maproom_state"), "maproom_state asked again");
    assert.deepEqual(view.errors, []);
  });

  test(`${BURST} room messages in a burst leave the page connected, showing the last`, async () => {
    const { page } = view;
    const connections = view.sockets.length;
    const seen = roomStates().length;
    const started = Date.now();
    world.rooms.send(`player burst ${BURST}`);
    const last = `Paso ${BURST}`;
    await program.until(
      () => roomStates().slice(seen).find((s) => s.players.some((p) => p.dinosaur === last)),
      "the room state of the burst's last message",
      60_000,
    );
    const hostMs = Date.now() - started;
    await shown(last, 60_000);
    const pageMs = Date.now() - started;
    const states = roomStates().length - seen;
    console.log(`${BURST} room messages in a burst: the host's room state with the last after ${hostMs} ms, the page showed it after ${pageMs} ms (the host sent ${states} room states)`);
    assert.equal(view.sockets.length, connections, "no new connection");
    assert.equal(view.sockets.at(-1).closed, false, "the page is still connected");
    assert.ok(!program.logLines.some((l) => l.includes("dropped a WebSocket client")), "the server dropped no page");
    // And the page's bridge still answers.
    const state = await page.evaluate(() => window.__VO_BRIDGE__.invoke("maproom_state", {}));
    assert.equal(state.players.find((p) => p.name === OTHER_PLAYER)?.dinosaur, last);
    assert.deepEqual(view.errors, []);
  });
});
