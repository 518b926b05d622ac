import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fake_bridge";
import { heldAnswer } from "../test/held_answer";
import type { MaproomState } from "./host/maproom";
import { RoomState } from "./room_state.svelte";

const flush = () => new Promise((r) => setTimeout(r, 0));
const state = (room: string | null): MaproomState => ({ connected: room !== null, room });

const held = () => heldAnswer<MaproomState>();

function fixture(read: () => unknown = () => state("AB12CD")) {
  const bridge = installFakeBridge({ maproom_state: read });
  const reads = () => bridge.calls.filter((c) => c.cmd === "maproom_state").length;
  const room = new RoomState();
  const seen: Record<string, (string | null)[]> = {};
  const follow = (name: string) => {
    seen[name] = [];
    return room.follow((s) => seen[name]!.push(s.room as string | null));
  };
  return { bridge, reads, room, seen, follow };
}

describe("the page's one room state", () => {
  it("reads once for every follower, hands each the held state and every change, and lets go with the last", async () => {
    const { bridge, reads, room, seen, follow } = fixture();
    const layer = follow("layer");
    const panel = follow("panel");
    await expect(layer.ready).resolves.toEqual(state("AB12CD"));
    await expect(panel.ready).resolves.toEqual(state("AB12CD"));
    const minimap = follow("minimap");
    await expect(minimap.ready).resolves.toEqual(state("AB12CD"));
    expect(reads()).toBe(1);
    expect(bridge.listenerCount("maproom://state")).toBe(1);

    bridge.fire("maproom://state", state("ZZ99ZZ"));
    expect(room.current).toEqual(state("ZZ99ZZ"));
    expect(seen).toEqual({ layer: ["AB12CD", "ZZ99ZZ"], panel: ["AB12CD", "ZZ99ZZ"], minimap: ["AB12CD", "ZZ99ZZ"] });

    layer.release();
    layer.release();
    panel.release();
    expect(bridge.listenerCount("maproom://state")).toBe(1);
    minimap.release();
    await flush();
    expect(bridge.listenerCount("maproom://state")).toBe(0);
    expect(room.current).toBeNull();
    bridge.fire("maproom://state", state("GONE00"));
    expect(seen.minimap).toEqual(["AB12CD", "ZZ99ZZ"]);

    const again = follow("again");
    await again.ready;
    expect(reads()).toBe(2);
    again.release();
  });

  it("shows a change announced while the first read is under way, not that older read", async () => {
    const first = held();
    const { bridge, room, seen, follow } = fixture(() => first.answer);
    const layer = follow("layer");
    const panel = follow("panel");
    await flush();
    bridge.fire("maproom://state", state("NEW111"));
    first.release(state(null));
    await expect(layer.ready).resolves.toEqual(state("NEW111"));
    await flush();
    expect(room.current).toEqual(state("NEW111"));
    expect(seen).toEqual({ layer: ["NEW111"], panel: ["NEW111"] });
    layer.release();
    panel.release();
  });

  it("reads again after every reconnect, dropping a read that a newer change overtook", async () => {
    let answer = state("AB12CD");
    const { bridge, reads, room, seen, follow } = fixture(() => answer);
    const layer = follow("layer");
    const minimap = follow("minimap");
    await layer.ready;
    // The changes of the outage were missed; the read after the reconnect has them.
    answer = state("ZZ99ZZ");
    bridge.reconnect();
    await flush();
    expect(reads()).toBe(2);
    expect(seen).toEqual({ layer: ["AB12CD", "ZZ99ZZ"], minimap: ["AB12CD", "ZZ99ZZ"] });

    const late = held();
    bridge.handlers.set("maproom_state", () => late.answer);
    bridge.reconnect();
    await flush();
    bridge.fire("maproom://state", state("NEW111"));
    late.release(state("OLD000"));
    await flush();
    expect(room.current).toEqual(state("NEW111"));
    expect(seen.layer).toEqual(["AB12CD", "ZZ99ZZ", "NEW111"]);

    layer.release();
    minimap.release();
    bridge.reconnect();
    await flush();
    expect(reads()).toBe(3);
  });

  it("refreshes for every follower unless a newer change came first", async () => {
    let answer = state("AB12CD");
    const { bridge, room, seen, follow } = fixture(() => answer);
    const layer = follow("layer");
    const panel = follow("panel");
    await layer.ready;
    answer = state("JOINED");
    await room.refresh();
    expect(seen).toEqual({ layer: ["AB12CD", "JOINED"], panel: ["AB12CD", "JOINED"] });

    const late = held();
    bridge.handlers.set("maproom_state", () => late.answer);
    const refreshed = room.refresh();
    await flush();
    bridge.fire("maproom://state", state("NEW111"));
    late.release(state("OLD000"));
    await refreshed;
    expect(room.current).toEqual(state("NEW111"));
    expect(seen.panel).toEqual(["AB12CD", "JOINED", "NEW111"]);

    bridge.handlers.set("maproom_state", () => Promise.reject("unavailable"));
    await expect(room.refresh()).rejects.toBe("unavailable");
    layer.release();
    panel.release();
  });

  it("hands a failed read to every follower and still follows the changes", async () => {
    const { bridge, seen, room } = fixture(() => Promise.reject("unavailable"));
    const errors: unknown[] = [];
    seen.panel = [];
    const panel = room.follow((s) => seen.panel!.push(s.room as string), (e) => errors.push(e));
    await expect(panel.ready).rejects.toBe("unavailable");
    expect(errors).toEqual(["unavailable"]);
    bridge.fire("maproom://state", state("AB12CD"));
    expect(seen.panel).toEqual(["AB12CD"]);
    bridge.reconnect();
    await flush();
    expect(errors).toEqual(["unavailable", "unavailable"]);
    panel.release();
  });
});
