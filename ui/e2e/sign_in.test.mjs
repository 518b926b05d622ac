// The sign-in screen in headless Chromium against the real program and the fake platform: its
// layout (a full-window column centred both ways, with a screenshot), a non-member's sign-in
// bringing the guild line, and a session the platform ends bringing the screen back.

import assert from "node:assert/strict";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { poll, screenshotDir, signIn, startWorld, unboundHotkeys } from "./harness.mjs";

const WINDOW = { width: 1200, height: 800 };
const GUILD_LINE = "Debes unirte al Discord de Vaelmor Corvan para continuar.";

describe("sign-in screen", () => {
  let world;
  let program;
  let view;
  let platform;

  before(async () => {
    world = await startWorld({
      settings: { hotkeys: unboundHotkeys() },
      fake: "platform",
      signIn: false,
      page: { viewport: WINDOW },
    });
    ({ program, view, platform } = world);
  });

  after(async () => {
    await world?.stop();
  });

  test("the signed-out screen is a column centred both ways, with its spacing, and a screenshot", async () => {
    const { page } = view;
    const button = page.getByRole("button", { name: "Entrar con Discord" });
    await button.waitFor({ timeout: 30_000 });
    const box = await page.evaluate(() => {
      const title = document.querySelector("h1");
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Entrar con Discord"));
      const column = title.parentElement;
      const rect = (e) => e.getBoundingClientRect();
      const cs = getComputedStyle(button);
      return {
        title: rect(title),
        button: rect(button),
        column: rect(column),
        columnPadding: getComputedStyle(column).paddingTop,
        buttonPadding: [cs.paddingTop, cs.paddingLeft],
        gap: rect(button).top - rect(title).bottom,
      };
    });
    const centre = (r) => r.left + r.width / 2;
    assert.ok(Math.abs(centre(box.title) - WINDOW.width / 2) < 2, `title centred across: ${JSON.stringify(box.title)}`);
    assert.ok(Math.abs(centre(box.button) - WINDOW.width / 2) < 2, `button centred across: ${JSON.stringify(box.button)}`);
    assert.equal(Math.round(box.column.height), WINDOW.height);
    const middle = (box.title.top + box.button.bottom) / 2;
    assert.ok(Math.abs(middle - WINDOW.height / 2) < 80, `the column centred down: ${middle}`);
    assert.ok(box.title.top > 100, `the title stands away from the top edge: ${box.title.top}`);
    assert.equal(box.columnPadding, "32px");
    assert.deepEqual(box.buttonPadding, ["8px", "16px"]);
    assert.ok(box.gap >= 16, `spacing between the lines: ${box.gap}`);
    const file = path.join(screenshotDir(), "sign-in.png");
    fs.mkdirSync(path.dirname(file), { recursive: true });
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10_000, "the screenshot has content");
  });

  test("a non-member's sign-in shows the guild line within a second", async () => {
    const { page } = view;
    const started = Date.now();
    await signIn(program, "outsider");
    await page.getByText(GUILD_LINE).waitFor({ timeout: 5_000 });
    const took = Date.now() - started;
    console.log(`from the non-member's sign-in link to the guild line: ${took} ms`);
    assert.ok(took < 1000, `the guild line took ${took} ms`);
    assert.equal(await page.getByRole("button", { name: "Entrar con Discord" }).count(), 1);
  });

  test("a session the platform ends brings the sign-in screen back with session-expired", async () => {
    const { page } = view;
    await signIn(program, "abc");
    // The account state the host answers now (a late word about the earlier non-member's
    // refusal may still be on its way to the page when this sign-in's own arrives).
    const state = await poll(async () => {
      const s = await program.value("main", "kestrova_auth_state", { forceRefresh: false });
      return s?.guildMember ? s : undefined;
    }, "the member's account", 10_000);
    assert.equal(state.guildMember, true, JSON.stringify(state));
    await poll(async () => ((await page.locator(".tab-bar").count()) > 0 ? true : undefined), "the main window's content");
    // The platform forgets the session: its next account answer is a 401.
    const seen = program.events("auth://changed").length;
    const status = await new Promise((resolve, reject) => {
      const req = https.request(
        `${platform.baseUrl}/auth/desktop/logout`,
        { method: "POST", headers: { Authorization: "Bearer fixture-token-abc" }, ca: fs.readFileSync(platform.caFile) },
        (res) => {
          res.resume();
          resolve(res.statusCode);
        },
      );
      req.on("error", reject);
      req.end();
    });
    assert.equal(status, 204, "the platform ended the session");
    const expired = await program.until(
      () => program.events("auth://changed").slice(seen).find((s) => s.error === "session-expired"),
      "an auth://changed with session-expired",
      90_000,
    );
    assert.equal(expired.loggedIn, false);
    await page.getByRole("button", { name: "Entrar con Discord" }).waitFor({ timeout: 5_000 });
  });
});
