import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick, type Component } from "svelte";
import AppShell from "./AppShell.svelte";
import StubScreen from "../test/StubScreen.svelte";
import { stubLog } from "../test/stub_log";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { GATE_SCREENS, hotkeyFailureList, TABS, tabFromHash, type GateId, type TabEntry } from "./tabs";
import { applySettingsLanguage, t } from "../lib/i18n";

const flush = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

// A stub screen under a fixed name, as the shell would be given it.
function named(name: string): Component<any> {
  return ((anchor: any, props: any) =>
    (StubScreen as any)(
      anchor,
      new Proxy(props, { get: (target, key) => (key === "name" ? name : Reflect.get(target, key)) }),
    )) as any;
}

const lazy = (name: string) => () => Promise.resolve({ default: named(name) });

// The registry's tabs with stub screens, and stub screens for the closed gates.
const tabs: TabEntry[] = TABS.map((t) => ({ ...t, screen: lazy(t.id) }));
const gateScreens: Record<GateId, TabEntry["screen"]> = { "map-data": lazy("firstrun"), "signed-in": lazy("notice") };
const content = { tabs, gateScreens };

const signedIn = { loggedIn: true, guildMember: true, onKestrovaServer: true, user: { id: "1", displayName: "Ana", steamVerified: true }, error: null };
const signedOut = { loggedIn: false, guildMember: false, onKestrovaServer: false, user: null, error: null };

let bridge: FakeBridge;
let status = { basemapMinimap: true, basemapFullmap: true, pois: true };

beforeEach(() => {
  stubLog.length = 0;
  status = { basemapMinimap: true, basemapFullmap: true, pois: true };
  applySettingsLanguage({});
  bridge = installFakeBridge({
    kestrova_auth_state: () => signedIn,
    data_status: () => status,
    track_feature: () => null,
    kestrova_logout: () => null,
  });
});

async function go(hash: string) {
  window.location.hash = hash;
  window.dispatchEvent(new HashChangeEvent("hashchange"));
  await flush();
}

const tracked = () => bridge.calls.filter((c) => c.cmd === "track_feature").map((c) => c.args.name);

describe("AppShell", () => {
  it("starts on the map, asks the account state without forcing, and counts only tab changes", async () => {
    render(AppShell, content);
    await flush();
    expect(screen.getByTestId("stub-map").dataset.visible).toBe("true");
    // The shell's own read (the sign-in gate forces one of its own).
    expect(bridge.calls.filter((c) => c.cmd === "kestrova_auth_state").map((c) => c.args)).toContainEqual({ forceRefresh: false });
    expect(tracked()).toEqual([]);
    await go("#settings");
    expect(screen.getByTestId("stub-settings")).toBeTruthy();
    // The map stays mounted, hidden, and is told it is not visible.
    expect(screen.getByTestId("stub-map").dataset.visible).toBe("false");
    expect((screen.getByTestId("stub-map").closest("section") as HTMLElement).hidden).toBe(true);
    await go("#biblioteca");
    await go("#dino");
    await go("#nonsense");
    expect(tracked()).toEqual(["settings_open", "guide_open", "dino_tab_open", "fullmap_open"]);
    expect(stubLog.filter((l) => l.includes("map"))).toEqual(["mount map"]);
  });

  it("opens on the tab the address names", async () => {
    window.location.hash = "#settings";
    render(AppShell, content);
    await flush();
    expect(screen.getByTestId("stub-settings")).toBeTruthy();
    expect(tracked()).toEqual([]);
  });

  it("keeps the vault and skins tabs once opened and drops the live and library tabs", async () => {
    render(AppShell, content);
    await flush();
    await go("#dinostorage");
    await go("#skins");
    await go("#dino");
    await go("#biblioteca");
    await go("#map");
    expect(stubLog).toEqual([
      "mount map",
      "mount dinostorage",
      "mount skins",
      "mount dino",
      "destroy dino",
      "mount biblioteca",
      "destroy biblioteca",
    ]);
  });

  it("shows the server notice in the platform tabs while signed out, following auth://changed", async () => {
    // The gate's forced read lets the user in; the shell's own state still says signed out.
    bridge.handlers.set("kestrova_auth_state", (a) => (a.forceRefresh ? signedIn : signedOut));
    render(AppShell, content);
    await flush();
    await go("#dino");
    expect(screen.queryByTestId("stub-dino")).toBeNull();
    expect(JSON.parse(screen.getByTestId("stub-notice").dataset.auth ?? "null")).toEqual(signedOut);
    bridge.fire("auth://changed", signedIn);
    await flush();
    expect(screen.getByTestId("stub-dino")).toBeTruthy();
    await fireEvent.click(screen.getByText("Cerrar sesión"));
    expect(bridge.calls.some((c) => c.cmd === "kestrova_logout")).toBe(true);
  });

  it("shows the first-run download until both basemaps exist, rechecking on fetch://finished", async () => {
    status = { basemapMinimap: true, basemapFullmap: false, pois: false };
    render(AppShell, content);
    await flush();
    expect(screen.getByTestId("stub-firstrun")).toBeTruthy();
    expect(screen.queryByTestId("stub-map")).toBeNull();
    status = { basemapMinimap: true, basemapFullmap: true, pois: true };
    bridge.fire("fetch://finished", { ok: true, basemapOk: true, poisOk: true });
    await flush();
    expect(screen.getByTestId("stub-map")).toBeTruthy();
    expect(bridge.calls.filter((c) => c.cmd === "data_status")).toHaveLength(2);
  });

  it("shows failed hotkeys in a closable banner", async () => {
    render(AppShell, content);
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
    bridge.fire("hotkey://failed", [
      { action: "zoom_in", spec: "Ctrl+Plus" },
      { action: "toggle_minimap", spec: "Ctrl+Shift+M" },
    ]);
    await flush();
    expect(screen.getByRole("alert").textContent).toContain(
      `${t("warn.hotkey_failed")} Ctrl+Plus (Acercar vista), Ctrl+Shift+M (Mostrar/ocultar minimapa)`,
    );
    await fireEvent.click(screen.getByLabelText("Cerrar"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("removes its listeners when it goes away", async () => {
    const view = render(AppShell, content);
    await flush();
    expect(bridge.listenerCount("hotkey://failed")).toBe(1);
    view.unmount();
    await flush();
    for (const e of ["hotkey://failed", "auth://changed", "fetch://finished"]) expect(bridge.listenerCount(e)).toBe(0);
  });

  it("shows empty bodies for tabs whose screens are not given", async () => {
    render(AppShell, { tabs: TABS.map((t) => ({ ...t, screen: null })), gateScreens: GATE_SCREENS });
    await flush();
    await go("#settings");
    expect(document.querySelector('[data-tab="settings"]')?.textContent?.trim()).toBe("");
    expect(document.querySelector("footer")?.textContent).toContain("v0.2.40");
  });
});

describe("tab registry", () => {
  it("names each tab once, with a label in both languages", () => {
    expect(new Set(TABS.map((t) => t.id)).size).toBe(TABS.length);
    for (const tab of TABS) {
      applySettingsLanguage({});
      expect(t(tab.label), tab.id).not.toBe(tab.label);
      applySettingsLanguage({ language: "en" });
      expect(t(tab.label), tab.id).not.toBe(tab.label);
    }
    applySettingsLanguage({});
  });

  it("loads a screen only when its tab is first shown", async () => {
    window.location.hash = "";
    const loads: string[] = [];
    const counted = TABS.map((tab) => ({
      ...tab,
      screen: () => (loads.push(tab.id), Promise.resolve({ default: named(tab.id) })),
    }));
    render(AppShell, { tabs: counted, gateScreens });
    await flush();
    expect(loads).toEqual(["map"]);
    await go("#settings");
    expect(loads).toEqual(["map", "settings"]);
    expect(screen.getByTestId("stub-settings")).toBeTruthy();
  });
});

describe("tab helpers", () => {
  it.each([
    ["", "map"],
    ["#", "map"],
    ["#map", "map"],
    ["#skins", "skins"],
    ["#Settings", "map"],
    ["#settings?x", "map"],
  ])("%j is %s", (hash, tab) => expect(tabFromHash(hash)).toBe(tab));

  it("names unknown actions by their key", () => {
    expect(hotkeyFailureList([{ action: "nope", spec: "F9" }], (k) => k)).toBe("F9 (hotkey.nope)");
  });
});
