import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import L from "leaflet";
import { createPlayerArrow } from "./dom";
import {
  buildCompanionGroup,
  buildPoiGroups,
  GLYPH_STYLE,
  PREVIOUS_TRAIL_STYLE,
  RoomDrawing,
  TRAIL_CHUNK,
  TRAIL_STYLE,
  TrailDrawing,
  WaypointDrawing,
} from "./leaflet_layers";
import {
  AreaCircle,
  AreaPolygon,
  ensurePane,
  GlyphMarker,
  keepingCanvas,
  keepingSvg,
  PointMarker,
  shadowRings,
  textLabelCanvas,
  textLabelStyle,
  ZONE_LABEL_PANE,
  zoneLabelCanvas,
  type DrawnLabel,
  type ZoneLabelCanvas,
} from "./renderers";
import { readRoomState } from "./room";
import type { TrailPayload, WaypointPx } from "../lib/host/core";
import { withAppends } from "../lib/host/bridge";
import { installCanvas2d, type Canvas2d } from "../test/canvas_2d";

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let el: HTMLDivElement;
let map: L.Map;
let canvas: Canvas2d;

const VIEW = { width: 400, height: 300 };

beforeEach(() => {
  canvas = installCanvas2d();
  el = document.createElement("div");
  // jsdom lays nothing out: the map's size is stated.
  Object.defineProperty(el, "clientWidth", { value: VIEW.width });
  Object.defineProperty(el, "clientHeight", { value: VIEW.height });
  document.body.appendChild(el);
  map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg() }).setView([0, 0], 0);
  ensurePane(map, ZONE_LABEL_PANE, 640, false);
});

afterEach(() => {
  map.remove();
  el.remove();
  canvas.restore();
});

const layersOf = (g: L.LayerGroup) => g.getLayers();

/** Views of the main map away from its first: zoomed in and out (below the first step too), panned. */
const VIEWS = [
  { zoom: 0, pan: [0, 0] },
  { zoom: 2, pan: [137, -59] },
  { zoom: -2, pan: [-301, 211] },
];

describe("trails", () => {
  it.each([
    { previous: false, style: TRAIL_STYLE },
    { previous: true, style: PREVIOUS_TRAIL_STYLE },
  ])("one polyline per segment of two points or more (previous: $previous)", ({ previous, style }) => {
    const g = L.featureGroup().addTo(map);
    const trail = new TrailDrawing(g, style);
    trail.draw({ segmentsCm: [], segmentsPx: [[], [[1, 2]], [[1, 2], [3, 4]], [[5, 6], [7, 8], [9, 10]]] });
    const lines = layersOf(g) as L.Polyline[];
    expect(lines).toHaveLength(2);
    expect(lines[0]!.getLatLngs()).toEqual([L.latLng(-2, 1), L.latLng(-4, 3)]);
    expect(lines[1]!.options).toMatchObject(style);
    trail.draw({ segmentsCm: [], segmentsPx: [] });
    expect(layersOf(g)).toHaveLength(0);
  });

  const nodes = (n: number, from = 0): [number, number][] => Array.from({ length: n }, (_, i) => [from + i, 2 * (from + i)]);
  const trailOf = (...segments: [number, number][][]): TrailPayload => ({ segmentsCm: [], segmentsPx: segments });
  const allPoints = (g: L.LayerGroup) => {
    // The polylines of a segment share their joints; each node is drawn once besides those.
    const out: L.LatLng[] = [];
    for (const line of layersOf(g) as L.Polyline[]) {
      const pts = line.getLatLngs() as L.LatLng[];
      out.push(...(out.length > 0 && pts[0]!.equals(out[out.length - 1]!) ? pts.slice(1) : pts));
    }
    return out;
  };

  it.each([
    { name: "a node added to the open segment", before: [nodes(10)], after: [nodes(11)], kept: 0 },
    { name: "many nodes past a polyline's length", before: [nodes(TRAIL_CHUNK - 1)], after: [nodes(3 * TRAIL_CHUNK + 5)], kept: 0 },
    { name: "a new segment opened", before: [nodes(10)], after: [nodes(10), nodes(2, 100)], kept: 0 },
    { name: "a one-node segment that grows", before: [nodes(4), nodes(1, 50)], after: [nodes(4), nodes(3, 50)], kept: 0 },
  ])("adds only the new nodes, keeping the polylines drawn: $name", ({ before, after, kept }) => {
    const g = L.featureGroup().addTo(map);
    const trail = new TrailDrawing(g, TRAIL_STYLE);
    trail.draw(trailOf(...before));
    const first = layersOf(g)[kept] as L.Polyline;
    const redraw = vi.spyOn(first, "redraw");
    trail.draw(trailOf(...after));
    // Identity only: a diff of two Leaflet layers would print the whole map.
    expect(layersOf(g)[kept] === first).toBe(true);
    expect(layersOf(g).every((l) => (l as L.Polyline).getLatLngs().length <= TRAIL_CHUNK)).toBe(true);
    const fresh = L.featureGroup();
    new TrailDrawing(fresh, TRAIL_STYLE).draw(trailOf(...after));
    expect(allPoints(g)).toEqual(allPoints(fresh));
    if (before[0]!.length === after[0]!.length) expect(redraw).not.toHaveBeenCalled();
  });

  it("draws the trail's last polyline on a renderer of its own, and the others where they stay", () => {
    const frozen = keepingSvg();
    const open = keepingSvg();
    const g = L.featureGroup().addTo(map);
    const trail = new TrailDrawing(g, TRAIL_STYLE, { frozen, open });
    const paths = (r: L.Renderer) => (r as unknown as { _container: SVGElement })._container.querySelectorAll("path").length;
    const where = () => (layersOf(g) as unknown as { _renderer: L.Renderer }[]).map((l) => (l._renderer === open ? "open" : l._renderer === frozen ? "frozen" : "?"));
    trail.draw(trailOf(nodes(TRAIL_CHUNK + 10)));
    expect(where()).toEqual(["frozen", "open"]);
    const drawn = layersOf(g);
    trail.draw(trailOf(nodes(TRAIL_CHUNK + 10), nodes(3, 500)));
    expect(where()).toEqual(["frozen", "frozen", "open"]);
    expect(layersOf(g).slice(0, 2).every((l, i) => l === drawn[i])).toBe(true);
    const frozenPaths = (frozen as unknown as { _container: SVGElement })._container.innerHTML;
    trail.draw(trailOf(nodes(TRAIL_CHUNK + 10), nodes(4, 500)));
    // A new node changes only what the open renderer draws.
    expect((frozen as unknown as { _container: SVGElement })._container.innerHTML === frozenPaths).toBe(true);
    expect([paths(frozen), paths(open)]).toEqual([2, 1]);
    const fresh = L.featureGroup();
    new TrailDrawing(fresh, TRAIL_STYLE).draw(trailOf(nodes(TRAIL_CHUNK + 10), nodes(4, 500)));
    expect(allPoints(g)).toEqual(allPoints(fresh));
    trail.draw(trailOf(nodes(5)));
    expect(where()).toEqual(["open"]);
    expect([paths(frozen), paths(open)]).toEqual([0, 1]);
  });

  it.each([8, 32])("keeps every polyline of a trail drawn in chunks of %i nodes within that, as the trail grows", (chunk) => {
    const frozen = keepingSvg();
    const open = keepingSvg();
    const g = L.featureGroup().addTo(map);
    const trail = new TrailDrawing(g, TRAIL_STYLE, { frozen, open }, chunk);
    for (const n of [1, 2, chunk - 1, chunk, chunk + 1, 3 * chunk + 2, 3 * chunk + 3, 10 * chunk]) {
      trail.draw(trailOf(nodes(n)));
      const lines = layersOf(g) as L.Polyline[];
      expect(lines.map((l) => l.getLatLngs().length).filter((k) => k > chunk)).toEqual([]);
      expect(lines.filter((l) => (l as unknown as { _renderer: L.Renderer })._renderer === open)).toHaveLength(n >= 2 ? 1 : 0);
      const fresh = L.featureGroup();
      new TrailDrawing(fresh, TRAIL_STYLE).draw(trailOf(nodes(n)));
      expect(allPoints(g)).toEqual(allPoints(fresh));
    }
  });

  it("a full polyline is left alone when the next node starts another", () => {
    const g = L.featureGroup().addTo(map);
    const trail = new TrailDrawing(g, TRAIL_STYLE);
    trail.draw(trailOf(nodes(TRAIL_CHUNK)));
    const full = layersOf(g)[0] as L.Polyline;
    const set = vi.spyOn(full, "setLatLngs");
    trail.draw(trailOf(nodes(TRAIL_CHUNK + 1)));
    expect(set).not.toHaveBeenCalled();
    expect(layersOf(g)).toHaveLength(2);
  });

  it.each([
    { name: "cleared", after: [[] as [number, number][]] },
    { name: "an earlier node changed", after: [[[9, 9], ...nodes(11).slice(1)] as [number, number][]] },
    { name: "a closed segment grew", after: [nodes(12), nodes(3, 50)] },
  ])("draws the trail anew when it does not continue what is drawn: $name", ({ after }) => {
    const g = L.featureGroup().addTo(map);
    const trail = new TrailDrawing(g, TRAIL_STYLE);
    trail.draw(trailOf(nodes(10), nodes(2, 50)));
    const old = layersOf(g);
    trail.draw(trailOf(...after));
    expect(layersOf(g).some((l) => old.includes(l))).toBe(false);
    const fresh = L.featureGroup();
    new TrailDrawing(fresh, TRAIL_STYLE).draw(trailOf(...after));
    expect(allPoints(g)).toEqual(allPoints(fresh));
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
    new WaypointDrawing(g).draw([wp({ id: "1", name: "🏠 Casa" }), wp({ id: "2", name: "Lago", color: "#ef5350" }), wp({ id: "3", name: "Sin color" })]);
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
    new WaypointDrawing(g).draw([wp({ name: HOSTILE })]);
    const layer = layersOf(g)[0] as L.CircleMarker;
    layer.openTooltip();
    const tip = el.querySelector(".leaflet-tooltip")!;
    expect(tip.textContent).toBe(HOSTILE);
    expect(tip.querySelector("img")).toBeNull();
  });
});

describe("waypoints by id", () => {
  const wp = (id: string, over: Partial<WaypointPx> = {}): WaypointPx => ({
    id, name: `P${id}`, x: 0, y: 0, z: 0, color: null, created: null, px: 10, py: 20, ...over,
  });

  it("moves the markers that moved, makes anew those that look different, and removes the gone", () => {
    const g = L.featureGroup().addTo(map);
    const drawing = new WaypointDrawing(g);
    drawing.draw([wp("a"), wp("b"), wp("c"), wp("d")]);
    const [a, b, c] = layersOf(g) as L.CircleMarker[];
    drawing.draw([wp("a"), wp("b", { px: 50, py: 60 }), wp("c", { color: "#ef5350" }), wp("e")]);
    const now = layersOf(g) as L.CircleMarker[];
    expect(now).toHaveLength(4);
    expect(now.includes(a!)).toBe(true);
    expect(now.includes(b!)).toBe(true);
    expect(b!.getLatLng()).toEqual(L.latLng(-60, 50));
    expect(now.includes(c!)).toBe(false);
    expect(now.find((l) => l.options.fillColor === "#ef5350")).toBeDefined();
  });

  it("keeps waypoints that share an id apart", () => {
    const g = L.featureGroup().addTo(map);
    const drawing = new WaypointDrawing(g);
    drawing.draw([wp("a"), wp("a", { px: 1, py: 1 })]);
    expect(layersOf(g)).toHaveLength(2);
    drawing.draw([wp("a")]);
    expect(layersOf(g)).toHaveLength(1);
  });
});

describe("point layers", () => {
  it("styles areas, circles, points, labels and zone labels", () => {
    const renderer = keepingCanvas();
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
    }, renderer);
    group.addTo(map);
    zoneGroup!.addTo(map);
    const [poly, circle, point, labels] = layersOf(group) as [L.Polygon, L.Circle, L.CircleMarker, ZoneLabelCanvas];
    const area = { color: "#e07a5f", weight: 1.6, opacity: 190 / 255, fillColor: "#e07a5f", fillOpacity: 60 / 255 };
    expect(poly.options).toMatchObject(area);
    expect(poly.getTooltip()?.options.sticky).toBe(true);
    expect(circle.options).toMatchObject({ ...area, radius: 12 });
    expect(point.options).toMatchObject({ radius: 5, color: "rgba(0,0,0,0.63)", weight: 1, fillColor: "#e07a5f", fillOpacity: 1 });
    expect(point.getTooltip()).toBeUndefined();
    // The text label is text on the map's label canvas, under the zone label.
    expect(layersOf(group)).toHaveLength(4);
    expect(labels.drawn().map((d) => d.label)).toEqual([HOSTILE]);
    expect(el.querySelector(".map-label, img")).toBeNull();

    // The shapes are drawn by the canvas, one node for all of them.
    for (const shape of [poly, circle, point]) expect(shape.options.renderer).toBe(renderer);
    expect(el.querySelectorAll(".leaflet-overlay-pane path")).toHaveLength(0);

    // The zone label is text on the labels' canvas, centred, in the category colour.
    const zones = el.querySelectorAll(`.leaflet-${ZONE_LABEL_PANE}-pane canvas.zone-labels.map-labels`);
    expect(zones).toHaveLength(1);
    expect((zones[0] as HTMLElement).style.pointerEvents).toBe("none");
    expect((zones[0] as HTMLElement).dataset).toMatchObject({ drawn: "1", textLabels: "1" });
    expect((zoneGroup as ZoneLabelCanvas).drawn().map((d) => d.label)).toEqual([HOSTILE]);
    // The last pass: the text label, then the zone label in the category colour.
    const fills = canvas.calls.filter((c) => c.name === "fillText" && c.canvas === zones[0]).slice(-2);
    expect(fills.map((c) => c.args[0])).toEqual([HOSTILE, HOSTILE]);
    expect(fills[1]!.fillStyle).toBe("#e07a5f");
    const at = map.latLngToLayerPoint([-4, 3]);
    expect(fills[1]!.args.slice(1)).toEqual([at.x, at.y]);
    expect(el.querySelector(".zone-label, .leaflet-tooltip")).toBeNull();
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
    new RoomDrawing(overlays, players, { removeOwn: () => {} }).draw(room);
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
    new RoomDrawing(overlays, players, { removeOwn }).draw(room);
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

describe("zone labels on a canvas", () => {
  const style = { font: "600 11px sans-serif", color: "#e07a5f", rim: "#000", rimWidth: 3 };
  // A grid of labels ten pixels apart, far wider than the view.
  const grid = Array.from({ length: 400 }, (_, i) => ({ label: `Z${i}`, px: (i % 20) * 100 - 1000, py: Math.floor(i / 20) * 100 - 1000 }));

  it("draws only the labels in view, in one pass, and each one once", () => {
    const layer = zoneLabelCanvas(grid, style).addTo(map) as ZoneLabelCanvas;
    const drawn = layer.drawn();
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(grid.length / 2);
    const size = map.getSize();
    for (const d of drawn) {
      const p = map.layerPointToContainerPoint([d.x, d.y]);
      expect(p.x).toBeGreaterThan(-size.x);
      expect(p.x).toBeLessThan(2 * size.x);
    }
    expect(canvas.filledTexts("zone-labels")).toEqual(drawn.map((d) => d.label));
    const align = canvas.calls.filter((c) => c.canvas.classList.contains("zone-labels"));
    expect(align.filter((c) => c.name === "fillText")).toHaveLength(drawn.length);
    expect(canvas.calls.filter((c) => c.name === "measureText")).toHaveLength(0);
  });

  it("keeps its drawing for a pan inside it and draws again after one past it or a zoom", () => {
    const layer = zoneLabelCanvas(grid, style).addTo(map) as ZoneLabelCanvas;
    const passes = () => canvas.calls.filter((c) => c.name === "translate" && c.canvas.classList.contains("zone-labels")).length;
    expect(passes()).toBe(1);
    map.panBy([30, 20], { animate: false });
    expect(passes()).toBe(1);
    map.panBy([VIEW.width, 0], { animate: false });
    expect(passes()).toBe(2);
    const before = layer.drawn().length;
    map.setZoom(2, { animate: false });
    expect(passes()).toBe(3);
    expect(layer.drawn().length).toBeLessThan(before);
  });

  it.each(VIEWS)("draws each label where the map places its position (zoom $zoom, pan $pan)", ({ zoom, pan }) => {
    // The main map zooms out below its first step too.
    map.remove();
    map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg(), minZoom: -4, maxZoom: 4 }).setView([0, 0], 0);
    ensurePane(map, ZONE_LABEL_PANE, 640, false);
    // Positions off the whole pixel, so that each lands between pixels.
    const labels = grid.map((l, i) => ({ ...l, px: l.px + 0.37 * (i % 7), py: l.py - 0.61 * (i % 5) }));
    const layer = zoneLabelCanvas(labels, style).addTo(map) as ZoneLabelCanvas;
    map.setZoom(zoom, { animate: false });
    map.panBy(pan as [number, number], { animate: false });
    expect(map.getZoom()).toBe(zoom);
    const drawn = layer.drawn();
    expect(drawn.length).toBeGreaterThan(0);
    const byLabel = new Map(labels.map((l) => [l.label, l]));
    for (const d of drawn) {
      const l = byLabel.get(d.label)!;
      const p = map.latLngToLayerPoint([-l.py, l.px]);
      expect([d.x, d.y]).toEqual([p.x, p.y]);
    }
  });

  it("draws nothing once removed, and all again when shown", () => {
    const layer = zoneLabelCanvas(grid, style).addTo(map) as ZoneLabelCanvas;
    layer.remove();
    expect(el.querySelector("canvas.zone-labels")).toBeNull();
    const count = canvas.filledTexts("zone-labels").length;
    layer.addTo(map);
    expect(canvas.filledTexts("zone-labels").length).toBe(2 * count);
  });
});

describe("a zoom step over thousands of items", () => {
  const labelPlan = (labels: string[]) => ({
    key: "region",
    color: "#e7eadb",
    drawings: labels.map((label, i) => ({ kind: "label" as const, label, px: i * 40, py: i * 30 })),
    zoneLabels: null,
  });

  it("scales the text labels with the label canvas in the animation, and puts them where the map places them after", () => {
    // jsdom has no CSS transforms: the map animates as a browser's would.
    (map as unknown as { _zoomAnimated: boolean })._zoomAnimated = true;
    const { group } = buildPoiGroups(labelPlan(["Norte", "Sur", "Este"]), keepingCanvas());
    group.addTo(map);
    expect(el.querySelectorAll(".leaflet-marker-pane .map-label")).toHaveLength(0);
    const labelCanvas = el.querySelector<HTMLCanvasElement>(`.leaflet-${ZONE_LABEL_PANE}-pane canvas.map-labels`)!;
    expect(labelCanvas.dataset.textLabels).toBe("3");
    const [labels] = layersOf(group) as [ZoneLabelCanvas];
    // jsdom has no 3D transforms either: Leaflet moves the animated canvas without scaling it.
    expect(labelCanvas.classList.contains("leaflet-zoom-animated")).toBe(true);
    const before = L.DomUtil.getPosition(labelCanvas);
    map.fire("zoomanim", { center: map.containerPointToLatLng([250, 150]), zoom: 1 });
    expect(L.DomUtil.getPosition(labelCanvas)).not.toEqual(before);
    map.setZoom(1, { animate: false });
    const plan = labelPlan(["Norte", "Sur", "Este"]).drawings;
    expect(labels.drawn()).toEqual(
      plan.map((d) => {
        const p = map.latLngToLayerPoint([-d.py, d.px]);
        return { label: d.label, x: p.x, y: p.y };
      }),
    );
  });

  it.each(VIEWS)("projects points and glyphs where the map places them (zoom $zoom, pan $pan)", ({ zoom, pan }) => {
    map.remove();
    map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg(), minZoom: -4, maxZoom: 4 }).setView([0, 0], 0);
    // The projection is the renderer's own affair: an SVG one draws them in jsdom.
    const renderer = keepingSvg();
    const at = (i: number): L.LatLngExpression => [-(i * 13.37 - 200), i * 7.61 - 150];
    const markers = Array.from({ length: 40 }, (_, i) =>
      i % 2
        ? new PointMarker(at(i), { radius: 5, weight: 1, renderer })
        : new GlyphMarker(at(i), { radius: 9, stroke: false, glyph: "🦌", renderer }),
    );
    for (const m of markers) m.addTo(map);
    map.setZoom(zoom, { animate: false });
    map.panBy(pan as [number, number], { animate: false });
    for (const m of markers) {
      const p = (m as unknown as { _point: L.Point; _pxBounds: L.Bounds })._point;
      expect(p).toEqual(map.latLngToLayerPoint(m.getLatLng()));
      const r = (m.options.radius ?? 0) + (m.options.stroke === false ? 0 : (m.options.weight ?? 0) / 2);
      expect((m as unknown as { _pxBounds: L.Bounds })._pxBounds).toEqual(L.bounds([p.x - r, p.y - r], [p.x + r, p.y + r]));
    }
  });

  // Areas of every size about the view, so that some lie wholly in the drawn area, some
  // across its edge and some beyond it.
  const areaAt = (i: number): { ring: L.LatLngExpression[]; centre: L.LatLngExpression; radius: number } => {
    const x = (i % 9) * 97.3 - 420;
    const y = Math.floor(i / 9) * 83.1 - 330;
    const size = 3 + (i % 5) * 41.7;
    return {
      ring: [[-y, x], [-y, x + size], [-(y + size * 0.8), x + size * 0.6], [-(y + size), x - size * 0.3]],
      centre: [-y, x],
      radius: size / 2,
    };
  };

  // A zoom without its animation sets the view anew; one with it ends by moving the view.
  const ZOOMS = VIEWS.flatMap((v) => [
    { ...v, how: "set anew" },
    { ...v, how: "moved at an animation's end" },
  ]);

  it.each(ZOOMS)("projects and clips areas as Leaflet's own polygons and circles (zoom $zoom, pan $pan, $how)", async ({ zoom, pan, how }) => {
    map.remove();
    map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg(), minZoom: -4, maxZoom: 4 }).setView([0, 0], 0);
    const renderer = keepingCanvas();
    const reference = L.canvas();
    type Area = L.Path & { _rings?: L.Point[][]; _parts?: L.Point[][]; _pxBounds?: L.Bounds; _point?: L.Point; _radius?: number };
    const pairs: [Area, Area][] = [];
    for (let i = 0; i < 45; i++) {
      const a = areaAt(i);
      const style = { weight: 1.6, renderer };
      pairs.push(
        [new AreaPolygon(a.ring, style), L.polygon(a.ring, { ...style, renderer: reference })],
        [new AreaCircle(a.centre, { ...style, radius: a.radius }), L.circle(a.centre, { ...style, radius: a.radius, renderer: reference })],
      );
    }
    for (const [mine, theirs] of pairs) {
      mine.addTo(map);
      theirs.addTo(map);
    }
    // Leaflet's canvas draws what was added at the next frame.
    await new Promise((r) => requestAnimationFrame(r));
    if (how === "set anew") map.setZoom(zoom, { animate: false });
    else {
      const moving = map as unknown as { _move(c: L.LatLng, z: number): void; _moveEnd(zoomed: boolean): void };
      moving._move(map.getCenter(), zoom);
      moving._moveEnd(true);
    }
    map.panBy(pan as [number, number], { animate: false });
    let clipped = 0;
    for (const [mine, theirs] of pairs) {
      // The points as placed (Leaflet's clipping marks each point it looked at).
      const placed = (v: unknown) => JSON.stringify(v, (k, value: unknown) => (k === "_code" ? undefined : value));
      for (const key of ["_rings", "_parts", "_pxBounds", "_point", "_radius"] as const) expect(placed(mine[key])).toEqual(placed(theirs[key]));
      if (theirs._parts && theirs._rings && JSON.stringify(theirs._parts) !== JSON.stringify(theirs._rings)) clipped++;
    }
    // The views cut some areas at the drawn area's edge.
    expect(clipped).toBeGreaterThan(0);
  });

  it("draws the point layers' shapes with the very calls of Leaflet's canvas", async () => {
    // The same shapes on Leaflet's canvas and on the renderer, each drawn at the next frame.
    const drawn = async (renderer: L.Canvas, make: (i: number) => L.Layer[]) => {
      const from = canvas.calls.length;
      const g = L.layerGroup(Array.from({ length: 24 }, (_, i) => make(i)).flat()).addTo(map);
      await new Promise((r) => requestAnimationFrame(r));
      const on = (renderer as unknown as { _container: HTMLCanvasElement })._container;
      const kinds = new Set(["beginPath", "arc", "moveTo", "lineTo", "closePath", "fill", "stroke", "fillText"]);
      const calls = canvas.calls.slice(from).filter((c) => c.canvas === on && kinds.has(c.name));
      g.remove();
      return calls.map((c) => [c.name, c.args, c.name === "fill" || c.name === "fillText" ? c.fillStyle : null]);
    };
    const shapes = (renderer: L.Canvas, own: boolean) => (i: number) => {
      const a = areaAt(i);
      const area = { weight: 1.6, color: `#a0${10 + i}00`, fillColor: `#a0${10 + i}00`, fillOpacity: 0.25, renderer };
      const point = { radius: 5, weight: 1, color: "rgba(0,0,0,0.63)", fillColor: i % 2 ? "#123456" : "#654321", fillOpacity: 1, renderer };
      const glyph = { ...GLYPH_STYLE, glyph: "🦌", renderer };
      return own
        ? [new AreaPolygon(a.ring, area), new AreaCircle(a.centre, { ...area, radius: a.radius }), new PointMarker(a.centre, point), new GlyphMarker(a.ring[1]!, glyph)]
        : [L.polygon(a.ring, area), L.circle(a.centre, { ...area, radius: a.radius }), L.circleMarker(a.centre, point), new GlyphMarker(a.ring[1]!, glyph)];
    };
    const theirs = L.canvas().addTo(map) as L.Canvas;
    const mine = keepingCanvas().addTo(map) as L.Canvas;
    const expected = await drawn(theirs, shapes(theirs, false));
    // Areas, circles, points and glyphs, some cut at the drawn area's edge.
    for (const name of ["arc", "lineTo", "closePath", "fillText"]) expect(expected.some((c) => c[0] === name)).toBe(true);
    expect(await drawn(mine, shapes(mine, true))).toEqual(expected);
  });

  it("leaves no redraw behind for a frame after the map is gone", async () => {
    const errors: unknown[] = [];
    const onError = (e: ErrorEvent) => errors.push(e.error);
    window.addEventListener("error", onError);
    try {
      const renderer = keepingCanvas();
      L.layerGroup(Array.from({ length: 5 }, (_, i) => new PointMarker([-i * 20, i * 20], { radius: 5, renderer }))).addTo(map);
      // The shapes just added ask for a redraw at the next frame; the zoom draws them all now.
      map.setZoom(1, { animate: false });
      map.remove();
      for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
      expect(errors).toEqual([]);
    } finally {
      window.removeEventListener("error", onError);
      map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg() }).setView([0, 0], 0);
    }
  });

  it("sets the dash of a pass over shapes of one style once", async () => {
    const renderer = keepingCanvas();
    const g = L.layerGroup(
      Array.from({ length: 30 }, (_, i) => new PointMarker([-i, i], { radius: 5, weight: 1, color: "#000", fillColor: "#fff", fill: true, renderer })),
    ).addTo(map);
    const dashes = () => canvas.calls.filter((c) => c.name === "setLineDash").length;
    const fills = () => canvas.calls.filter((c) => c.name === "fill").length;
    const [d0, f0] = [dashes(), fills()];
    // The shapes added are drawn together at the next frame.
    await new Promise((r) => requestAnimationFrame(r));
    expect(fills() - f0).toBe(30);
    expect(dashes() - d0).toBe(1);
    // Each shape is still filled in its own colour.
    const fillStyles = canvas.calls.slice(-60).filter((c) => c.name === "fill").map((c) => c.fillStyle);
    expect(new Set(fillStyles)).toEqual(new Set(["#fff"]));
    g.remove();
  });

  it("draws every zone layer's labels on one canvas, in the order the layers were made", () => {
    const style = (color: string) => ({ font: "600 11px sans-serif", color, rim: "#000", rimWidth: 3 });
    const a = zoneLabelCanvas([{ label: "A1", px: 1, py: 1 }, { label: "A2", px: 2, py: 2 }], style("#111"));
    const b = zoneLabelCanvas([{ label: "B1", px: 3, py: 3 }], style("#222"));
    b.addTo(map);
    a.addTo(map);
    const canvases = () => [...el.querySelectorAll<HTMLCanvasElement>("canvas.zone-labels")];
    expect(canvases()).toHaveLength(1);
    expect(canvases()[0]!.dataset.drawn).toBe("3");
    const last = canvas.calls.filter((c) => c.name === "fillText").slice(-3);
    expect(last.map((c) => [c.args[0], c.fillStyle])).toEqual([["A1", "#111"], ["A2", "#111"], ["B1", "#222"]]);
    a.remove();
    expect(canvases()).toHaveLength(1);
    expect(canvases()[0]!.dataset.drawn).toBe("1");
    expect(a.drawn()).toEqual([]);
    expect(b.drawn().map((d) => d.label)).toEqual(["B1"]);
    b.remove();
    expect(canvases()).toHaveLength(0);
  });
});

describe("text labels on the label canvas", () => {
  const css = (values: Record<string, string | undefined>) => values as unknown as CSSStyleDeclaration;

  it.each([
    {
      name: "a region label as the browser computes it",
      cs: {
        fontStyle: "normal",
        fontWeight: "400",
        fontSize: "13px",
        fontFamily: '"Cinzel", Georgia, serif',
        color: "rgb(231, 234, 219)",
        lineHeight: "19.5px",
        letterSpacing: "0.52px",
        textShadow: "rgb(0, 0, 0) 0px 0px 3px, rgb(0, 0, 0) 0px 0px 2px",
      },
      font: 'normal 400 13px "Cinzel", Georgia, serif',
      offsetY: 9.75,
      letterSpacing: "0.52px",
      shadows: [
        { color: "rgb(0, 0, 0)", x: 0, y: 0, blur: 3 },
        { color: "rgb(0, 0, 0)", x: 0, y: 0, blur: 2 },
      ],
    },
    {
      name: "normal spacing and line, no shadow",
      cs: { fontWeight: "600", fontSize: "11px", fontFamily: "Arial", color: "#fff", lineHeight: "normal", letterSpacing: "normal", textShadow: "none" },
      font: "normal 600 11px Arial",
      offsetY: 6.6,
      letterSpacing: "0px",
      shadows: [],
    },
    {
      name: "a line height as a factor, shadows with the colour last or none",
      cs: { fontSize: "10px", color: "rgb(1, 2, 3)", lineHeight: "1.5", textShadow: "1px -2px 4px rgba(0, 0, 0, 0.5), 2px 3px" },
      font: "normal 400 10px sans-serif",
      offsetY: 7.5,
      letterSpacing: "0px",
      shadows: [
        { color: "rgba(0, 0, 0, 0.5)", x: 1, y: -2, blur: 4 },
        { color: "rgb(1, 2, 3)", x: 2, y: 3, blur: 0 },
      ],
    },
  ])("reads the look of the labels' classes: $name", ({ cs, font, offsetY, letterSpacing, shadows }) => {
    expect(textLabelStyle(css(cs))).toEqual({
      font,
      color: cs.color,
      rim: "transparent",
      rimWidth: 0,
      textAlign: "left",
      textBaseline: "middle",
      offsetX: 0,
      offsetY,
      letterSpacing,
      shadows,
    });
  });

  it("takes each layer's look from the CSS of its classes", () => {
    const sheet = document.createElement("style");
    sheet.textContent = `.map-label { font-size: 11px; color: rgb(231, 234, 219); line-height: 16px; }
      .map-label--region { font-size: 13px; letter-spacing: 0.5px; line-height: 20px; }`;
    document.head.appendChild(sheet);
    try {
      const plan = (key: string) => ({ key, color: "#123456", drawings: [{ kind: "label" as const, label: key, px: 0, py: 0 }], zoneLabels: null });
      const looks = ["region", "landmark"].map((key) => {
        const { group } = buildPoiGroups(plan(key), keepingCanvas());
        group.addTo(map);
        const [labels] = layersOf(group) as [ZoneLabelCanvas];
        return labels.style();
      });
      expect(looks.map((l) => [l.font, l.color, l.letterSpacing, l.offsetY])).toEqual([
        ["normal 400 13px sans-serif", "rgb(231, 234, 219)", "0.5px", 10],
        ["normal 400 11px sans-serif", "rgb(231, 234, 219)", "0px", 8],
      ]);
      // The element the look was read from is gone again.
      expect(el.querySelector(".map-label")).toBeNull();
    } finally {
      sheet.remove();
    }
  });

  it.each(VIEWS)("draws each text from the top left of its point, in the middle of its line (zoom $zoom, pan $pan)", ({ zoom, pan }) => {
    map.remove();
    map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg(), minZoom: -4, maxZoom: 4 }).setView([0, 0], 0);
    ensurePane(map, ZONE_LABEL_PANE, 640, false);
    const labels = Array.from({ length: 60 }, (_, i) => ({ label: `T${i}`, px: (i % 10) * 61.3 - 300, py: Math.floor(i / 10) * 47.9 - 150 }));
    const layer = textLabelCanvas(labels, "landmark").addTo(map) as ZoneLabelCanvas;
    map.setZoom(zoom, { animate: false });
    map.panBy(pan as [number, number], { animate: false });
    const drawn = layer.drawn();
    expect(drawn.length).toBeGreaterThan(0);
    const byLabel = new Map(labels.map((l) => [l.label, l]));
    const { offsetY } = layer.style();
    expect(offsetY).toBeGreaterThan(0);
    const lastPass = canvas.calls.filter((c) => c.name === "fillText").slice(-drawn.length);
    for (const [i, d] of drawn.entries()) {
      const l = byLabel.get(d.label)!;
      const p = map.latLngToLayerPoint([-l.py, l.px]);
      expect([d.x, d.y]).toEqual([p.x, p.y]);
      expect(lastPass[i]!.args).toEqual([d.label, p.x, p.y + offsetY!]);
    }
    const ctx = el.querySelector<HTMLCanvasElement>("canvas.map-labels")!.getContext("2d")!;
    expect([ctx.textAlign, ctx.textBaseline]).toEqual(["left", "middle"]);
    expect(canvas.calls.filter((c) => c.name === "measureText")).toHaveLength(0);
  });

  it("draws every label's shadows as soft rims under the texts, each in its shadow's colour", () => {
    const sheet = document.createElement("style");
    sheet.textContent = `.map-label { color: rgb(231, 234, 219); text-shadow: rgb(0, 0, 0) 0px 0px 3px, rgb(9, 9, 9) 1px 2px 2px; }`;
    document.head.appendChild(sheet);
    try {
      const layer = textLabelCanvas([{ label: "T", px: 2, py: 2 }, { label: "U", px: 3, py: 3 }], "landmark").addTo(map) as ZoneLabelCanvas;
      const ctx = el.querySelector<HTMLCanvasElement>("canvas.map-labels")!.getContext("2d")!;
      // The stand-in canvas records the fill style at each call: note the stroke's too.
      const strokes: unknown[] = [];
      const strokeText = ctx.strokeText;
      ctx.strokeText = (...args: Parameters<typeof ctx.strokeText>) => {
        strokes.push([args[0], args[1], args[2], ctx.strokeStyle, ctx.globalAlpha]);
        strokeText(...args);
      };
      const from = canvas.calls.length;
      map.panBy([VIEW.width, 0], { animate: false });
      map.panBy([-VIEW.width, 0], { animate: false });
      const [t, u] = layer.drawn() as [DrawnLabel, DrawnLabel];
      const y = layer.style().offsetY!;
      const rings = (color: string, ox: number, oy: number, blur: number) =>
        shadowRings(blur).flatMap((r) => [t, u].map((d) => [d.label, d.x + ox, d.y + y + oy, color, r.alpha]));
      expect(strokes).toEqual([...rings("rgb(0, 0, 0)", 0, 0, 3), ...rings("rgb(9, 9, 9)", 1, 2, 2)]);
      const drawnAfter = canvas.calls.slice(from).filter((c) => c.name === "fillText" || c.name === "strokeText");
      expect(drawnAfter.slice(-2).map((c) => [c.name, c.args[0], c.fillStyle])).toEqual([
        ["fillText", "T", "rgb(231, 234, 219)"],
        ["fillText", "U", "rgb(231, 234, 219)"],
      ]);
      expect(ctx.globalAlpha).toBe(1);
    } finally {
      sheet.remove();
    }
  });

  it("lies under every zone label on the one label canvas, and the canvas names the kinds it shows", () => {
    const zoneStyle = { font: "600 11px sans-serif", color: "#111", rim: "#000", rimWidth: 3 };
    const zones = zoneLabelCanvas([{ label: "Z", px: 1, py: 1 }], zoneStyle);
    const texts = textLabelCanvas([{ label: "T", px: 2, py: 2 }, { label: "U", px: 3, py: 3 }], "region");
    zones.addTo(map);
    texts.addTo(map);
    const canvases = [...el.querySelectorAll<HTMLCanvasElement>("canvas")];
    expect(canvases).toHaveLength(1);
    const c = canvases[0]!;
    expect(["map-labels", "zone-labels"].map((k) => c.classList.contains(k))).toEqual([true, true]);
    expect(c.dataset).toMatchObject({ drawn: "1", textLabels: "2" });
    expect(canvas.filledTexts().slice(-3)).toEqual(["T", "U", "Z"]);
    zones.remove();
    expect(c.classList.contains("zone-labels")).toBe(false);
    expect(c.classList.contains("map-labels")).toBe(true);
    expect(c.dataset).toMatchObject({ drawn: "0", textLabels: "2" });
    zones.addTo(map);
    texts.remove();
    expect(c.classList.contains("map-labels")).toBe(false);
    expect(c.dataset).toMatchObject({ drawn: "1", textLabels: "0" });
    expect(texts.drawn()).toEqual([]);
  });
});

describe("room layers by id", () => {
  const state = (marks: { id: string; px: number }[], lines: { id: string; px: number }[], players: { id: string; px: number }[]) =>
    readRoomState({
      playerId: "me",
      players: [{ id: "me", name: "Yo", color: "#101010", px: 1, py: 1 }, ...players.map((p) => ({ ...p, name: p.id, color: "#202020", py: 1 }))],
      marks: marks.map((m) => ({ ...m, py: 1, label: m.id, ownerName: "", playerId: "me" })),
      notes: [],
      lines: lines.map((l) => ({ id: l.id, points: [{ px: 0, py: 0 }, { px: l.px, py: 5 }], color: null, playerId: "me" })),
    } as never);

  it("adds, moves and removes only what changed between two states", () => {
    const overlays = L.featureGroup().addTo(map);
    const players = L.featureGroup().addTo(map);
    const room = new RoomDrawing(overlays, players, { removeOwn: () => {} });
    room.draw(state([{ id: "m1", px: 1 }, { id: "m2", px: 2 }, { id: "m3", px: 3 }], [{ id: "l1", px: 5 }, { id: "l2", px: 6 }], [{ id: "p", px: 4 }]));
    const [l1, l2, m1, m2] = layersOf(overlays) as L.Path[];
    const player = layersOf(players)[0] as L.CircleMarker;
    const added = vi.fn();
    overlays.on("layeradd", added);
    room.draw(state([{ id: "m1", px: 1 }, { id: "m2", px: 9 }, { id: "m4", px: 4 }], [{ id: "l1", px: 5 }, { id: "l2", px: 7 }], [{ id: "p", px: 8 }]));
    const now = layersOf(overlays);
    expect(now.includes(l1!)).toBe(true);
    expect(now.includes(m1!)).toBe(true);
    expect(now.includes(m2!)).toBe(true);
    expect((m2 as L.CircleMarker).getLatLng()).toEqual(L.latLng(-1, 9));
    expect(now.includes(l2!)).toBe(false);
    expect(now).toHaveLength(5);
    // The line that changed and the new mark.
    expect(added).toHaveBeenCalledTimes(2);
    expect(layersOf(players).length === 1 && layersOf(players)[0] === player).toBe(true);
    expect(player.getLatLng()).toEqual(L.latLng(-1, 8));
    room.draw(state([], [], []));
    expect(layersOf(overlays)).toHaveLength(0);
    expect(layersOf(players)).toHaveLength(0);
  });

  it("adds what a state appended to the one before, and still restyles and moves the shapes it shares with it", () => {
    const mark = (i: number, px = i) => ({ id: `m${i}`, px, py: 1, label: "", ownerName: "", playerId: "p2" });
    const raw = (color: string, marks: ReturnType<typeof mark>[]) => ({
      playerId: "me",
      players: [
        { id: "me", name: "Yo", color: "#101010", px: 1, py: 1 },
        { id: "p2", name: "Ana", color, px: 5, py: 5 },
      ],
      marks,
      notes: [{ id: "n1", px: 3, py: 3, text: "nota", playerId: "p2" }],
      lines: [{ id: "l1", points: [{ px: 0, py: 0 }, { px: 5, py: 5 }], color: null, playerId: "p2" }],
    });
    const overlays = L.featureGroup().addTo(map);
    const room = new RoomDrawing(overlays, L.featureGroup().addTo(map), { removeOwn: () => {} });
    const first = raw("#202020", [mark(0), mark(1)]);
    room.draw(readRoomState(first as never));
    const [line, m0, m1] = layersOf(overlays) as L.Path[];
    const added = vi.fn();
    overlays.on("layeradd", added);
    const grown = withAppends(first, [{ path: ["marks"], items: [mark(2)] }]);
    room.draw(readRoomState(grown as never));
    expect(added).toHaveBeenCalledTimes(1);
    expect(layersOf(overlays).slice(0, 3)).toEqual([line, m0, m1]);
    // The same entries under another colour of their owner: every shape of the owner anew.
    const fill = (l: L.Layer) => ((l as L.Path).options as L.PathOptions).fillColor ?? (l as L.Path).options.color;
    const recoloured = { ...(grown as typeof first), players: raw("#303030", []).players };
    room.draw(readRoomState(recoloured as never));
    const shapes = layersOf(overlays).filter((l) => l instanceof L.Path);
    expect(shapes.map(fill)).toEqual(["#303030", "#303030", "#303030", "#303030"]);
    expect(shapes.includes(m0!)).toBe(false);
    // A mark that moved is a new entry of the same id: moved, not made again.
    const kept = shapes[1] as L.CircleMarker;
    room.draw(readRoomState({ ...recoloured, marks: [mark(0, 40), ...recoloured.marks.slice(1)] } as never));
    expect(layersOf(overlays).includes(kept)).toBe(true);
    expect(kept.getLatLng()).toEqual(L.latLng(-1, 40));
  });

  it("keeps overlays that share an id apart", () => {
    const overlays = L.featureGroup().addTo(map);
    const room = new RoomDrawing(overlays, L.featureGroup().addTo(map), { removeOwn: () => {} });
    room.draw(state([{ id: "x", px: 1 }, { id: "x", px: 2 }], [{ id: "x", px: 5 }], []));
    expect(layersOf(overlays)).toHaveLength(3);
  });

  it("keeps an appended overlay apart from one drawn before under the same id, and prunes by the same keys after", () => {
    const mark = (px: number) => ({ id: "x", px, py: 1, label: "", ownerName: "", playerId: "me" });
    const players = [{ id: "me", name: "Yo", color: "#101010", px: 1, py: 1 }];
    const first = { playerId: "me", players, marks: [mark(1)], notes: [], lines: [] };
    const overlays = L.featureGroup().addTo(map);
    const room = new RoomDrawing(overlays, L.featureGroup().addTo(map), { removeOwn: () => {} });
    const places = () => layersOf(overlays).map((l) => (l as L.CircleMarker).getLatLng().lng);
    room.draw(readRoomState(first as never));
    const grown = withAppends(first, [{ path: ["marks"], items: [mark(2)] }]);
    room.draw(readRoomState(grown as never));
    const again = withAppends(grown, [{ path: ["marks"], items: [mark(3)] }]) as typeof first;
    room.draw(readRoomState(again as never));
    expect(places()).toEqual([1, 2, 3]);
    // The first one gone: the others keep their places under the keys a whole state gives them.
    room.draw(readRoomState({ ...again, marks: again.marks.slice(1) } as never));
    expect(places().sort()).toEqual([2, 3]);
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

  it.each([
    { first: 90, again: 90, writes: false },
    { first: null, again: null, writes: false },
    { first: 90, again: 91, writes: true },
    { first: 90, again: null, writes: true },
    { first: null, again: 0, writes: true },
  ])("a sample with heading $again after $first changes the arrow's element: $writes", async ({ first, again, writes }) => {
    const a = createPlayerArrow({ arrow: "#ABCDEF", point: "#123456" });
    a.setHeading(first);
    const seen = new MutationObserver(() => {});
    seen.observe(a.element, { attributes: true });
    a.setHeading(again);
    expect(seen.takeRecords().length > 0).toBe(writes);
    seen.disconnect();
    expect(a.element.classList.contains("no-heading")).toBe(again === null);
    expect(a.element.style.transform).toBe(again === null ? "" : `rotate(${again}deg)`);
  });
});
