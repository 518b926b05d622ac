import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import LiveDinoTab from "./LiveDinoTab.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";

const flush = async () => {
  for (let i = 0; i < 6; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const account = { loggedIn: true, guildMember: true, onKestrovaServer: true, user: { id: "u", displayName: "R", steamVerified: true }, error: null };
const liveRecord = {
  online: true,
  inGame: true,
  hasLiveDino: true,
  lat: 1000.2,
  long: 2000.7,
  alt: null,
  source: "rcon",
  dinosaur: { species: "Tyrannosaurus", gender: "female", growth: 0.5, health: 0.4, mutations: ["Hemomania"], nutrients: { carbValue: 10, proteinValue: 20, lipidValue: 30 } },
};

let bridge: FakeBridge;
let cached: unknown;
let onRefresh: () => void;

beforeEach(() => {
  applySettingsLanguage({});
  cached = null;
  onRefresh = () => {};
  bridge = installFakeBridge({
    get_settings: () => ({ kestrova: {} }),
    kestrova_auth_state: () => account,
    kestrova_dino_state: () => ({ live: cached, storage: null, fetchedAtMs: 1 }),
    kestrova_refresh_live: () => {
      onRefresh();
      return cached;
    },
    patch_settings: (a) => ({ kestrova: (a.patch as { kestrova: object }).kestrova }),
  });
});

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

describe("LiveDinoTab", () => {
  it("shows no active dino before any live value", async () => {
    render(LiveDinoTab);
    await flush();
    expect(screen.getByText(/Sin dino activo/)).toBeTruthy();
  });

  // The first open with an empty cache: the tab's own fetch fills the cache and emits the
  // panel; both reach the view, so it does not stay on "Sin dino activo".
  it("listens before its first refresh and reads the cached record again after it", async () => {
    onRefresh = () => {
      expect(bridge.listenerCount("dino://update")).toBe(1);
      cached = liveRecord;
      bridge.fire("dino://update", {
        fetchedAtMs: 0,
        player: { dinoName: "Tyrannosaurus", growth: "50%", growthPct: 50, health: { raw: "40 / 100", current: 40, max: 100 } },
      });
    };
    render(LiveDinoTab);
    await flush();
    expect(calls("kestrova_dino_state").length).toBe(2);
    expect(screen.queryByText(/Sin dino activo/)).toBeNull();
    expect(screen.getByTestId("dino-name").textContent).toBe("Tyrannosaurus");
    expect(screen.getByTestId("bar-health").textContent).toContain("40 / 100");
    expect(screen.getByTestId("bar-growth").textContent).toContain("50%");
    expect(screen.getByTestId("position").textContent).toBe("Lat 1000 · Long 2001 ");
    expect(screen.getByTestId("nutrition").textContent).toContain("🍖 20%");
    expect(screen.getByText("Hemomania")).toBeTruthy();
    expect(screen.getByText(/Actualizado/)).toBeTruthy();
  });

  it("marks a female reported in lower case as female", async () => {
    cached = liveRecord;
    render(LiveDinoTab);
    await flush();
    expect(screen.getByTestId("dino-sex").textContent).toBe("♀ Hembra");
  });

  it("shows only the not-in-game notice when the player is off the game", async () => {
    cached = { ...liveRecord, inGame: false };
    render(LiveDinoTab);
    await flush();
    expect(screen.getByText("No estás conectado al servidor de juego.")).toBeTruthy();
    expect(screen.queryByTestId("dino-name")).toBeNull();
  });

  it("sends one patch of the changed key per control change", async () => {
    render(LiveDinoTab);
    await flush();
    expect(screen.getByText("3s")).toBeTruthy();
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, true, true]);
    await fireEvent.click(boxes[2]!);
    const slider = screen.getByRole("slider") as HTMLInputElement;
    await fireEvent.input(slider, { target: { value: "9" } });
    await fireEvent.input(slider, { target: { value: "12" } });
    await flush();
    expect(calls("patch_settings").map((c) => c.args.patch)).toEqual([
      { kestrova: { use_map_position: false } },
      { kestrova: { poll_interval_s: 9 } },
      { kestrova: { poll_interval_s: 12 } },
    ]);
  });

  it("shows a failing state read and lets the refresh button retry it", async () => {
    bridge.handlers.set("kestrova_dino_state", () => {
      throw "Error: boom";
    });
    render(LiveDinoTab);
    await flush();
    expect(screen.getByText("boom")).toBeTruthy();
    expect(calls("kestrova_refresh_live").length).toBe(0);
    cached = liveRecord;
    bridge.handlers.set("kestrova_dino_state", () => ({ live: cached, storage: null, fetchedAtMs: 1 }));
    await fireEvent.click(screen.getByText("Actualizar"));
    await flush();
    expect(screen.queryByText("boom")).toBeNull();
    expect(screen.getByTestId("dino-name").textContent).toBe("Tyrannosaurus");
  });

  it("releases its listeners when it goes away", async () => {
    const view = render(LiveDinoTab);
    await flush();
    expect(bridge.listenerCount("auth://changed")).toBe(1);
    view.unmount();
    await flush();
    expect(bridge.listenerCount("dino://update")).toBe(0);
    expect(bridge.listenerCount("auth://changed")).toBe(0);
  });
});
