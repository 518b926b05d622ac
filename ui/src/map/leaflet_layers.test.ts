import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import L from "leaflet";
import { createPlayerArrow } from "./dom";
import {
  buildCompanionGroup,
  buildPoiGroups,
  drawRoom,
  drawTrail,
  drawWaypoints,
  PREVIOUS_TRAIL_STYLE,
  TRAIL_STYLE,
} from "./leaflet_layers";
import { readRoomState } from "./room";
import type { WaypointPx } from "../lib/host/core";

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let el: HTMLDivElement;
let map: L.Map;

beforeEach(() => {
  el = document.createElement("div");
  document.body.appendChild(el);
  map = L.map(el, { crs: L.CRS.Simple }).setView([0, 0], 0);
});

afterEach(() => {
  map.remove();
  el.remove();
});

const layersOf = (g: L.LayerGroup) => g.getLayers();

describe("trails", () => {
  it.each([
    { previous: false, style: TRAIL_STYLE },
    { previous: true, style: PREVIOUS_TRAIL_STYLE },
  ])("one polyline per segment of two points or more (previous: $previous)", ({ previous, style }) => {
    const g = L.featureGroup().addTo(map);
    drawTrail(g, { segmentsCm: [], segmentsPx: [[], [[1, 2]], [[1, 2], [3, 4]], [[5, 6], [7, 8], [9, 10]]] }, previous);
    const lines = layersOf(g) as L.Polyline[];
    expect(lines).toHaveLength(2);
    expect(lines[0]!.getLatLngs()).toEqual([L.latLng(-2, 1), L.latLng(-4, 3)]);
    expect(lines[1]!.options).toMatchObject(style);
    drawTrail(g, { segmentsCm: [], segmentsPx: [] }, previous);
    expect(layersOf(g)).toHaveLength(0);
  });

  it("states the two trail styles", () => {
    expect(TRAIL_STYLE).toEqual({ color: "#94ad68", weight: 2, opacity: 0.9, interactive: false });
    expect(PREVIOUS_TRAIL_STYLE).toEqual({ color: "#94ad68", weight: 2, opacity: 0.35, dashArray: "6 6", interactive: false });
  });
});

describe("waypoints", () => {
  const wp = (over: Partial<WaypointPx>): WaypointPx => ({
    id: "1", name: "Lago", x: 0, y: 0, z: 0, color: null, created: null, px: 10, py: 20, ...over,
  });

  it("draws emoji-prefixed names as glyphs and the others as circles", () => {
    const g = L.featureGroup().addTo(map);
    drawWaypoints(g, [wp({ name: "🏠 Casa" }), wp({ name: "Lago", color: "#ef5350" }), wp({ name: "Sin color" })]);
    const [glyph, coloured, plain] = layersOf(g) as [L.Marker, L.CircleMarker, L.CircleMarker];
    expect(glyph).toBeInstanceOf(L.Marker);
    expect(glyph.getLatLng()).toEqual(L.latLng(-20, 10));
    const icon = glyph.options.icon as L.DivIcon;
    expect(icon.options).toMatchObject({ className: "wp-glyph", iconSize: [22, 22], iconAnchor: [11, 11] });
    expect((icon.options.html as HTMLElement).textContent).toBe("🏠");
    expect(coloured.options).toMatchObject({ radius: 6, color: "rgba(0,0,0,0.78)", weight: 1.2, fillColor: "#ef5350", fillOpacity: 1 });
    expect(plain.options.fillColor).toBe("#7eb8a0");
  });

  it("puts a hostile name into the tooltip as text", () => {
    const g = L.featureGroup().addTo(map);
    drawWaypoints(g, [wp({ name: HOSTILE })]);
    const layer = layersOf(g)[0] as L.CircleMarker;
    layer.openTooltip();
    const tip = el.querySelector(".leaflet-tooltip")!;
    expect(tip.textContent).toBe(HOSTILE);
    expect(tip.querySelector("img")).toBeNull();
  });
});

describe("point layers", () => {
  it("styles areas, circles, points, labels and zone labels", () => {
    const { group, zoneGroup } = buildPoiGroups({
      key: "patrol",
      color: "#e07a5f",
      drawings: [
        { kind: "polygon", label: "Zona", points: [[0, 0], [10, 0], [10, 10]] },
        { kind: "circle", label: "Círculo", px: 5, py: 5, radiusPx: 12 },
        { kind: "point", label: "", px: 1, py: 1 },
        { kind: "label", label: HOSTILE, px: 2, py: 2 },
      ],
      zoneLabels: [{ label: HOSTILE, px: 3, py: 4 }],
    });
    group.addTo(map);
    zoneGroup!.addTo(map);
    const [poly, circle, point, label] = layersOf(group) as [L.Polygon, L.Circle, L.CircleMarker, L.Marker];
    const area = { color: "#e07a5f", weight: 1.6, opacity: 190 / 255, fillColor: "#e07a5f", fillOpacity: 60 / 255 };
    expect(poly.options).toMatchObject(area);
    expect(poly.getTooltip()?.options.sticky).toBe(true);
    expect(circle.options).toMatchObject({ ...area, radius: 12 });
    expect(point.options).toMatchObject({ radius: 5, color: "rgba(0,0,0,0.63)", weight: 1, fillColor: "#e07a5f", fillOpacity: 1 });
    expect(point.getTooltip()).toBeUndefined();
    expect(label.options.interactive).toBe(false);
    const labelEl = label.getElement()!;
    expect(labelEl.className).toContain("map-label map-label--patrol");
    expect(labelEl.textContent).toBe(HOSTILE);
    expect(labelEl.querySelector("img")).toBeNull();

    const zone = el.querySelector(".leaflet-tooltip.zone-label") as HTMLElement;
    expect(zone.textContent).toBe(HOSTILE);
    expect(zone.querySelector("img")).toBeNull();
    expect((zone.firstElementChild as HTMLElement).style.color).toBe("rgb(224, 122, 95)");
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it("draws companion areas, lines and points", () => {
    const g = buildCompanionGroup([
      { type: "polygon", points: [[0, 0], [1, 0], [1, 1]], color: "#111111", tooltip: "A" },
      { type: "polyline", points: [[0, 0], [1, 1]], color: "#222222", tooltip: "B" },
      { type: "point", points: [[4, 5]], color: "#333333", tooltip: "C" },
    ]);
    const [poly, line, point] = layersOf(g) as [L.Polygon, L.Polyline, L.CircleMarker];
    expect(poly).toBeInstanceOf(L.Polygon);
    expect(line.options).toMatchObject({ color: "#222222", weight: 2, opacity: 190 / 255 });
    expect(point).toBeInstanceOf(L.CircleMarker);
    expect(point.getLatLng()).toEqual(L.latLng(-5, 4));
    expect(point.options.fillColor).toBe("#333333");
  });

  it("gives the service's names and categories to the tooltips as text, never as markup", () => {
    const g = buildCompanionGroup([
      { type: "polygon", points: [[0, 0], [1, 0], [1, 1]], color: "#111111", tooltip: HOSTILE },
      { type: "point", points: [[4, 5]], color: "#333333", tooltip: `${HOSTILE} · <b>cat</b>` },
    ]);
    for (const layer of layersOf(g)) {
      const content = layer.getTooltip()!.getContent() as HTMLElement;
      expect(content).toBeInstanceOf(HTMLSpanElement);
      expect(content.children).toHaveLength(0);
      expect(content.textContent!.startsWith(HOSTILE)).toBe(true);
    }
    g.addTo(map);
    for (const layer of layersOf(g)) layer.openTooltip();
    expect(document.querySelector(".leaflet-tooltip img, .leaflet-tooltip b")).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
    g.remove();
  });
});

describe("room layers", () => {
  const room = readRoomState({
    playerId: "me",
    players: [
      { id: "me", name: "Yo", color: "#101010", px: 1, py: 1 },
      { id: "p2", name: HOSTILE, color: "#202020", px: 5, py: 6, dinosaur: "<i>Teno</i>" },
    ],
    marks: [
      { id: "mine", px: 10, py: 10, label: "", ownerName: "Yo", playerId: "me" },
      { id: "theirs", px: 20, py: 20, label: "", ownerName: "", playerId: "p2" },
    ],
    notes: [{ id: "n1", px: 30, py: 30, text: HOSTILE, playerId: "me" }],
    lines: [{ points: [{ px: 0, py: 0 }, { px: 5, py: 5 }], color: null, playerId: "p2" }],
  } as never);

  it("draws lines, marks, notes and other players with the owner's colours", () => {
    const overlays = L.featureGroup().addTo(map);
    const players = L.featureGroup().addTo(map);
    drawRoom(overlays, players, room, { removeOwn: () => {} });
    const [line, mine, theirs, note] = layersOf(overlays) as [L.Polyline, L.CircleMarker, L.CircleMarker, L.Marker];
    expect(line.options).toMatchObject({ color: "#202020", weight: 3, opacity: 0.9, interactive: false });
    expect(mine.options).toMatchObject({ radius: 7, color: "#1b1b1b", weight: 2, fillColor: "#101010", fillOpacity: 0.95 });
    expect(theirs.getTooltip()?.getContent()).toHaveProperty("textContent", "Marca");
    const noteIcon = note.getElement()!;
    expect(noteIcon.className).toContain("room-note");
    expect((noteIcon.firstElementChild as HTMLElement).style.borderColor).toBe("rgb(16, 16, 16)");
    expect(note.getTooltip()?.options).toMatchObject({ direction: "top", className: "room-note-tip" });

    const drawnPlayers = layersOf(players) as L.CircleMarker[];
    expect(drawnPlayers).toHaveLength(1);
    expect(drawnPlayers[0]!.options).toMatchObject({ radius: 7, color: "#111", weight: 2, fillColor: "#202020", fillOpacity: 0.95 });
    const tip = el.querySelector(".room-player-tip") as HTMLElement;
    expect(tip.querySelector("b")!.textContent).toBe(HOSTILE);
    expect(tip.textContent).toBe(HOSTILE + "<i>Teno</i>");
    expect(tip.querySelector("img, i")).toBeNull();
  });

  it("removes only the user's own marks and notes on right-click, without reaching the map", () => {
    const overlays = L.featureGroup().addTo(map);
    const players = L.featureGroup().addTo(map);
    const removeOwn = vi.fn();
    const mapMenu = vi.fn();
    map.on("contextmenu", mapMenu);
    drawRoom(overlays, players, room, { removeOwn });
    const [, mine, theirs, note] = layersOf(overlays) as L.Layer[];
    const rightClick = (layer: L.Layer) => {
      const target = (layer as L.CircleMarker).getElement() as Element;
      target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 1, clientY: 1 }));
    };
    rightClick(mine!);
    rightClick(note!);
    expect(removeOwn.mock.calls).toEqual([
      ["mark", "mine"],
      ["note", "n1"],
    ]);
    expect(mapMenu).not.toHaveBeenCalled();
    rightClick(theirs!);
    expect(removeOwn).toHaveBeenCalledTimes(2);
    expect(mapMenu).toHaveBeenCalledTimes(1);
  });
});

describe("player arrow", () => {
  it("shows the dot without a heading and the rotated arrow with one", () => {
    const a = createPlayerArrow({ arrow: "#ABCDEF", point: "#123456" });
    expect(a.element.classList.contains("no-heading")).toBe(true);
    a.setHeading(90);
    expect(a.element.classList.contains("no-heading")).toBe(false);
    expect(a.element.style.transform).toBe("rotate(90deg)");
    a.setHeading(null);
    expect(a.element.classList.contains("no-heading")).toBe(true);
    expect(a.element.style.transform).toBe("");
    const fills = [...a.element.querySelectorAll("path, circle")].map((e) => [e.tagName, e.getAttribute("fill"), e.getAttribute("stroke-width")]);
    expect(fills).toEqual([
      ["path", "#ABCDEF", "3"],
      ["path", "#ABCDEF", "1.2"],
      ["circle", "#123456", "3"],
      ["circle", "#123456", "1.5"],
    ]);
    a.setColors({ arrow: "#000000", point: "#ffffff" });
    expect(a.element.querySelector("path")!.getAttribute("fill")).toBe("#000000");
    expect(a.element.querySelector("circle")!.getAttribute("fill")).toBe("#ffffff");
  });
});
