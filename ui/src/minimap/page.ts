// The minimap page: what it asks the host, what it listens to, and when it draws. Every
// command failure leaves the affected data as it was and drawing goes on.

import { authState } from "../lib/auth.svelte";
import { Disposer, errorText } from "../lib/host/bridge";
import {
  emitMinimapReady,
  getCurrentTrail,
  listWaypointsPx,
  logError,
  nearestWaypoint,
  onMinimapExpanded,
  onTrailChanged,
  onWaypointsChanged,
  toggleMapView,
  toggleMinimapExpand,
  type PositionPayload,
  type TrailPayload,
} from "../lib/host/core";
import { getBasemapPaths, getMapInfo, getPoisRender, onFetchFinished, type PoiLayer } from "../lib/host/map";
import { onDinoUpdate, vornpilotState } from "../lib/host/vornpilot";
import { positionState } from "../lib/position.svelte";
import { roomState } from "../lib/room_state.svelte";
import { settingsState } from "../lib/settings.svelte";
import { drawScene, type Ctx, type Freshwater, type PlayerPosition, type RoomPlayer, type Scene } from "./draw";
import { clickOnMap, headingLabel, mapSquareSide, pixelSize, shownRadiusM } from "./geometry";
import type { ImageLoader, LoadedPicture } from "./images";
import {
  applyDinoUpdate,
  buildPoints,
  buildWaypoints,
  DEFAULT_OPTIONS,
  nearestMark,
  panelHeights,
  readOptions,
  type DinoData,
  type MinimapOptions,
  type MinimapPoint,
  type MinimapWaypoint,
  type NearestMark,
  type Quest,
} from "./model";
import { minimapTexts, type MinimapTexts } from "./labels";

/** The width the freshwater overlay is decoded to. */
export const FRESHWATER_DECODE_WIDTH = 1250;

let readyAnnounced = false;

/** Tells the host the page has started, once per page. */
export function announceReady(): Promise<void> {
  if (readyAnnounced) return Promise.resolve();
  readyAnnounced = true;
  return emitMinimapReady().catch(() => {});
}

/** For tests: the next page announces itself again. */
export function resetReadyForTests(): void {
  readyAnnounced = false;
}

export interface CanvasLike {
  width: number;
  height: number;
  style: { width: string; height: string };
}

export interface PageEnv {
  canvas: CanvasLike;
  ctx: Ctx | null;
  loadImage: ImageLoader;
  pixelRatio(): number;
  viewport(): { width: number; height: number };
  /** Called whenever what the toggle button shows may have changed. */
  onView(view: ToggleView): void;
}

export interface ToggleView {
  shown: boolean;
  expanded: boolean;
  label: string;
  /** Distance of the collapsed button from the bottom edge, in CSS pixels. */
  bottomPx: number;
}

function players(state: unknown): { players: RoomPlayer[]; playerId: string | null } {
  const o = state && typeof state === "object" ? (state as Record<string, unknown>) : {};
  const list: RoomPlayer[] = [];
  for (const p of Array.isArray(o.players) ? o.players : []) {
    if (!p || typeof p !== "object") continue;
    const r = p as Record<string, unknown>;
    const finite = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
    list.push({
      id: String(r.id ?? ""),
      color: typeof r.color === "string" && r.color !== "" ? r.color : null,
      px: finite(r.px),
      py: finite(r.py),
    });
  }
  return { players: list, playerId: typeof o.playerId === "string" ? o.playerId : null };
}

export class MinimapPage {
  private settings: unknown = {};
  private opts: MinimapOptions = DEFAULT_OPTIONS;
  private position: PlayerPosition | null = null;
  private compassKey: string | null = null;
  private heading: number | null = null;
  private trailPx: [number, number][][] = [];
  private layers: PoiLayer[] = [];
  private pois: MinimapPoint[] = [];
  private waypoints: MinimapWaypoint[] = [];
  private nearest: NearestMark | null = null;
  private basemap: LoadedPicture | null = null;
  private freshwater: (Freshwater & { release(): void }) | null = null;
  private miniScale = 1;
  private pxPerM = 0.7;
  private mapWidth = 7800;
  private source = "quarlen";
  private freshwaterOverlay: { url: string; box: [number, number, number, number] } | null = null;
  private roomPlayers: RoomPlayer[] = [];
  private roomPlayerId: string | null = null;
  private onServer = false;
  private dino: DinoData | null = null;
  private quests: Quest[] = [];
  private panelH = 0;
  private questsH = 0;
  private expanded = false;
  private imageGen = 0;
  private started = false;
  private readonly disposer = new Disposer();
  /** The shared position as last read for this page. */
  private position$: Promise<PositionPayload | null> = Promise.resolve(null);

  constructor(private readonly env: PageEnv) {}

  /** Runs the page's start. Resolves once the page has announced itself. */
  async start(): Promise<void> {
    try {
      await this.startSteps();
    } catch (e) {
      void logError(`[minimap] init failed: ${errorText(e)}`).catch(() => {});
    } finally {
      await announceReady();
    }
  }

  stop(): void {
    this.disposer.dispose();
    this.basemap?.release();
    this.freshwater?.release();
    this.basemap = null;
    this.freshwater = null;
  }

  private async startSteps(): Promise<void> {
    const d = this.disposer;
    const settings = settingsState.use((s) => this.onSettings(s));
    d.add(settings.release);
    this.applySettings(await settings.ready.catch(() => ({})));
    await this.loadMapInfo().catch(() => {});

    const where = positionState.use((p) => this.onPosition(p));
    d.add(where.release);
    this.position$ = where.ready;
    d.add(await onWaypointsChanged(() => void this.loadWaypoints()));
    d.add(
      await onTrailChanged((t) => {
        this.setTrail(t);
        this.draw();
      }),
    );
    const room = roomState.follow(
      (st) => {
        this.setRoom(st);
        this.draw();
      },
      (e) => void logError(`[minimap] maproom state failed: ${errorText(e)}`).catch(() => {}),
    );
    d.add(room.release);
    await room.ready.catch(() => {});

    const auth = authState.use((a) => {
      this.onServer = a?.onKestrovaServer === true;
      this.recomputeHeights();
      this.draw();
    });
    d.add(auth.release);
    await auth.ready.then(
      (a) => (this.onServer = a?.onKestrovaServer === true),
      () => (this.onServer = false),
    );
    this.recomputeHeights();

    d.add(await onDinoUpdate((u) => this.onDino(u)));
    await vornpilotLastUpdate().then((u) => {
      if (u) this.onDino(u);
    });

    d.add(await onFetchFinished(() => void this.fullReload()));
    await this.loadPositionAndTrail();
    this.draw();

    await announceReady();
    d.add(
      await onMinimapExpanded((v) => {
        this.expanded = v === true;
        this.draw();
      }),
    );
    this.started = true;
    this.publishView();
    void this.loadImagesAndPoints();
    void this.loadWaypoints();
  }

  // Events

  private onPosition(p: PositionPayload | null): void {
    this.setPosition(p);
    this.draw();
    void this.refreshNearest();
  }

  private onSettings(s: unknown): void {
    this.applySettings(s);
    if (this.opts.basemap !== this.source) void this.fullReload();
    else this.draw();
  }

  private onDino(u: unknown): void {
    const next = applyDinoUpdate(u, { dino: this.dino, quests: this.quests });
    this.dino = next.dino;
    this.quests = next.quests;
    this.recomputeHeights();
    this.draw();
  }

  /** A click on the canvas at `y` CSS pixels from its top. */
  canvasClick(y: number): void {
    if (!this.opts.clickToExpand) return;
    if (clickOnMap(y, this.squareSide())) void toggleMinimapExpand().catch(() => {});
  }

  toggleClick(): void {
    void toggleMapView().catch(() => {});
  }

  /** The page's viewport changed (the host resizes an expanded minimap after the fact). */
  resized(): void {
    if (this.expanded) this.draw();
  }

  // State

  private applySettings(s: unknown): void {
    this.settings = s && typeof s === "object" ? s : {};
    this.opts = readOptions(this.settings);
    this.pois = buildPoints(this.layers, this.settings);
    this.recomputeHeights();
  }

  private recomputeHeights(): void {
    const h = panelHeights(this.settings, this.onServer, this.dino, this.quests.length);
    this.panelH = h.panelH;
    this.questsH = h.questsH;
  }

  private setPosition(p: PositionPayload | null): void {
    if (!p || typeof p !== "object" || ![p.xCm, p.yCm, p.px, p.py].every((v) => typeof v === "number" && Number.isFinite(v))) {
      return;
    }
    const heading = typeof p.headingDeg === "number" && Number.isFinite(p.headingDeg) ? p.headingDeg : null;
    this.position = { xCm: p.xCm, yCm: p.yCm, px: p.px, py: p.py, headingDeg: heading };
    this.compassKey = typeof p.compassKey === "string" ? p.compassKey : null;
    this.heading = heading;
  }

  private setTrail(t: TrailPayload | null): void {
    const segs = t && Array.isArray(t.segmentsPx) ? t.segmentsPx : [];
    this.trailPx = segs.filter((s) => Array.isArray(s)) as [number, number][][];
  }

  private setRoom(st: unknown): void {
    const r = players(st);
    this.roomPlayers = r.players;
    this.roomPlayerId = r.playerId;
  }

  // Loading

  private async loadMapInfo(): Promise<void> {
    const info = await getMapInfo();
    if (typeof info.pxPerMX === "number" && Number.isFinite(info.pxPerMX)) this.pxPerM = info.pxPerMX;
    if (typeof info.imageWidthPx === "number" && info.imageWidthPx > 0) this.mapWidth = info.imageWidthPx;
    if (typeof info.source === "string") this.source = info.source;
    const fw = (info.overlays ?? []).find((o) => o.key === "freshwater");
    this.freshwaterOverlay =
      fw && Array.isArray(fw.boundsPx) && fw.boundsPx.length === 4 ? { url: fw.url, box: fw.boundsPx } : null;
  }

  private async loadImagesAndPoints(): Promise<void> {
    const gen = ++this.imageGen;
    try {
      this.layers = await getPoisRender();
      this.pois = buildPoints(this.layers, this.settings);
    } catch {
      // The old points stay.
    }
    try {
      const paths = await getBasemapPaths();
      const pic = await this.env.loadImage(paths.minimap, paths.minimapDecodeWidth ?? null);
      if (gen !== this.imageGen) pic.release();
      else {
        this.basemap?.release();
        this.basemap = pic;
        this.miniScale = pic.width / this.mapWidth;
      }
    } catch {
      // The old basemap stays.
    }
    try {
      const overlay = this.freshwaterOverlay;
      if (!overlay) {
        this.freshwater?.release();
        this.freshwater = null;
      } else {
        const pic = await this.env.loadImage(overlay.url, FRESHWATER_DECODE_WIDTH);
        const [x0, y0, x1, y1] = overlay.box;
        if (gen !== this.imageGen) pic.release();
        else {
          this.freshwater?.release();
          this.freshwater = { ...pic, x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
        }
      }
    } catch {
      // The old overlay stays.
    }
    this.draw();
  }

  private async loadWaypoints(): Promise<void> {
    this.waypoints = buildWaypoints(await listWaypointsPx().catch(() => []));
    await this.refreshNearest(false);
    this.draw();
  }

  private async refreshNearest(redraw = true): Promise<void> {
    try {
      this.nearest = nearestMark(await nearestWaypoint(), this.waypoints);
    } catch {
      this.nearest = null;
    }
    if (redraw) this.draw();
  }

  private async loadPositionAndTrail(): Promise<void> {
    await this.position$.then(
      (p) => this.setPosition(p),
      () => {},
    );
    await getCurrentTrail().then(
      (t) => this.setTrail(t),
      () => {},
    );
  }

  private async fullReload(): Promise<void> {
    try {
      await this.loadMapInfo();
    } catch {
      return;
    }
    await this.loadImagesAndPoints();
    // The pixels of a position depend on the map: read it again.
    this.position$ = positionState.refresh();
    await this.loadPositionAndTrail();
    await this.loadWaypoints();
    this.draw();
  }

  // Drawing

  private squareSide(): number {
    return mapSquareSide(this.opts.sizePx, this.expanded, this.env.viewport(), this.panelH + this.questsH);
  }

  private texts(): MinimapTexts {
    return minimapTexts(this.opts.lang);
  }

  private publishView(): void {
    const t = this.texts();
    this.env.onView({
      shown: this.started && this.opts.showToggle,
      expanded: this.expanded,
      label: this.expanded ? t.collapse : t.expand,
      bottomPx: this.panelH + this.questsH + 8,
    });
  }

  /** The scene as it would be drawn now. */
  scene(): Scene {
    const texts = this.texts();
    return {
      sizePx: this.squareSide(),
      radiusM: shownRadiusM(this.opts.radiusM, this.expanded),
      opts: this.opts,
      texts,
      position: this.position,
      headingLabel: headingLabel(this.compassKey, this.heading, texts.directions),
      trailPx: this.trailPx,
      pois: this.pois,
      waypoints: this.waypoints,
      nearest: this.nearest,
      roomPlayers: this.roomPlayers,
      roomPlayerId: this.roomPlayerId,
      basemap: this.basemap,
      freshwater: this.freshwater,
      miniScale: this.miniScale,
      pxPerM: this.pxPerM,
      panelH: this.panelH,
      questsH: this.questsH,
      dino: this.dino,
      quests: this.quests,
      expanded: this.expanded,
    };
  }

  draw(): void {
    this.publishView();
    const ctx = this.env.ctx;
    if (!ctx) return;
    const sc = this.scene();
    const height = sc.sizePx + sc.panelH + sc.questsH;
    const ratio = this.env.pixelRatio() || 1;
    const c = this.env.canvas;
    const w = pixelSize(sc.sizePx, ratio);
    const h = pixelSize(height, ratio);
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
      c.style.width = `${sc.sizePx}px`;
      c.style.height = `${height}px`;
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, sc.sizePx, height);
    drawScene(ctx, sc);
  }
}

async function vornpilotLastUpdate(): Promise<unknown> {
  try {
    const st = await vornpilotState();
    return st && typeof st === "object" ? (st as Record<string, unknown>).lastUpdate ?? null : null;
  } catch {
    return null;
  }
}
