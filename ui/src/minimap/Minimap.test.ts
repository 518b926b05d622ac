import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render } from "@testing-library/svelte";
import { tick } from "svelte";
import Minimap from "./Minimap.svelte";
import { RecordingContext } from "./recording_context";
import { resetReadyForTests } from "./page";
import type { ImageLoader } from "./images";
import { installFakeBridge, type FakeBridge, type Handler } from "../test/fake_bridge";

const flush = async () => {
  for (let i = 0; i < 6; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

let settings: Record<string, unknown>;
let bridge: FakeBridge;
let ctx: RecordingContext;
let loads: { url: string; width: number | null; released: boolean }[];

const loader: ImageLoader = async (url, width) => {
  const entry = { url, width, released: false };
  loads.push(entry);
  return { image: { url } as unknown as CanvasImageSource, width: width ?? 3900, height: 100, release: () => (entry.released = true) };
};

const position = { xCm: 0, yCm: 0, zCm: 0, px: 1000, py: 2000, headingDeg: 90, compassKey: "dir.E", inBounds: true };

function handlers(over: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    get_settings: () => settings,
    get_map_info: () => ({
      imageWidthPx: 7800, imageHeightPx: 7800, pxPerMX: 0.7, pxPerMY: 0.7, source: "quarlen",
      overlays: [{ key: "freshwater", path: "/data/fw.png", boundsPx: [10, 20, 110, 220] }],
    }),
    get_pois_render: () => [{ key: "water", kind: "point", items: [{ label: "", px: 1010, py: 2000, xCm: 100, yCm: 0 }] }],
    get_basemap_paths: () => ({ minimap: "/data/minimap.webp", fullmap: "/data/fullmap.webp", source: "quarlen", minimapDecodeWidth: null }),
    get_current_position: () => null,
    get_current_trail: () => ({ segmentsCm: [], segmentsPx: [] }),
    list_waypoints_px: () => [{ id: "w1", name: "💀 Nido", x: 500000, y: 0, z: 0, color: null, created: null, px: 1300, py: 2000 }],
    nearest_waypoint: () => ({ id: "w1", name: "💀 Nido", bearingDeg: 90, compassKey: "dir.E", distanceM: 5000 }),
    maproom_state: () => ({ players: [], playerId: null }),
    kestrova_auth_state: () => ({ loggedIn: true, guildMember: true, onKestrovaServer: false, user: null, error: null }),
    vornpilot_state: () => ({ loggedIn: false, authMode: "legacy", tokenPresent: false, lastUpdate: null }),
    toggle_map_view: () => null,
    toggle_minimap_expand: () => true,
    "plugin:log|log": () => null,
    ...over,
  };
}

beforeEach(() => {
  resetReadyForTests();
  settings = { language: "es", minimap: { size_px: 260 }, layers: {}, map: { basemap: "quarlen" } };
  ctx = new RecordingContext();
  loads = [];
  bridge = installFakeBridge(handlers());
});

async function start() {
  const view = render(Minimap, { loadImage: loader, context2d: () => ctx });
  await flush();
  return view;
}

const canvas = () => document.getElementById("minimap") as HTMLCanvasElement;
const toggle = () => document.getElementById("expand-toggle") as HTMLButtonElement;
const ready = () => bridge.emitted.filter((e) => e.event === "minimap://ready");
const count = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).length;
const logs = () => bridge.calls.filter((c) => c.cmd === "plugin:log|log").map((c) => c.args.message);

describe("the minimap page", () => {
  it("starts, announces itself once with an empty object and draws the hint without a position", async () => {
    await start();
    expect(ready()).toEqual([{ event: "minimap://ready", payload: {} }]);
    expect(bridge.calls.find((c) => c.cmd === "kestrova_auth_state")?.args).toEqual({ forceRefresh: false });
    expect(ctx.texts().map((t) => t.text).join(" ")).toContain(
      "En el juego pulsa Tab y haz clic en «Asset Location» para copiar coords.",
    );
    expect(canvas().width).toBe(260);
    expect(canvas().style.width).toBe("260px");
    expect(loads.map((l) => [l.url, l.width])).toEqual([
      ["asset://localhost/%2Fdata%2Fminimap.webp", null],
      ["asset://localhost/%2Fdata%2Ffw.png", 1250],
    ]);
    expect(toggle().hidden).toBe(false);
    expect(toggle().getAttribute("aria-label")).toBe("Abrir mapa grande");
  });

  it("still announces itself when every command fails", async () => {
    const failing: Record<string, Handler> = {};
    for (const name of Object.keys(handlers())) if (name !== "plugin:log|log") failing[name] = () => Promise.reject("down");
    bridge = installFakeBridge({ ...handlers(), ...failing });
    await start();
    expect(ready()).toHaveLength(1);
    expect(logs()).toEqual(["[minimap] maproom state failed: down"]);
    expect(ctx.discs()[0]).toMatchObject({ r: 115 });
  });

  it("logs a failed start and still announces itself", async () => {
    bridge.listen = async () => {
      throw new Error("no events");
    };
    await start();
    expect(ready()).toHaveLength(1);
    expect(logs()).toEqual(["[minimap] init failed: no events"]);
  });

  it("draws the player on a position, then asks for the nearest waypoint again", async () => {
    await start();
    const before = count("nearest_waypoint");
    ctx.reset();
    bridge.fire("position://update", position);
    await flush();
    expect(count("nearest_waypoint")).toBe(before + 1);
    expect(ctx.text("E 90°")).toBeTruthy();
    expect(ctx.text("💀 5.0 km")).toBeTruthy();
    // Drawn once for the position and once more with the refreshed nearest waypoint.
    expect(ctx.ops.filter((o) => o.op === "drawImage").map((o) => (o as { image: { url: string } }).image.url)).toEqual([
      "asset://localhost/%2Fdata%2Fminimap.webp",
      "asset://localhost/%2Fdata%2Ffw.png",
      "asset://localhost/%2Fdata%2Fminimap.webp",
      "asset://localhost/%2Fdata%2Ffw.png",
    ]);
  });

  it("reloads images and points when the basemap changes, and only redraws for a layer switch", async () => {
    await start();
    bridge.fire("position://update", position);
    await flush();
    const infos = count("get_map_info");
    ctx.reset();
    bridge.fire("settings://changed", { ...settings, layers: { freshwater: false } });
    await flush();
    expect(count("get_map_info")).toBe(infos);
    expect(ctx.ops.filter((o) => o.op === "drawImage")).toHaveLength(1);
    bridge.fire("settings://changed", { ...settings, map: { basemap: "vornmaps_dark" } });
    await flush();
    expect(count("get_map_info")).toBe(infos + 1);
    expect(loads).toHaveLength(4);
    expect(loads[0]!.released && loads[1]!.released).toBe(true);
  });

  it("keeps the character panel when an update has no player panel", async () => {
    await start();
    bridge.fire("auth://changed", { loggedIn: true, guildMember: true, onKestrovaServer: true, user: null, error: null });
    await flush();
    expect(canvas().height).toBe(260 + 92);
    bridge.fire("dino://update", { player: { health: { current: 10, max: 20 }, hunger: {}, thirst: {}, primeQuests: [] } });
    await flush();
    expect(ctx.text("10/20")).toBeTruthy();
    ctx.reset();
    bridge.fire("dino://update", { player: null });
    await flush();
    expect(ctx.text("10/20")).toBeTruthy();
    expect(toggle().style.bottom).toBe(`${92 + 8}px`);
  });

  it("takes the companion service's last update at start", async () => {
    settings = { ...settings, vornpilot: { enabled: true, show_quests_panel: true } };
    bridge.handlers.set("vornpilot_state", () => ({
      loggedIn: true, authMode: "token", tokenPresent: true,
      lastUpdate: { player: { health: { current: 1, max: 2 }, stamina: { current: 1, max: 1 }, primeQuests: [{ text: "Hunt", completed: false }] } },
    }));
    await start();
    expect(canvas().height).toBe(260 + 108 + 40);
    expect(ctx.text("Prime 0/1")).toBeTruthy();
  });

  it.each([
    { name: "on the map square", y: 200, calls: 1 },
    { name: "on the panels", y: 300, calls: 0 },
  ])("a canvas click $name", async ({ y, calls }) => {
    await start();
    await fireEvent.click(canvas(), { clientY: y });
    await flush();
    expect(count("toggle_minimap_expand")).toBe(calls);
  });

  it("opens the map view from the toggle without passing the click to the canvas", async () => {
    await start();
    await fireEvent.click(toggle(), { clientY: 100 });
    await flush();
    expect(count("toggle_map_view")).toBe(1);
    expect(count("toggle_minimap_expand")).toBe(0);
  });

  it("hides the toggle and ignores clicks when clicks pass through and cannot expand", async () => {
    settings = { ...settings, minimap: { click_to_expand: false, click_through: true } };
    await start();
    expect(toggle().hidden).toBe(true);
    await fireEvent.click(canvas(), { clientY: 10 });
    await flush();
    expect(count("toggle_minimap_expand")).toBe(0);
  });

  it("grows to the viewport when expanded and shows the collapse button", async () => {
    await start();
    bridge.fire("minimap://expanded", true);
    await flush();
    expect(toggle().classList.contains("expanded")).toBe(true);
    expect(toggle().getAttribute("aria-label")).toBe("Cerrar mapa grande");
    expect(canvas().width).toBe(Math.min(window.innerWidth, Math.max(120, window.innerHeight)));
    expect(ctx.discs().find((d) => d.r === 12 && d.fillStyle === "rgba(0,0,0,0.55)")).toBeTruthy();
  });

  it("speaks English when the settings say so", async () => {
    settings = { ...settings, language: "en" };
    await start();
    expect(ctx.texts().map((t) => t.text).join(" ")).toContain("In game press Tab");
    expect(toggle().title).toBe("Open full map");
  });

  it("draws the other players of the room", async () => {
    await start();
    bridge.fire("position://update", position);
    await flush();
    ctx.reset();
    bridge.fire("maproom://state", { players: [{ id: "me", px: 1000, py: 2000 }, { id: "x", px: 1050, py: 2000 }], playerId: "me" });
    await flush();
    expect(ctx.discs().filter((d) => d.r === 6).map((d) => d.fillStyle)).toEqual(["#c8e476"]);
  });

  it("draws the room's players as read again once the bridge's dropped connection is back", async () => {
    await start();
    bridge.fire("position://update", position);
    await flush();
    ctx.reset();
    // The room changed during the outage; its event was missed.
    bridge.handlers.set("maproom_state", () => ({ players: [{ id: "me", px: 1000, py: 2000 }, { id: "x", px: 1050, py: 2000 }], playerId: "me" }));
    bridge.reconnect();
    await flush();
    expect(ctx.discs().filter((d) => d.r === 6).map((d) => d.fillStyle)).toEqual(["#c8e476"]);
  });

  it("stops listening when it is unmounted", async () => {
    const view = await start();
    view.unmount();
    await flush();
    for (const ev of ["position://update", "settings://changed", "dino://update", "minimap://expanded", "fetch://finished"]) {
      expect(bridge.listenerCount(ev), ev).toBe(0);
    }
  });
});
