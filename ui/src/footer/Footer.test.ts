import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import Footer from "./Footer.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import { DEVELOPER_NAME, DEVELOPER_SITE_URL } from "./footer";
import { MAKER_SITE_DOMAIN, MAKER_SITE_URL } from "../lib/platform";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge({ "plugin:opener|open_url": () => null });
});

describe("Footer", () => {
  it.each([
    { lang: "es", left: "v0.2.40 · Si la app falla, pulsa F5 o Ctrl+Shift+F5 para recargar", by: `Por ${DEVELOPER_NAME}` },
    { lang: "en", left: "v0.2.40 · If the app breaks, press F5 or Ctrl+Shift+F5 to reload", by: `By ${DEVELOPER_NAME}` },
  ])("shows the build tag, the hint and the developer in $lang", ({ lang, left, by }) => {
    applySettingsLanguage({ language: lang });
    render(Footer);
    expect(document.querySelector(".footer-left")?.textContent).toBe(left);
    expect(screen.getByRole("button", { name: by })).toBeTruthy();
    expect(screen.getByRole("button", { name: MAKER_SITE_DOMAIN })).toBeTruthy();
  });

  it("opens the developer's and the maker's sites in the browser", async () => {
    applySettingsLanguage({});
    render(Footer);
    await fireEvent.click(screen.getByRole("button", { name: `Por ${DEVELOPER_NAME}` }));
    await fireEvent.click(screen.getByRole("button", { name: MAKER_SITE_DOMAIN }));
    expect(bridge.calls).toEqual([
      { cmd: "plugin:opener|open_url", args: { url: DEVELOPER_SITE_URL } },
      { cmd: "plugin:opener|open_url", args: { url: MAKER_SITE_URL } },
    ]);
  });
});
