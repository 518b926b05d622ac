import { afterEach, beforeEach, describe, expect, it } from "vitest";
import L from "leaflet";
import { RoomDrawing } from "./leaflet_layers";
import { keepingSvg, SHAPE_PANE } from "./renderers";
import { readRoomState } from "./room";
import { ROOM_PANE, ROOM_TOP_PANE, RoomRenderers } from "./room_renderers";

let el: HTMLDivElement;
let map: L.Map;

beforeEach(() => {
  el = document.createElement("div");
  // jsdom lays nothing out: the map's size is stated.
  Object.defineProperty(el, "clientWidth", { value: 400 });
  Object.defineProperty(el, "clientHeight", { value: 300 });
  document.body.appendChild(el);
  map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg({ pane: SHAPE_PANE }) }).setView([0, 0], 0);
  map.createPane(SHAPE_PANE);
});

afterEach(() => {
  map.remove();
  el.remove();
});

/** How many shapes each SVG of a pane holds, in the pane's order. */
const svgsOf = (pane: string) => [...map.getPane(pane)!.querySelectorAll(":scope > svg")].map((s) => s.querySelectorAll("path").length);
const pathsOf = (pane: string) => [...map.getPane(pane)!.querySelectorAll("path")];

describe("room renderers", () => {
  const circle = (x: number) => L.circleMarker([-1, x], { radius: 3 });

  it.each([
    // shapes added, renderer size, shapes each renderer holds
    [0, 3, []],
    [3, 3, [3]],
    [4, 3, [3, 1]],
    [7, 3, [3, 3, 1]],
  ])("%i shapes, %i a renderer, lie on renderers of %j", (shapes, size, held) => {
    const r = new RoomRenderers(map, size);
    const group = L.featureGroup().addTo(map);
    for (let i = 0; i < shapes; i++) group.addLayer(r.overlay(circle(i)));
    expect(r.counts()).toEqual(held);
    expect(svgsOf(ROOM_PANE)).toEqual(held);
    expect(pathsOf(SHAPE_PANE)).toHaveLength(0);
  });

  it("lets an emptied renderer go, keeps the newest for the next shape, and puts a later shape over the earlier", () => {
    const r = new RoomRenderers(map, 2);
    const group = L.featureGroup().addTo(map);
    const shapes = [0, 1, 2, 3, 4].map((i) => r.overlay(circle(i)));
    for (const s of shapes) group.addLayer(s);
    expect(r.counts()).toEqual([2, 2, 1]);
    group.removeLayer(shapes[0]!);
    group.removeLayer(shapes[1]!);
    expect(r.counts()).toEqual([2, 1]);
    expect(svgsOf(ROOM_PANE)).toEqual([2, 1]);
    group.removeLayer(shapes[4]!);
    expect(r.counts()).toEqual([2, 0]);
    const later = r.overlay(circle(9));
    group.addLayer(later);
    expect(r.counts()).toEqual([2, 1]);
    const paths = pathsOf(ROOM_PANE);
    expect(paths.at(-1)).toBe(later.getElement());
    // Shown again after it was hidden, every shape is back on its renderer.
    group.remove();
    group.addTo(map);
    expect(r.counts()).toEqual([2, 1]);
  });

  it("draws the room's lines and marks on its renderers and the players over them, and a mark more touches one renderer", () => {
    const r = new RoomRenderers(map, 4);
    const overlays = L.featureGroup().addTo(map);
    const players = L.featureGroup().addTo(map);
    const room = new RoomDrawing(overlays, players, { removeOwn: () => {} }, r);
    const state = (marks: number) =>
      readRoomState({
        playerId: "me",
        players: [
          { id: "me", name: "Yo", px: 1, py: 1 },
          { id: "p2", name: "Ana", px: 5, py: 6 },
        ],
        marks: Array.from({ length: marks }, (_, i) => ({ id: `m${i}`, px: i, py: 1, label: "", ownerName: "Ana", playerId: "p2" })),
        notes: [],
        lines: [{ id: "l1", points: [{ px: 0, py: 0 }, { px: 5, py: 5 }], color: null, playerId: "p2" }],
      } as never);
    room.draw(state(6));
    expect(svgsOf(ROOM_PANE)).toEqual([4, 3]);
    expect(svgsOf(ROOM_TOP_PANE)).toEqual([1]);
    expect(pathsOf(SHAPE_PANE)).toHaveLength(0);
    const before = [...map.getPane(ROOM_PANE)!.querySelectorAll("svg")].map((s) => [...s.querySelectorAll("path")]);
    room.draw(state(7));
    const after = [...map.getPane(ROOM_PANE)!.querySelectorAll("svg")].map((s) => [...s.querySelectorAll("path")]);
    expect(after[0]).toEqual(before[0]);
    expect(after[1]!.slice(0, 3)).toEqual(before[1]);
    expect(after[1]).toHaveLength(4);
    // The panes stack the room over the trails and its players over its shapes.
    const z = (pane: string) => Number(map.getPane(pane)!.style.zIndex);
    expect(z(ROOM_PANE)).toBeGreaterThan(450);
    expect(z(ROOM_TOP_PANE)).toBeGreaterThan(z(ROOM_PANE));
  });
});
