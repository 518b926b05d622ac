import { describe, expect, it } from "vitest";
import { FollowParking } from "./follow";

type P = { id: number };
type T = { t: number };

describe("follow mode", () => {
  it.each([
    { steps: [], follow: true },
    { steps: ["dragged"], follow: false },
    { steps: ["located"], follow: false },
    { steps: ["dragged", "recentered"], follow: true },
    { steps: ["recentered", "located"], follow: false },
  ] as const)("after $steps follow is $follow", ({ steps, follow }) => {
    const f = new FollowParking<P, T>();
    for (const s of steps) f[s]();
    expect(f.follow).toBe(follow);
    expect(f.position({ id: 1 }, true)).toEqual({ position: { id: 1 }, pan: follow, animate: true });
    expect(f.showRecenter(true)).toBe(!follow);
    expect(f.showRecenter(false)).toBe(false);
  });
});

describe("parking while hidden", () => {
  it("keeps only the latest position and trail and hands them out once, without animation", () => {
    const f = new FollowParking<P, T>();
    expect(f.position({ id: 1 }, false)).toBeNull();
    expect(f.position({ id: 2 }, false)).toBeNull();
    expect(f.trail({ t: 1 }, false)).toBeNull();
    expect(f.trail({ t: 2 }, false)).toBeNull();
    expect(f.show()).toEqual({ fit: false, trail: { t: 2 }, position: { position: { id: 2 }, pan: true, animate: false } });
    expect(f.show()).toEqual({ fit: false, trail: null, position: null });
  });

  it("does not pan to a parked position after the user dragged the map", () => {
    const f = new FollowParking<P, T>();
    f.dragged();
    f.position({ id: 3 }, false);
    expect(f.show().position).toEqual({ position: { id: 3 }, pan: false, animate: false });
  });

  it("repeats the first fit once when the view was created hidden", () => {
    const f = new FollowParking<P, T>();
    f.deferFit();
    expect(f.show().fit).toBe(true);
    expect(f.show().fit).toBe(false);
  });

  it("passes visible updates straight through", () => {
    const f = new FollowParking<P, T>();
    expect(f.trail({ t: 5 }, true)).toEqual({ t: 5 });
    expect(f.show().trail).toBeNull();
  });
});
