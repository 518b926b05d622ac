// The loopback bridge in headless Chromium against the real program: a page that stops
// reading while the host keeps sending is dropped by the loopback server, and its bridge
// connects again by itself, registers its listeners again and tells the page, which can call
// the host as before.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, makeFolders, Program, removeFolders } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("loopback bridge", () => {
  let folders;
  let browser;
  let program;
  let serving;

  before(async () => {
    folders = makeFolders();
    browser = await launchBrowser();
    program = new Program({ folders });
    serving = await program.serving();
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    removeFolders(folders);
  });

  test("a page dropped for not reading connects again, listens again and is told", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    let sockets = 0;
    page.on("websocket", (ws) => {
      if (ws.url().includes("/__vo/ws")) sockets += 1;
    });
    await page.goto(serving.url);
    await page.waitForFunction(() => !!window.__VO_BRIDGE__);
    await page.evaluate(async () => {
      window.__probes = [];
      window.__reconnects = 0;
      await window.__VO_BRIDGE__.listen("e2e://probe", (p) => window.__probes.push(typeof p === "string" ? p : "fill"));
      window.__VO_BRIDGE__.onReconnect(() => {
        window.__reconnects += 1;
      });
    });
    assert.equal(sockets, 1);

    // The page's thread is busy for a few seconds, so it reads nothing while the host sends
    // far more than the server keeps waiting for one client.
    void page
      .evaluate(
        () =>
          new Promise((resolve) =>
            setTimeout(() => {
              const until = Date.now() + 6000;
              while (Date.now() < until);
              resolve();
            }, 0),
          ),
      )
      .catch(() => {});
    await sleep(300);
    const fill = { fill: "x".repeat(1 << 20) };
    for (let i = 0; i < 48; i += 1) program.send({ window: "main", emit: "e2e://probe", payload: fill });
    await program.line(/dropped a WebSocket client that does not read/, "the server dropping the page", 60_000);

    await page.waitForFunction(() => window.__reconnects >= 1, null, { timeout: 60_000 });
    assert.equal(sockets, 2);
    // Its listener was registered again on the new connection, and the host answers it.
    const answer = await program.emitFrom("main", "e2e://probe", "after the drop");
    assert.equal(answer.ok, true, JSON.stringify(answer));
    await page.waitForFunction(() => window.__probes.includes("after the drop"), null, { timeout: 20_000 });
    const settings = await page.evaluate(() => window.__VO_BRIDGE__.invoke("get_settings", {}).then((s) => typeof s));
    assert.equal(settings, "object");
    await context.close();
  });
});
