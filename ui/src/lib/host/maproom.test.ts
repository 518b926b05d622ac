import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../test/fake_bridge";
import { heldAnswer } from "../../test/held_answer";
import { followMaproomState, type MaproomState } from "./maproom";

const flush = () => new Promise((r) => setTimeout(r, 0));
const state = (room: string | null): MaproomState => ({ connected: room !== null, room });

const heldSnapshot = () => heldAnswer<MaproomState>();

describe("followMaproomState", () => {
  it("hands on the snapshot first, then every event", async () => {
    const bridge = installFakeBridge({ maproom_state: () => state("AB12CD") });
    const seen: MaproomState[] = [];
    await followMaproomState((s) => seen.push(s));
    await flush();
    bridge.fire("maproom://state", state("ZZ99ZZ"));
    expect(seen).toEqual([state("AB12CD"), state("ZZ99ZZ")]);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["maproom_state"]);
  });

  it("drops a snapshot that answers after an event, which is newer", async () => {
    const held = heldSnapshot();
    const bridge = installFakeBridge({ maproom_state: () => held.answer });
    const seen: MaproomState[] = [];
    await followMaproomState((s) => seen.push(s));
    bridge.fire("maproom://state", state("NEW111"));
    held.release(state(null));
    await flush();
    expect(seen).toEqual([state("NEW111")]);
  });

  it("hands on nothing once removed, and reports a failed snapshot", async () => {
    const held = heldSnapshot();
    const bridge = installFakeBridge({ maproom_state: () => held.answer });
    const seen: MaproomState[] = [];
    const errors: unknown[] = [];
    const stop = await followMaproomState((s) => seen.push(s), (e) => errors.push(e));
    stop();
    bridge.fire("maproom://state", state("AB12CD"));
    held.release(state("AB12CD"));
    await flush();
    expect(seen).toEqual([]);
    expect(bridge.listenerCount("maproom://state")).toBe(0);

    installFakeBridge({ maproom_state: () => Promise.reject("unavailable") });
    await followMaproomState((s) => seen.push(s), (e) => errors.push(e));
    await flush();
    expect(errors).toEqual(["unavailable"]);
  });

  it("puts a state together from the marks it appended to the one before", async () => {
    const first = { connected: true, room: "AB12CD", marks: [{ id: "m1" }], lines: [{ id: "l1" }] };
    const bridge = installFakeBridge({ maproom_state: () => new Promise(() => {}) });
    const seen: MaproomState[] = [];
    const stop = await followMaproomState((s) => seen.push(s));
    bridge.deliver("maproom://state", { event: "maproom://state", seq: 1, payload: first });
    bridge.deliver("maproom://state", { event: "maproom://state", seq: 2, base: 1, appends: [{ path: ["marks"], items: [{ id: "m2" }] }] });
    expect(seen.at(-1)).toEqual({ ...first, marks: [{ id: "m1" }, { id: "m2" }] });
    expect(seen.at(-1)!.lines).toBe(first.lines);
    // Appends to a state this page does not hold: nothing handed on, the whole state asked for.
    bridge.deliver("maproom://state", { event: "maproom://state", seq: 4, base: 3, appends: [] });
    expect(seen).toHaveLength(2);
    expect(bridge.resyncs).toEqual(["maproom://state"]);
    stop();
  });

  it("reads the state again when the bridge's dropped connection is back", async () => {
    let answer = state("AB12CD");
    const bridge = installFakeBridge({ maproom_state: () => answer });
    const seen: MaproomState[] = [];
    const stop = await followMaproomState((s) => seen.push(s));
    await flush();
    // The events of the outage were missed; the snapshot after the reconnect has them.
    answer = state("ZZ99ZZ");
    bridge.reconnect();
    await flush();
    expect(seen).toEqual([state("AB12CD"), state("ZZ99ZZ")]);

    // An event that comes before the new snapshot answers is newer than it.
    const held = heldSnapshot();
    bridge.handlers.set("maproom_state", () => held.answer);
    bridge.reconnect();
    bridge.fire("maproom://state", state("NEW111"));
    held.release(state(null));
    await flush();
    expect(seen.at(-1)).toEqual(state("NEW111"));

    stop();
    bridge.reconnect();
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "maproom_state").length).toBe(3);
  });
});
