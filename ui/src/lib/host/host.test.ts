import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fake_bridge";
import * as bridgeModule from "./bridge";
import { Disposer, errorText, invoke, listen, listenAppending, withAppends } from "./bridge";
import * as core from "./core";
import { callerLocation, installErrorReporting } from "./core";
import * as kestrova from "./kestrova";
import * as map from "./map";
import * as maproom from "./maproom";
import * as vornpilot from "./vornpilot";

const host = { ...bridgeModule, ...core, ...map, ...maproom, ...kestrova, ...vornpilot };

// The sources of the subsystem modules, for checks of their command names.
const sources = import.meta.glob<string>("./*.ts", { query: "?raw", import: "default", eager: true });
const commandNames = (text: string) => [...text.matchAll(/\binvoke(?:<[^(]*>)?\("([a-z_]+)"/g)].map((m) => m[1]!);

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("invoke", () => {
  it("resolves with the JSON result and passes the arguments unchanged", async () => {
    const bridge = installFakeBridge({ add_waypoint_at_pixel: (a) => ({ id: "w1", ...a }) });
    await expect(host.addWaypointAtPixel(120, 80.5, "Cueva")).resolves.toMatchObject({ id: "w1", px: 120, py: 80.5 });
    expect(bridge.calls).toEqual([{ cmd: "add_waypoint_at_pixel", args: { px: 120, py: 80.5, name: "Cueva" } }]);
  });

  it.each([
    ["a text", "INVALID_SHARE_FIELD", "INVALID_SHARE_FIELD"],
    ["an Error", new Error("not logged in"), "not logged in"],
    ["an object with a message", { message: "timeout" }, "timeout"],
  ])("rejects with the host's text when the host rejects with %s", async (_what, reason, text) => {
    installFakeBridge({ voice_set_share: () => Promise.reject(reason) });
    await expect(host.voiceSetShare("x", true)).rejects.toBe(text);
  });

  it("rejects an unknown command with the shell's text", async () => {
    installFakeBridge();
    await expect(invoke("Get_settings")).rejects.toBe("Command Get_settings not found");
  });

  it("rejects with a text when no bridge is installed", async () => {
    await expect(invoke("get_settings")).rejects.toBe("host bridge unavailable");
  });

  it("turns odd rejection values into text", () => {
    expect(errorText(42)).toBe("42");
    expect(errorText({ code: 1 })).toBe('{"code":1}');
  });
});

describe("command wrappers", () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["auth state default", () => host.kestrovaAuthState(), "kestrova_auth_state", { forceRefresh: false }],
    ["auth state forced", () => host.kestrovaAuthState(true), "kestrova_auth_state", { forceRefresh: true }],
    ["patch", () => host.patchSettings({ language: "en" }), "patch_settings", { patch: { language: "en" } }],
    ["crash without stack", () => host.submitCrash("m"), "submit_crash", { message: "m", stack: null }],
    ["colour cleared", () => host.setWaypointColor("w", null), "set_waypoint_color", { id: "w", color: null }],
    ["mark without label", () => host.maproomAddMarkPx(1, 2), "maproom_add_mark_px", { px: 1, py: 2, label: null }],
    ["line", () => host.maproomAddLinePx([{ px: 1, py: 2 }]), "maproom_add_line_px", { points: [{ px: 1, py: 2 }] }],
    ["profile", () => host.maproomSetProfileLoaded("p", true), "maproom_set_profile_loaded", { profileId: "p", loaded: true }],
    ["presence", () => host.voiceSetPresence(true), "voice_set_presence", { active: true, range: null }],
    ["grave", () => host.kestrovaGraveyardAction("revive", "g1"), "kestrova_graveyard_action", { action: "revive", graveId: "g1" }],
    ["storage", () => host.kestrovaStorageAction("park", "2"), "kestrova_storage_action", { action: "park", slot: "2", mode: null }],
    ["chat", () => host.kestrovaTolvChat("hola"), "kestrova_tolv_chat", { message: "hola", pageContext: null }],
    ["page", () => host.pergaminosPage("c", null, "e", "en"), "pergaminos_page", { cat: "c", section: null, entry: "e", locale: "en" }],
    ["api without body", () => host.friendsApi("GET", "/auth/voice"), "friends_api", { method: "GET", path: "/auth/voice" }],
    ["api with false body", () => host.friendsApi("POST", "/x", false), "friends_api", { method: "POST", path: "/x", body: false }],
    ["rename garage", () => host.vornpilotGarageRename("7", "Rex"), "vornpilot_garage_rename", { id: "7", name: "Rex" }],
    ["basemap", () => host.setBasemapSource("vornmaps_dark"), "set_basemap_source", { source: "vornmaps_dark" }],
    ["fetch", () => host.fetchData(true), "fetch_data", { force: true }],
  ];
  it.each(cases)("%s", async (_name, call, cmd, args) => {
    const bridge = installFakeBridge({ [cmd]: () => null });
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  // Which names they are is the host's name-parity test's to prove; here each is wrapped once.
  it("wraps each host command once", () => {
    const names = Object.entries(sources)
      .filter(([file]) => !file.endsWith(".test.ts"))
      .flatMap(([, text]) => commandNames(text));
    expect(names.length).toBeGreaterThan(0);
    expect(new Set(names).size).toBe(names.length);
  });

  it("turns basemap and overlay files into asset addresses", async () => {
    installFakeBridge({
      get_basemap_paths: () => ({ minimap: "/d/minimap.webp", fullmap: "/d/fullmap.webp", source: "quarlen", minimapDecodeWidth: null }),
      get_map_info: () => ({
        imageWidthPx: 10, imageHeightPx: 10, pxPerMX: 1, pxPerMY: 1, source: "quarlen",
        overlays: [{ key: "freshwater", path: "/d/fw.png", boundsPx: [0, 1, 2, 3] }],
      }),
    });
    const paths = await host.getBasemapPaths();
    expect(paths.minimap).toBe(`asset://localhost/${encodeURIComponent("/d/minimap.webp")}`);
    expect(paths.fullmap).toBe(`asset://localhost/${encodeURIComponent("/d/fullmap.webp")}`);
    const info = await host.getMapInfo();
    expect(info.overlays).toEqual([
      { key: "freshwater", url: `asset://localhost/${encodeURIComponent("/d/fw.png")}`, boundsPx: [0, 1, 2, 3] },
    ]);
  });

  it("asks the native yes/no question and answers true only for yes", async () => {
    let answer: unknown = "Yes";
    const bridge = installFakeBridge({ "plugin:dialog|message": () => answer });
    await expect(host.askYesNo("¿Seguro?", "Puntos")).resolves.toBe(true);
    expect(bridge.calls[0]).toEqual({
      cmd: "plugin:dialog|message",
      args: { message: "¿Seguro?", title: "Puntos", kind: "warning", buttons: "YesNo" },
    });
    answer = "No";
    await expect(host.askYesNo("¿Seguro?", "Puntos")).resolves.toBe(false);
  });

  it("opens addresses through the opener and rejects when it refuses", async () => {
    const bridge = installFakeBridge({
      "plugin:opener|open_url": (a) => (String(a.url).startsWith("https:") ? null : Promise.reject("not allowed")),
    });
    await host.openUrl("https://example.test/");
    expect(bridge.calls[0]).toEqual({ cmd: "plugin:opener|open_url", args: { url: "https://example.test/" } });
    await expect(host.openUrl("file:///etc/passwd")).rejects.toBe("not allowed");
  });
});

describe("events", () => {
  it("listen resolves with a removal function that stops delivery", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const off = await host.onPositionUpdate((p) => seen.push(p));
    bridge.fire("position://update", { px: 1 });
    off();
    off();
    bridge.fire("position://update", { px: 2 });
    expect(seen).toEqual([{ px: 1 }]);
    expect(bridge.listenerCount("position://update")).toBe(0);
  });

  it("emit carries the payload to the host", async () => {
    const bridge = installFakeBridge();
    await host.emitMinimapReady();
    await host.emit("x://y", { a: 1 });
    expect(bridge.emitted).toEqual([
      { event: "minimap://ready", payload: {} },
      { event: "x://y", payload: { a: 1 } },
    ]);
  });
});

describe("payloads sent as appends", () => {
  const base = () => ({
    segmentsCm: [[[100, 200], [300, 400]]],
    segmentsPx: [[[1, 2], [3, 4]]],
  });
  // Two nodes on the open segment and a segment opened after it, as the host finds them.
  const grown = [
    { path: ["segmentsCm", 0], items: [[500, 600]] },
    { path: ["segmentsCm"], items: [[[700, 800]]] },
    { path: ["segmentsPx", 0], items: [[5, 6]] },
    { path: ["segmentsPx"], items: [[[7, 8]]] },
  ];
  const whole = {
    segmentsCm: [[[100, 200], [300, 400], [500, 600]], [[700, 800]]],
    segmentsPx: [[[1, 2], [3, 4], [5, 6]], [[7, 8]]],
  };

  it("puts the payload together in new containers, leaving the one it came from as it was", () => {
    const b = base();
    const made = withAppends(b, grown) as typeof whole;
    expect(made).toEqual(whole);
    expect(b).toEqual(base());
    // What did not change is shared, what did is new.
    expect(made.segmentsPx[0]![0]).toBe(b.segmentsPx[0]![0]);
    expect(made.segmentsPx[0]).not.toBe(b.segmentsPx[0]);
    expect(withAppends([1, [2]], [{ path: [], items: [3] }, { path: [1], items: [4, 5] }])).toEqual([1, [2, 4, 5], 3]);
    expect(withAppends(b, [])).toEqual(b);
  });

  it.each([
    ["a key it lacks", [{ path: ["segments"], items: [1] }]],
    ["an index past the end", [{ path: ["segmentsPx", 1], items: [1] }]],
    ["an index that is not a whole number", [{ path: ["segmentsPx", 0.5], items: [1] }]],
    ["a key into an array", [{ path: ["segmentsPx", "0"], items: [1] }]],
    ["a prototype key", [{ path: ["__proto__"], items: [1] }]],
    ["an object at the end of the path", [{ path: [], items: [1] }]],
    ["a value at the end of the path", [{ path: ["segmentsPx", 0, 0, 0], items: [1] }]],
    ["items that are not a list", [{ path: ["segmentsPx", 0], items: 5 }]],
    ["appends that are not a list", { path: [], items: [] }],
  ])("gives nothing for appends that do not fit: %s", (_name, appends) => {
    const b = base();
    expect(withAppends(b, appends)).toBeUndefined();
    expect(b).toEqual(base());
  });

  it("hands every listener the whole payload, from a whole message and from appends to it", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const off = await host.onTrailChanged((t) => seen.push(t));
    const offOther = await listenAppending("trail://changed", (t) => other.push(t));
    bridge.deliver("trail://changed", { seq: 4, payload: base() });
    bridge.deliver("trail://changed", { seq: 9, base: 4, appends: grown });
    expect(seen).toEqual([base(), whole]);
    // One payload put together for both.
    expect(other[1]).toBe(seen[1]);
    bridge.deliver("trail://changed", { seq: 10, base: 9, appends: [{ path: ["segmentsPx", 1], items: [[9, 9]] }] });
    expect((seen[2] as typeof whole).segmentsPx[1]).toEqual([[7, 8], [9, 9]]);
    expect(seen[1]).toEqual(whole);
    expect(bridge.resyncs).toEqual([]);
    off();
    offOther();
  });

  it.each([
    ["appends to a payload the page does not hold", [{ seq: 4, payload: {} }], { seq: 6, base: 5, appends: [] }],
    ["appends before any payload", [], { seq: 6, base: 5, appends: [] }],
    ["appends after a payload without a number", [{ payload: {} }], { seq: 6, base: 5, appends: [] }],
    ["appends that do not fit", [{ seq: 5, payload: base() }], { seq: 6, base: 5, appends: [{ path: ["x"], items: [1] }] }],
  ])("hands out no payload and asks for the whole one: %s", async (_name, before, delta) => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const off = await host.onTrailChanged((t) => seen.push(t));
    for (const m of before) bridge.deliver("trail://changed", m);
    const count = seen.length;
    bridge.deliver("trail://changed", delta);
    bridge.deliver("trail://changed", { seq: 7, base: 6, appends: [] });
    expect(seen).toHaveLength(count);
    // Asked once; the whole payload, when it comes, is taken and grown again.
    expect(bridge.resyncs).toEqual(["trail://changed"]);
    bridge.deliver("trail://changed", { seq: 8, payload: base() });
    bridge.deliver("trail://changed", { seq: 9, base: 8, appends: grown });
    expect(seen.slice(count)).toEqual([base(), whole]);
    off();
  });

  it("forgets the payload once the event's last listener goes", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const first = await host.onTrailChanged(() => {});
    bridge.deliver("trail://changed", { seq: 4, payload: base() });
    first();
    const off = await host.onTrailChanged((t) => seen.push(t));
    bridge.deliver("trail://changed", { seq: 5, base: 4, appends: grown });
    expect(seen).toEqual([]);
    expect(bridge.resyncs).toEqual(["trail://changed"]);
    off();
  });
});

describe("Disposer", () => {
  it("calls each removal once, also promised ones", async () => {
    const a = vi.fn();
    const b = vi.fn();
    const d = new Disposer();
    d.add(a);
    d.add(Promise.resolve(b));
    await flush();
    d.dispose();
    d.dispose();
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(1);
  });

  it("calls a removal that arrives after dispose() at once, exactly once", async () => {
    const late = vi.fn();
    let resolve: (f: () => void) => void = () => {};
    const d = new Disposer();
    d.add(new Promise<() => void>((r) => (resolve = r)));
    d.dispose();
    expect(late).not.toHaveBeenCalled();
    resolve(late);
    await flush();
    expect(late).toHaveBeenCalledTimes(1);
    d.dispose();
    const sync = vi.fn();
    d.add(sync);
    expect(sync).toHaveBeenCalledTimes(1);
    d.dispose();
    await flush();
    expect(late).toHaveBeenCalledTimes(1);
    expect(sync).toHaveBeenCalledTimes(1);
  });

  it("keeps going past a failing removal and a failed registration", async () => {
    const after = vi.fn();
    const d = new Disposer();
    d.add(() => {
      throw new Error("boom");
    });
    d.add(Promise.reject(new Error("listen refused")));
    d.add(after);
    await flush();
    expect(() => d.dispose()).not.toThrow();
    expect(after).toHaveBeenCalledTimes(1);
  });

  it("removes a real listener that registers after the component went away", async () => {
    let release: () => void = () => {};
    const bridge = installFakeBridge();
    const slow = bridge.listen.bind(bridge);
    bridge.listen = (e, h) => new Promise((r) => (release = () => void slow(e, h).then(r)));
    const d = new Disposer();
    d.add(listen("fetch://finished", () => {}));
    d.dispose();
    release();
    await flush();
    await flush();
    expect(bridge.listenerCount("fetch://finished")).toBe(0);
  });
});

describe("error reporting", () => {
  it("logs and records uncaught errors with the page tag", async () => {
    const bridge = installFakeBridge({ "plugin:log|log": () => null, submit_crash: () => null });
    const stop = installErrorReporting("main");
    const error = new Error("kaput");
    error.stack = "Error: kaput\n    at f (app.js:3:9)";
    window.dispatchEvent(new ErrorEvent("error", { message: "kaput", filename: "app.js", lineno: 3, error }));
    window.dispatchEvent(new ErrorEvent("error", { message: "no stack", filename: "b.js", lineno: 7 }));
    await flush();
    stop();
    const logs = bridge.calls.filter((c) => c.cmd === "plugin:log|log").map((c) => c.args);
    expect(logs.map((l) => [l.level, l.message])).toEqual([
      [5, "[main] kaput @ app.js:3"],
      [5, "[main] no stack @ b.js:7"],
    ]);
    const crashes = bridge.calls.filter((c) => c.cmd === "submit_crash").map((c) => c.args);
    expect(crashes).toEqual([
      { message: "[main] kaput", stack: "Error: kaput\n    at f (app.js:3:9)" },
      { message: "[main] no stack", stack: "b.js:7" },
    ]);
  });

  it("logs and records unhandled rejections, ignoring failures of both calls", async () => {
    const bridge = installFakeBridge({
      "plugin:log|log": () => Promise.reject("log down"),
      submit_crash: () => Promise.reject("crash down"),
    });
    const stop = installErrorReporting("minimap");
    const ev = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(ev, "reason", { value: "timeout" });
    window.dispatchEvent(ev);
    await flush();
    stop();
    expect(bridge.calls.map((c) => [c.cmd, c.args.message])).toEqual([
      ["plugin:log|log", "[minimap] unhandled rejection: timeout"],
      ["submit_crash", "[minimap] unhandled rejection: timeout"],
    ]);
    expect(bridge.calls[1]?.args.stack).toBeNull();
  });

  it("finds the caller's location in both stack styles", () => {
    const chrome = "Error\n    at logError (http://h/assets/a.js:10:5)\n    at save (http://h/assets/b.js:20:7)";
    const webkit = "logError@vo://app/assets/a.js:10:5\nsave@vo://app/assets/b.js:20:7";
    expect(callerLocation(chrome, 1)).toEqual({ file: "http://h/assets/b.js", line: 20, column: 7 });
    expect(callerLocation(webkit, 1)).toEqual({ file: "vo://app/assets/b.js", line: 20, column: 7 });
    expect(callerLocation(undefined, 1)).toBeNull();
  });

  it("sends the caller's location with the log line", async () => {
    const bridge = installFakeBridge({ "plugin:log|log": () => null });
    await host.logError("hola");
    const args = bridge.calls[0]?.args ?? {};
    expect(args.message).toBe("hola");
    expect(String(args.file)).toContain("host.test.ts");
  });
});
