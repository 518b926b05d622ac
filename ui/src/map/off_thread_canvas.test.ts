import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import L from "leaflet";
import { drawRequest, freshMemory, type DrawAnswer, type DrawRequest, type LabelsRequest, type UnitsRequest } from "./canvas_draw";
import {
  AreaCircle,
  BATCH_WAIT_MS,
  AreaPolygon,
  ensurePane,
  GlyphMarker,
  keepingCanvas,
  keepingSvg,
  PointMarker,
  ZONE_LABEL_PANE,
  zoneLabelCanvas,
  type ZoneLabelCanvas,
  prestartDrawWorkers,
  startDrawWorker,
} from "./renderers";
import { GLYPH_STYLE } from "./leaflet_layers";
import { installCanvas2d, type Canvas2d } from "../test/canvas_2d";

/** A draw worker run in the test's own thread: it keeps the requests until told to answer,
 *  then draws each as the worker does, on a canvas of its own whose calls are recorded. */
class TestDrawWorker {
  onmessage: ((e: MessageEvent<DrawAnswer>) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  onmessageerror: ((e: Event) => void) | null = null;
  readonly requests: DrawRequest[] = [];
  readonly canvas = document.createElement("canvas");
  readonly memory = freshMemory();
  terminated = false;

  postMessage(req: DrawRequest): void {
    this.requests.push(req);
  }
  terminate(): void {
    this.terminated = true;
  }
  answerAll(): { close: () => void }[] {
    const bitmaps = [];
    for (const req of this.requests.splice(0)) {
      const ctx = this.canvas.getContext("2d")!;
      ctx.setTransform(req.ratio, 0, 0, req.ratio, -req.minX * req.ratio, -req.minY * req.ratio);
      drawRequest(this.memory, req, ctx);
      const bitmap = { id: req.id, close: vi.fn() };
      bitmaps.push(bitmap);
      this.onmessage?.({ data: { id: req.id, bitmap } } as unknown as MessageEvent<DrawAnswer>);
    }
    return bitmaps;
  }
  fail(): void {
    this.onerror?.(new Event("error"));
  }
}

let el: HTMLDivElement;
let map: L.Map;
let canvas: Canvas2d;
let worker: TestDrawWorker;
const startWorker = () => (worker = new TestDrawWorker()) as unknown as Worker;

beforeEach(() => {
  canvas = installCanvas2d();
  el = document.createElement("div");
  Object.defineProperty(el, "clientWidth", { value: 400 });
  Object.defineProperty(el, "clientHeight", { value: 300 });
  document.body.appendChild(el);
  map = L.map(el, { crs: L.CRS.Simple, renderer: keepingSvg(), minZoom: -4, maxZoom: 4 }).setView([0, 0], 0);
  ensurePane(map, ZONE_LABEL_PANE, 640, false);
});

afterEach(() => {
  map.remove();
  el.remove();
  canvas.restore();
});

const frame = () => new Promise((r) => requestAnimationFrame(r));
/** The end of the page's task, where a canvas sends what it was asked to draw in it. */
const sent = () => Promise.resolve();

// Areas, circles, points and glyphs about the view, some across the drawn area's edge.
function shapes(renderer: L.Renderer, own: boolean, from: number, to: number): L.Layer[] {
  const out: L.Layer[] = [];
  for (let i = from; i < to; i++) {
    const x = (i % 9) * 97.3 - 420;
    const y = Math.floor(i / 9) * 83.1 - 330;
    const size = 3 + (i % 5) * 41.7;
    const ring: L.LatLngExpression[] = [[-y, x], [-y, x + size], [-(y + size * 0.8), x + size * 0.6], [-(y + size), x - size * 0.3]];
    const area = { weight: 1.6, color: `#a0${10 + i}00`, fillColor: `#a0${10 + i}00`, fillOpacity: 0.25, renderer };
    const point = { radius: 5, weight: 1, color: "rgba(0,0,0,0.63)", fillColor: i % 2 ? "#123456" : "#654321", fillOpacity: 1, renderer };
    const glyph = { ...GLYPH_STYLE, glyph: i % 2 ? "🦌" : "🐗", renderer };
    const line = { weight: 2, color: "#0f0", dashArray: "4 4", renderer };
    out.push(
      own ? new AreaPolygon(ring, area) : L.polygon(ring, area),
      own ? new AreaCircle([-y, x], { ...area, radius: size / 2 }) : L.circle([-y, x], { ...area, radius: size / 2 }),
      own ? new PointMarker([-y, x], point) : L.circleMarker([-y, x], point),
      new GlyphMarker(ring[1]!, glyph),
      // Paths of Leaflet's own kinds drawn as Leaflet draws them.
      L.polyline(ring, line),
    );
  }
  return out;
}

// Leaflet sets the dash at every outline; a pass sets it when it changes.
/** A canvas drawn by a test worker, with the shapes `from` to `to` on it, its pass sent. */
async function drawnByWorker(from: number, to: number): Promise<{ renderer: L.Canvas; c: HTMLCanvasElement }> {
  const renderer = keepingCanvas({ drawWorker: startWorker });
  L.layerGroup(shapes(renderer, true, from, to)).addTo(map);
  await frame();
  await sent();
  return { renderer, c: (renderer as unknown as { _container: HTMLCanvasElement })._container };
}

const DRAWN = new Set(["beginPath", "rect", "arc", "moveTo", "lineTo", "closePath", "fill", "stroke", "fillText"]);
/** The shapes drawn on a canvas since call `from`, without the outline of a clip. */
function callsOn(on: HTMLCanvasElement, from: number): unknown[][] {
  const calls = canvas.calls.slice(from).filter((c) => c.canvas === on && DRAWN.has(c.name));
  return calls
    .filter((c, i) => c.name !== "rect" && !(c.name === "beginPath" && calls[i + 1]?.name === "rect"))
    .map((c) => [c.name, c.args, c.name === "fill" || c.name === "fillText" ? c.fillStyle : null]);
}

/** Runs `act`, then the passes it asked for on Leaflet's canvas `reference` and on the test
 *  worker: the calls of each, and the requests the worker was sent. */
const comparedPasses = (reference: HTMLCanvasElement) => async (act: () => void) => {
  const from = canvas.calls.length;
  act();
  await frame();
  await sent();
  const expected = callsOn(reference, from);
  const reqs = worker.requests.slice();
  worker.answerAll();
  return { expected, drawn: callsOn(worker.canvas, from), reqs };
};

describe("a map canvas drawn by a worker", () => {
  it("draws the very calls of Leaflet's canvas, pass after pass, with paints named since the last", async () => {
    const theirs = L.canvas().addTo(map) as L.Canvas;
    const mine = keepingCanvas({ drawWorker: startWorker }).addTo(map) as L.Canvas;
    const reference = (theirs as unknown as { _container: HTMLCanvasElement })._container;
    const passes = comparedPasses(reference);
    const first = await passes(() => {
      L.layerGroup(shapes(theirs, false, 0, 30)).addTo(map);
      L.layerGroup(shapes(mine, true, 0, 30)).addTo(map);
    });
    for (const name of ["arc", "lineTo", "closePath", "fillText"]) expect(first.expected.some((c) => c[0] === name)).toBe(true);
    expect(first.drawn).toEqual(first.expected);
    // One request for the pass, whatever asked for it in the task.
    expect(first.reqs).toHaveLength(1);
    // Shapes of new paints, on a canvas that already holds the first ones; then a zoom.
    const more = await passes(() => {
      L.layerGroup(shapes(theirs, false, 30, 45)).addTo(map);
      L.layerGroup(shapes(mine, true, 30, 45)).addTo(map);
    });
    expect(more.drawn).toEqual(more.expected);
    const zoomed = await passes(() => map.setZoom(1, { animate: false }));
    expect(zoomed.drawn.length).toBeGreaterThan(0);
    expect(zoomed.drawn).toEqual(zoomed.expected);
  });

  it("keeps its drawing where it lies until the worker's drawing of the new place comes back", async () => {
    // A page that can scale the canvas, as the shells' can.
    const browser = L.Browser as { any3d: boolean };
    const any3d = browser.any3d;
    browser.any3d = true;
    onTestFinished(() => {
      browser.any3d = any3d;
    });
    const { renderer, c } = await drawnByWorker(0, 10);
    const images = () => canvas.calls.filter((k) => k.canvas === c && k.name === "drawImage").map((k) => k.args[0]);
    // Nothing is shown before the worker's drawing: not even a cleared canvas of the new size.
    expect(c.style.transform).toBe("");
    expect(images()).toEqual([]);
    expect(c.dataset.pending).toBe("1");
    const [first] = worker.answerAll();
    expect(c.dataset.pending).toBe("0");
    const bounds = () => (renderer as unknown as { _bounds: L.Bounds })._bounds;
    const shownMin = bounds().min!;
    expect([c.width, c.height]).toEqual([bounds().getSize().x, bounds().getSize().y]);
    expect(L.DomUtil.getPosition(c)).toEqual(shownMin);
    expect(images()).toEqual([first]);
    expect(first!.close).toHaveBeenCalled();
    const corner = map.layerPointToLatLng(shownMin);
    const size = [c.width, c.height];

    map.setZoom(1, { animate: false });
    await sent();
    // The old drawing, scaled, where its area lies at the new zoom.
    expect([c.width, c.height]).toEqual(size);
    expect(images()).toEqual([first]);
    const at = map.latLngToLayerPoint(corner);
    expect(c.style.transform).toBe(`translate3d(${at.x}px,${at.y}px,0) scale(2)`);

    const [second] = worker.answerAll();
    expect(images()).toEqual([first, second]);
    expect(L.DomUtil.getPosition(c)).toEqual(bounds().min);
    expect(c.style.transform).not.toContain("scale");
  });

  it("holds a drawing that comes back during a zoom's animation until the zoom ends", async () => {
    const { renderer, c } = await drawnByWorker(0, 10);
    const images = () => canvas.calls.filter((k) => k.canvas === c && k.name === "drawImage").length;
    const moving = map as unknown as { _animatingZoom: boolean };
    moving._animatingZoom = true;
    worker.answerAll();
    expect(images()).toBe(0);
    moving._animatingZoom = false;
    map.fire("zoom");
    expect(images()).toBe(1);
    expect(L.DomUtil.getPosition(c)).toEqual((renderer as unknown as { _bounds: L.Bounds })._bounds.min);
  });

  it("draws again when its worker says the page's fonts are in, the labels drawn before in a fallback face", async () => {
    const { c } = await drawnByWorker(0, 10);
    worker.answerAll();
    await frame();
    expect(worker.requests).toHaveLength(0);
    worker.onmessage?.({ data: { fontsLoaded: true } } as unknown as MessageEvent<DrawAnswer>);
    await sent();
    expect(worker.requests).toHaveLength(1);
    expect(c.dataset.pending).toBe("1");
    worker.answerAll();
    expect(c.dataset.pending).toBe("0");
  });

  it("draws on the page from the moment its worker fails", async () => {
    const { renderer, c } = await drawnByWorker(18, 36);
    const from = canvas.calls.length;
    const failed = worker;
    failed.fail();
    expect(failed.terminated).toBe(true);
    expect(c.width).toBeGreaterThan(0);
    expect(callsOn(c, from).filter((k) => k[0] === "arc").length).toBeGreaterThan(0);
    // Later passes too.
    const again = canvas.calls.length;
    map.setZoom(1, { animate: false });
    await sent();
    expect(failed.requests).toHaveLength(1);
    expect(callsOn(c, again).filter((k) => k[0] === "arc").length).toBeGreaterThan(0);
  });

  it("shows the worker's drawings as the bitmaps themselves, on a canvas that takes the map's pointer events", async () => {
    canvas.restore();
    canvas = installCanvas2d({ bitmaps: true });
    const renderer = keepingCanvas({ drawWorker: startWorker });
    const point = new PointMarker([0, 0], { radius: 5, renderer }).bindTooltip("Fuente").addTo(map);
    const page = (renderer as unknown as { _ctx: CanvasRenderingContext2D })._ctx;
    await frame();
    await sent();
    const shown = (renderer as unknown as { _container: HTMLCanvasElement })._container;
    expect(shown.parentNode).toBe(map.getPane("overlayPane"));
    expect(shown.classList.contains("leaflet-zoom-animated")).toBe(true);
    expect(map.getPane("overlayPane")!.querySelectorAll("canvas")).toHaveLength(1);
    const [bitmap] = worker.answerAll();
    const taken = canvas.calls.filter((k) => k.canvas === shown && k.name === "transferFromImageBitmap").map((k) => k.args[0]);
    expect(taken).toEqual([bitmap]);
    // Taken, not copied: the canvas owns it now.
    expect(bitmap!.close).not.toHaveBeenCalled();
    expect(canvas.calls.some((k) => k.name === "drawImage")).toBe(false);
    expect(L.DomUtil.getPosition(shown)).toEqual((renderer as unknown as { _bounds: L.Bounds })._bounds.min);

    // The pointer over the point, on the canvas that shows it: its tooltip opens.
    const at = map.latLngToContainerPoint([0, 0]);
    const box = map.getContainer().getBoundingClientRect();
    shown.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: box.left + at.x, clientY: box.top + at.y }));
    await new Promise((r) => setTimeout(r, 50));
    expect(point.isTooltipOpen()).toBe(true);

    // A failed worker gives the pane the page's own canvas back, drawn on by the page.
    const from = canvas.calls.length;
    worker.fail();
    const back = (renderer as unknown as { _container: HTMLCanvasElement })._container;
    expect(back).not.toBe(shown);
    expect(shown.parentNode).toBeNull();
    expect(back.parentNode).toBe(map.getPane("overlayPane"));
    expect(back.classList.contains("leaflet-zoom-animated")).toBe(true);
    expect(canvas.calls.slice(from).some((k) => k.name === "arc" && (k.canvas as HTMLCanvasElement) === back)).toBe(true);
    expect(page.canvas).toBe(back);
  });

  it("shows the drawings of the passes sent in one task together", async () => {
    const workers: TestDrawWorker[] = [];
    const start = () => {
      const w = new TestDrawWorker();
      workers.push(w);
      return w as unknown as Worker;
    };
    const renderer = keepingCanvas({ drawWorker: start });
    L.layerGroup(shapes(renderer, true, 0, 10)).addTo(map);
    const labels = zoneLabelCanvas([{ label: "A", px: 0, py: 0 }], { font: "11px sans-serif", color: "#fff", rim: "#000", rimWidth: 3 }, { drawWorker: start });
    labels.addTo(map);
    await sent();
    const [points, text] = workers as [TestDrawWorker, TestDrawWorker];
    const pc = (renderer as unknown as { _container: HTMLCanvasElement })._container;
    const lc = el.querySelector<HTMLCanvasElement>("canvas.zone-labels")!;
    const images = (c: HTMLCanvasElement) => canvas.calls.filter((k) => k.canvas === c && k.name === "drawImage").length;
    points.answerAll();
    expect(images(pc)).toBe(0);
    text.answerAll();
    expect([images(pc), images(lc)]).toEqual([1, 1]);

    // A pass that is not answered keeps the other waiting only a while.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    map.setZoom(1, { animate: false });
    await sent();
    points.answerAll();
    expect(images(pc)).toBe(1);
    vi.advanceTimersByTime(BATCH_WAIT_MS);
    expect(images(pc)).toBe(2);
    // Nor does one whose worker failed.
    map.setZoom(2, { animate: false });
    await sent();
    points.answerAll();
    text.fail();
    expect(images(pc)).toBe(3);
  });

  it("draws every zone layer's labels as the page would, sending each layer's labels once", async () => {
    const style = (color: string) => ({ font: "600 11px sans-serif", color, rim: "#000", rimWidth: 3 });
    const grid = (name: string) => Array.from({ length: 40 }, (_, i) => ({ label: `${name}${i}`, px: (i % 8) * 60 - 200, py: Math.floor(i / 8) * 60 - 150 }));
    const a = zoneLabelCanvas(grid("A"), style("#111"), { drawWorker: startWorker }).addTo(map) as ZoneLabelCanvas;
    const b = zoneLabelCanvas(grid("B"), style("#222")).addTo(map) as ZoneLabelCanvas;
    await sent();
    const texts = () => canvas.calls.filter((k) => k.canvas === worker.canvas && k.name === "fillText").map((k) => [k.args[0], k.args[1], k.args[2], k.fillStyle]);
    const expected = () => [...a.drawn(), ...b.drawn()].map((d) => [d.label, d.x, d.y, d.label.startsWith("A") ? "#111" : "#222"]);
    const pass = () => {
      const from = canvas.calls.length;
      const reqs = worker.requests.splice(0) as LabelsRequest[];
      worker.requests.push(...reqs);
      worker.answerAll();
      return { reqs, texts: texts().slice(texts().length - (canvas.calls.length - from)) };
    };
    let p = pass();
    expect(p.reqs).toHaveLength(1);
    expect(p.reqs[0]!.sets.map((s) => s.labels[0]!.label)).toEqual(["A0", "B0"]);
    expect(texts()).toEqual(expected());
    expect(a.drawn().length).toBeGreaterThan(0);

    map.setZoom(1, { animate: false });
    await sent();
    const before = texts().length;
    p = pass();
    // The worker holds the labels: a pass sends only where they go.
    expect(p.reqs[0]!.sets).toEqual([]);
    expect(texts().slice(before)).toEqual(expected());

    a.remove();
    await sent();
    const left = texts().length;
    pass();
    expect(texts().slice(left)).toEqual(expected());
    expect(texts().slice(left).every((t) => String(t[0]).startsWith("B"))).toBe(true);
    // The worker lets go of a layer no longer shown.
    expect(worker.memory.labelSets.size).toBe(1);
    // Shown again, its labels are sent again.
    a.addTo(map);
    await sent();
    const back = worker.requests[0] as LabelsRequest;
    expect(back.sets.map((s) => s.labels[0]!.label)).toEqual(["A0"]);
    const again = texts().length;
    worker.answerAll();
    expect(texts().slice(again)).toEqual(expected());
  });
});

/** The shapes of `shapes` but Leaflet's own polylines: the point layers' kinds only. */
const pointKinds = (renderer: L.Renderer, own: boolean, from: number, to: number) =>
  shapes(renderer, own, from, to).filter((l) => !(l instanceof L.Polyline) || l instanceof L.Polygon);

/** A zoom step as the end of a zoom's animation makes it: the map moved to the new zoom,
 *  then its zoom and move ended, without the reset of every path that a step without an
 *  animation makes. */
function animatedZoomEnd(zoom: number, center: L.LatLngExpression = map.getCenter()): void {
  const m = map as unknown as { _move(c: L.LatLng, z: number): void; _moveEnd(changed: boolean): void };
  m._move(L.latLng(center), zoom);
  m._moveEnd(true);
}

describe("a canvas of the point layers' shapes drawn by a worker", () => {
  it("sends the shapes once in map units, then only where they go, and draws Leaflet's very calls", async () => {
    const theirs = L.canvas().addTo(map) as L.Canvas;
    const mine = keepingCanvas({ drawWorker: startWorker }).addTo(map) as L.Canvas;
    const reference = (theirs as unknown as { _container: HTMLCanvasElement })._container;
    L.layerGroup(pointKinds(theirs, false, 0, 45)).addTo(map);
    L.layerGroup(pointKinds(mine, true, 0, 45)).addTo(map);
    const passes = comparedPasses(reference);
    const first = await passes(() => {});
    expect(first.reqs.map((r) => r.kind)).toEqual(["units"]);
    expect((first.reqs[0] as UnitsRequest).units).not.toBeNull();
    for (const name of ["arc", "lineTo", "closePath", "fillText"]) expect(first.expected.some((c) => c[0] === name)).toBe(true);
    expect(first.drawn).toEqual(first.expected);
    // Zoom steps each way and a pan out of the drawn area: only the placement goes, and the
    // worker places, culls, clips and simplifies as Leaflet does.
    for (const act of [() => map.setZoom(2, { animate: false }), () => map.panBy([260, -190], { animate: false }), () => map.setZoom(-2, { animate: false })]) {
      const p = await passes(act);
      expect(p.reqs).toHaveLength(1);
      const req = p.reqs[0] as UnitsRequest;
      expect([req.kind, req.units, req.paints, req.glyphs]).toEqual(["units", null, [], []]);
      expect(p.drawn.length).toBeGreaterThan(0);
      expect(p.drawn).toEqual(p.expected);
    }
  });

  it("sends the shapes again after one is added, moved, restyled or removed", async () => {
    const theirs = L.canvas().addTo(map) as L.Canvas;
    const mine = keepingCanvas({ drawWorker: startWorker }).addTo(map) as L.Canvas;
    const reference = (theirs as unknown as { _container: HTMLCanvasElement })._container;
    const ours = pointKinds(mine, true, 0, 20) as L.Path[];
    const refs = pointKinds(theirs, false, 0, 20) as L.Path[];
    L.layerGroup(refs).addTo(map);
    L.layerGroup(ours).addTo(map);
    await frame();
    await sent();
    worker.answerAll();
    const changes: [string, (list: L.Path[], r: L.Renderer, own: boolean) => void][] = [
      ["added", (_, r, own) => L.layerGroup(pointKinds(r, own, 20, 26)).addTo(map)],
      ["moved", (list) => (list[2] as L.CircleMarker).setLatLng([-40, 75])],
      ["restyled", (list) => list[7]!.setStyle({ fillColor: "#00ff00" })],
      ["removed", (list) => list[0]!.remove()],
    ];
    for (const [what, change] of changes) {
      const from = canvas.calls.length;
      change(refs, theirs, false);
      change(ours, mine, true);
      await frame();
      await sent();
      const reqs = worker.requests.slice() as UnitsRequest[];
      worker.answerAll();
      expect([what, reqs.length, reqs[0]!.units !== null]).toEqual([what, 1, true]);
      // Leaflet's canvas draws again only about the change: the whole of it, to compare.
      const whole = canvas.calls.length;
      (theirs as unknown as { _redraw(): void })._redraw();
      expect(callsOn(worker.canvas, from)).toEqual(callsOn(reference, whole));
    }
  });

  it("finds the path under the pointer after a zoom step that projected nothing on the page, placing only those near it", async () => {
    const renderer = keepingCanvas({ drawWorker: startWorker });
    const area = { weight: 2, color: "#a01000", fillColor: "#a01000", fillOpacity: 0.25, renderer };
    const paths: [string, L.Path, L.LatLngExpression][] = [
      ["point", new PointMarker([-10, 10], { radius: 5, renderer }), [-10, 10]],
      ["circle", new AreaCircle([-30, 120], { ...area, radius: 12 }), [-36, 126]],
      ["area", new AreaPolygon([[-60, 40], [-60, 80], [-90, 80], [-90, 40]], area), [-84, 74]],
      ["glyph", new GlyphMarker([-100, 140], { radius: 9, stroke: false, glyph: "🦌", renderer }), [-100, 140]],
    ];
    for (const [name, path] of paths) path.bindTooltip(name);
    L.layerGroup(paths.map((p) => p[1])).addTo(map);
    await frame();
    await sent();
    worker.answerAll();
    const c = (renderer as unknown as { _container: HTMLCanvasElement })._container;
    const placed = paths.map(([, path]) => vi.spyOn(path as unknown as { _project(): void }, "_project"));
    animatedZoomEnd(2, [-50, 70]);
    await sent();
    // The step sent only the placement, and no path was projected on the page for it.
    expect((worker.requests.at(-1) as UnitsRequest).units).toBeNull();
    expect(placed.map((p) => p.mock.calls.length)).toEqual([0, 0, 0, 0]);
    worker.answerAll();
    const box = map.getContainer().getBoundingClientRect();
    for (const [name, path, at] of paths) {
      const px = map.latLngToContainerPoint(at);
      const pointer = { bubbles: true, clientX: box.left + px.x, clientY: box.top + px.y };
      c.dispatchEvent(new MouseEvent("mousemove", pointer));
      await new Promise((r) => setTimeout(r, 40));
      expect([name, paths.filter((p) => p[1].isTooltipOpen()).map((p) => p[0])]).toEqual([name, [name]]);
      const clicked = vi.fn();
      path.on("click", clicked);
      c.dispatchEvent(new MouseEvent("click", pointer));
      expect([name, clicked.mock.calls.length]).toEqual([name, 1]);
    }
    // The area away from the pointer is not placed for its test.
    animatedZoomEnd(1);
    placed[2]!.mockClear();
    const off = map.latLngToContainerPoint([-10, 10]);
    c.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: box.left + off.x, clientY: box.top + off.y }));
    await new Promise((r) => setTimeout(r, 40));
    expect(paths[0]![1].isTooltipOpen()).toBe(true);
    expect(placed[2]!).not.toHaveBeenCalled();
    // And found where it lies in this view.
    const on = map.latLngToContainerPoint([-62, 42]);
    c.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: box.left + on.x, clientY: box.top + on.y }));
    await new Promise((r) => setTimeout(r, 40));
    expect(paths[2]![1].isTooltipOpen()).toBe(true);
  });

  it("draws on the page where the view is when its worker fails after a zoom step", async () => {
    const renderer = keepingCanvas({ drawWorker: startWorker });
    new PointMarker([-10, 10], { radius: 5, renderer }).addTo(map);
    await frame();
    await sent();
    worker.answerAll();
    animatedZoomEnd(2, [-30, 50]);
    await sent();
    const from = canvas.calls.length;
    worker.fail();
    const c = (renderer as unknown as { _container: HTMLCanvasElement })._container;
    const at = map.latLngToLayerPoint([-10, 10]);
    expect(callsOn(c, from).filter((k) => k[0] === "arc").map((k) => (k[1] as number[]).slice(0, 2))).toEqual([[at.x, at.y]]);
  });

  it("sends the paints and shapes again to the worker of a canvas shown anew", async () => {
    const renderer = keepingCanvas({ drawWorker: startWorker });
    const group = L.layerGroup(pointKinds(renderer, true, 30, 45)).addTo(map);
    await frame();
    await sent();
    const before = worker;
    before.answerAll();
    group.remove();
    renderer.remove();
    group.addTo(map);
    await frame();
    await sent();
    expect(worker).not.toBe(before);
    const req = worker.requests[0] as UnitsRequest;
    expect(req.units).not.toBeNull();
    expect(req.paints.length).toBeGreaterThan(0);
    const from = canvas.calls.length;
    worker.answerAll();
    expect(canvas.calls.slice(from).some((k) => k.canvas === worker.canvas && k.name === "arc")).toBe(true);
  });
});

describe("the projection of a zoom step", () => {
  it("places what comes after the step where the map places it", () => {
    const renderer = keepingCanvas({ drawWorker: () => null });
    new PointMarker([-10, 10], { radius: 5, renderer }).addTo(map);
    map.setZoom(2, { animate: false });
    map.panBy([173, -91], { animate: false });
    map.setZoom(1, { animate: false });
    const later = new PointMarker([-37, 52], { radius: 5, renderer }).addTo(map);
    expect((later as unknown as { _point: L.Point })._point).toEqual(map.latLngToLayerPoint([-37, 52]));
  });
});

describe("the map canvases' draw workers", () => {
  /** A page's Worker that keeps what it is sent. */
  class PageWorker {
    static made: PageWorker[] = [];
    onerror: ((e: Event) => void) | null = null;
    onmessageerror: ((e: Event) => void) | null = null;
    readonly sent: unknown[] = [];
    terminated = false;
    constructor() {
      PageWorker.made.push(this);
    }
    postMessage(m: unknown) {
      this.sent.push(m);
    }
    terminate() {
      this.terminated = true;
    }
  }

  beforeEach(() => {
    PageWorker.made = [];
    vi.stubGlobal("Worker", PageWorker);
    vi.stubGlobal("OffscreenCanvas", class {});
    vi.stubGlobal("createImageBitmap", () => {});
    const style = document.createElement("style");
    style.textContent = `@font-face { font-family: "Cinzel"; src: url(/assets/cinzel.woff2); }`;
    document.head.appendChild(style);
    onTestFinished(() => style.remove());
  });
  afterEach(() => vi.unstubAllGlobals());

  it("are started ahead with the page's fonts, and handed out in turn; one that failed while spare is not", () => {
    prestartDrawWorkers(2);
    prestartDrawWorkers(2); // already two spare: none more
    expect(PageWorker.made).toHaveLength(2);
    const [first, second] = PageWorker.made;
    for (const w of [first!, second!]) expect(w.sent).toEqual([{ fonts: [expect.objectContaining({ family: "Cinzel" })] }]);
    const failed = new Event("error", { cancelable: true });
    second!.onerror?.(failed);
    expect(second!.terminated).toBe(true);
    expect(failed.defaultPrevented).toBe(true);
    expect(startDrawWorker()).toBe(first);
    const fresh = startDrawWorker();
    expect(fresh).not.toBe(second);
    expect(PageWorker.made).toEqual([first, second, fresh]);
    expect((fresh as unknown as PageWorker).sent).toHaveLength(1);
  });
});
