import { describe, expect, it } from "vitest";
import { keyed } from "./keyed";

describe("keyed", () => {
  it("gives every entry a key of its own whatever the ids repeat or leave out", () => {
    const items = [{ id: "a" }, { id: "a" }, {}, { id: null }, { id: 1 }, { id: "1" }, { id: "none" }, { id: "a" }];
    const keys = keyed(items, (x) => (x as { id?: unknown }).id).map((k) => k.key);
    expect(new Set(keys).size).toBe(items.length);
    expect(keyed(items, (x) => (x as { id?: unknown }).id).map((k) => k.item)).toEqual(items);
  });

  it("keeps the key of an id's first entry when a repeat is added", () => {
    const before = keyed([{ id: "a" }, { id: "b" }], (x) => x.id);
    const after = keyed([{ id: "a" }, { id: "b" }, { id: "a" }], (x) => x.id);
    expect(after.slice(0, 2).map((k) => k.key)).toEqual(before.map((k) => k.key));
  });
});
