import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fake_bridge";
import { listen } from "./host/bridge";
import { SharedValue } from "./shared_value.svelte";

const flush = () => new Promise((r) => setTimeout(r, 0));

function fixture(read: () => unknown = () => ({ n: 1 })) {
  const bridge = installFakeBridge({ get_thing: read });
  const value = new SharedValue<{ n: number }>(
    () => bridge.invoke("get_thing", {}) as Promise<{ n: number }>,
    (h) => listen("thing://changed", h),
  );
  const reads = () => bridge.calls.filter((c) => c.cmd === "get_thing").length;
  return { bridge, value, reads };
}

describe("shared host value", () => {
  it("reads once for all readers, follows the event while read and lets go with the last reader", async () => {
    const { bridge, value, reads } = fixture();
    const seen: number[] = [];
    const a = value.use((v) => seen.push(v.n));
    const b = value.use();
    await expect(a.ready).resolves.toEqual({ n: 1 });
    await expect(b.ready).resolves.toEqual({ n: 1 });
    expect(reads()).toBe(1);
    expect(bridge.listenerCount("thing://changed")).toBe(1);
    bridge.fire("thing://changed", { n: 2 });
    expect(value.current).toEqual({ n: 2 });
    expect(seen).toEqual([2]);
    a.release();
    a.release();
    expect(bridge.listenerCount("thing://changed")).toBe(1);
    b.release();
    expect(bridge.listenerCount("thing://changed")).toBe(0);
    expect(value.current).toBeNull();
    const c = value.use();
    await c.ready;
    expect(reads()).toBe(2);
    c.release();
  });

  it("keeps a value announced while the first read is under way over that older answer", async () => {
    let answer: (v: unknown) => void = () => {};
    const { bridge, value } = fixture(() => new Promise((r) => (answer = r)));
    const lease = value.use();
    await flush();
    bridge.fire("thing://changed", { n: 5 });
    answer({ n: 4 });
    await expect(lease.ready).resolves.toEqual({ n: 5 });
    expect(value.current).toEqual({ n: 5 });
    lease.release();
  });

  it("refreshes unless a newer value comes first, and hands set values to every reader", async () => {
    let n = 1;
    const { bridge, value } = fixture(() => ({ n: n++ }));
    const seen: number[] = [];
    const lease = value.use((v) => seen.push(v.n));
    await lease.ready;
    await expect(value.refresh()).resolves.toEqual({ n: 2 });
    value.set({ n: 9 });
    let answer: (v: unknown) => void = () => {};
    bridge.handlers.set("get_thing", () => new Promise((r) => (answer = r)));
    const late = value.refresh();
    await flush();
    bridge.fire("thing://changed", { n: 10 });
    answer({ n: 3 });
    await expect(late).resolves.toEqual({ n: 10 });
    expect(seen).toEqual([2, 9, 10]);
    lease.release();
  });

  it("rejects a failed start and tries again for the next reader", async () => {
    const { bridge, value, reads } = fixture(() => Promise.reject("down"));
    const first = value.use();
    await expect(first.ready).rejects.toBe("down");
    expect(bridge.listenerCount("thing://changed")).toBe(0);
    bridge.handlers.set("get_thing", () => ({ n: 7 }));
    const second = value.use();
    await expect(second.ready).resolves.toEqual({ n: 7 });
    expect(reads()).toBe(2);
    first.release();
    expect(bridge.listenerCount("thing://changed")).toBe(1);
    second.release();
  });

  it("drops the listener when every reader left before it was registered", async () => {
    const { bridge, value } = fixture();
    const lease = value.use();
    lease.release();
    await lease.ready;
    await flush();
    expect(bridge.listenerCount("thing://changed")).toBe(0);
    expect(value.current).toBeNull();
  });
});
