import { describe, expect, it } from "vitest";
import { isOwn, lineColor, markTooltip, memberColor, otherPlayers, readRoomState } from "./room";

const state = {
  connected: true,
  room: "ABC123",
  playerId: "me",
  players: [
    { id: "me", name: "Yo", color: "#111111", px: 1, py: 1, dinosaur: "Teno" },
    { id: "p2", name: "Ana", color: "#222222", px: 5, py: 6, dinosaur: "Deer" },
    { id: "p3", name: "Sin sitio", px: null, py: null, dinosaur: null },
    { id: "p4", name: "Sin color", px: 7, py: 8 },
    { name: "sin id" },
  ],
  marks: [
    { id: "m1", px: 1, py: 2, label: "", ownerName: "Ana", playerId: "p2" },
    { id: "m2", px: 1, py: 2, label: "Aquí", ownerName: "Yo", playerId: "me" },
    { id: "m3", px: "x", py: 2, label: "roto", ownerName: "", playerId: "p2" },
  ],
  notes: [{ id: "n1", px: 3, py: 4, text: "<b>hola</b>", playerId: "me" }],
  lines: [{ points: [{ px: 1, py: 1 }, { px: "bad" }, { px: 2, py: 2 }], color: null, playerId: "p4" }],
};

describe("room state", () => {
  it("reads what it can draw and drops malformed entries", () => {
    const v = readRoomState(state as never);
    expect(v.playerId).toBe("me");
    expect(v.players.map((p) => p.id)).toEqual(["me", "p2", "p3", "p4"]);
    expect(v.marks.map((m) => m.id)).toEqual(["m1", "m2"]);
    expect(v.notes[0]?.text).toBe("<b>hola</b>");
    expect(v.lines[0]?.points).toEqual([
      { px: 1, py: 1 },
      { px: 2, py: 2 },
    ]);
  });

  it("reads the lists and entries a state shares with the one before as the same items, and changed ones anew", () => {
    const before = readRoomState(state as never);
    const moved = { ...state.marks[0]!, px: 9 };
    const next = { ...state, marks: [moved, ...state.marks.slice(1), { id: "m4", px: 4, py: 4, label: "", ownerName: "", playerId: null }] };
    const after = readRoomState(next as never);
    expect(after.lines).toBe(before.lines);
    expect(after.players).toBe(before.players);
    expect(after.marks[1]).toBe(before.marks[1]);
    expect(after.marks.map((m) => [m.id, m.px])).toEqual([
      ["m1", 9],
      ["m2", 1],
      ["m4", 4],
    ]);
    expect(before.marks.map((m) => m.px)).toEqual([1, 1]);
  });

  it.each([null, "text", [], { players: "none" }])("reads %j as an empty room", (s) => {
    expect(readRoomState(s as never)).toEqual({ playerId: null, players: [], marks: [], notes: [], lines: [] });
  });

  it.each([
    ["p2", "#222222"],
    ["p4", "#e8a33d"],
    ["gone", "#e8a33d"],
    [null, "#e8a33d"],
  ])("member %s has the colour %s", (id, colour) => {
    expect(memberColor(readRoomState(state as never), id)).toBe(colour);
  });

  it("draws the other players with a position and tells own overlays apart", () => {
    const v = readRoomState(state as never);
    expect(otherPlayers(v).map((p) => p.id)).toEqual(["p2", "p4"]);
    expect(isOwn(v, "me")).toBe(true);
    expect(isOwn(v, "p2")).toBe(false);
    expect(isOwn(readRoomState({ playerId: null } as never), null)).toBe(false);
    expect(lineColor(v, v.lines[0]!)).toBe("#e8a33d");
    expect(lineColor(v, { ...v.lines[0]!, color: "#abcdef" })).toBe("#abcdef");
  });

  it.each([
    [{ label: "Cueva", ownerName: "Ana" }, "Cueva"],
    [{ label: "", ownerName: "Ana" }, "Ana"],
    [{ label: "", ownerName: "" }, "Marca"],
  ])("mark %j is titled %s", (m, want) => {
    expect(markTooltip({ id: "1", px: 0, py: 0, playerId: null, ...m })).toBe(want);
  });
});
