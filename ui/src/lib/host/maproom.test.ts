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
