// Drawing the minimap: the map circle around the player with everything on it, the compass,
// the nearest-waypoint arrow, the heading pill, the player marker, the badge and the panels.
// The whole canvas is drawn anew on every change.

import { FIXED, ROOM_PALETTE, type DinoData, type MinimapOptions, type MinimapPoint, type MinimapWaypoint, type NearestMark, type Quest } from "./model";
import {
  arrowDistanceText,
  barWidth,
  cropHalfSide,
  fitText,
  healthColor,
  mapCircle,
  mapToCanvas,
  nearestArrow,
  statText,
  weightText,
  withinRange,
  wrapWords,
  type Circle,
} from "./geometry";
import type { MinimapTexts } from "./labels";

/** The part of a 2D context the minimap uses. */
export interface Ctx {
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  lineJoin: CanvasLineJoin;
  globalAlpha: number;
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  shadowColor: string;
  shadowOffsetX: number;
  shadowOffsetY: number;
  shadowBlur: number;
  imageSmoothingEnabled: boolean;
  imageSmoothingQuality: ImageSmoothingQuality;
  save(): void;
  restore(): void;
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
  translate(x: number, y: number): void;
  rotate(angle: number): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  closePath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, r: number, start: number, end: number): void;
  arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void;
  rect(x: number, y: number, w: number, h: number): void;
  fill(): void;
  stroke(): void;
  clip(): void;
  fillText(text: string, x: number, y: number): void;
  measureText(text: string): { width: number };
  drawImage(image: CanvasImageSource, ...args: number[]): void;
}

export interface Picture {
  image: CanvasImageSource;
  width: number;
  height: number;
}

export interface Freshwater extends Picture {
  /** Its box on the map image. */
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RoomPlayer {
  id: string;
  color: string | null;
  px: number | null;
  py: number | null;
}

export interface PlayerPosition {
  xCm: number;
  yCm: number;
  px: number;
  py: number;
  headingDeg: number | null;
}

export interface Scene {
  /** The map square's side and the radius shown, after the expanded rule. */
  sizePx: number;
  radiusM: number;
  opts: MinimapOptions;
  texts: MinimapTexts;
  position: PlayerPosition | null;
  /** The heading pill's label, or null for the no-heading text. */
  headingLabel: string | null;
  trailPx: readonly (readonly [number, number])[][];
  pois: readonly MinimapPoint[];
  waypoints: readonly MinimapWaypoint[];
  nearest: NearestMark | null;
  roomPlayers: readonly RoomPlayer[];
  roomPlayerId: string | null;
  basemap: Picture | null;
  freshwater: Freshwater | null;
  miniScale: number;
  pxPerM: number;
  panelH: number;
  questsH: number;
  dino: DinoData | null;
  quests: readonly Quest[];
  expanded: boolean;
}

const FONT = '"Segoe UI"';
const EMOJI_FONT = '"Segoe UI Emoji", "Segoe UI", sans-serif';
// The quests panel names a generic family after Segoe UI, which Linux desktops rarely have.
const QUEST_FONT = '"Segoe UI", sans-serif';
const WHITE_EDGE = "rgba(255, 255, 255, 0.9)";

function disc(ctx: Ctx, x: number, y: number, r: number): void {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
}

function roundedBox(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

function noShadow(ctx: Ctx): void {
  ctx.shadowColor = "transparent";
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
  ctx.shadowBlur = 0;
}

function shadow(ctx: Ctx, color: string): void {
  ctx.shadowColor = color;
  ctx.shadowOffsetX = 1;
  ctx.shadowOffsetY = 1;
  ctx.shadowBlur = 0;
}

/** Draws the whole minimap. The context must already be scaled to CSS pixels and cleared. */
export function drawScene(ctx: Ctx, sc: Scene): void {
  const s = sc.sizePx;
  const o = sc.opts;
  ctx.globalAlpha = 1;
  noShadow(ctx);
  if (sc.panelH > 0) drawCharacterPanel(ctx, sc);
  if (sc.questsH > 0) drawQuestPanel(ctx, sc);
  ctx.globalAlpha = 1;

  const c = mapCircle(s);
  if (!sc.position) {
    disc(ctx, c.cx, c.cy, c.r);
    ctx.fillStyle = "rgba(17, 21, 14, 0.88)";
    ctx.fill();
    drawHint(ctx, c, sc.texts.hint);
    drawBadge(ctx, sc);
    return;
  }

  ctx.save();
  disc(ctx, c.cx, c.cy, c.r);
  ctx.clip();
  drawMapLayer(ctx, sc, c, sc.position);
  ctx.restore();

  drawCompass(ctx, c, sc.texts, o.opacity);
  if (o.showWaypoints && sc.nearest && sc.nearest.distanceM > sc.radiusM) drawNearest(ctx, c, sc.nearest);
  drawHeadingPill(ctx, c, sc.headingLabel ?? sc.texts.noHeading, sc.headingLabel !== null);
  drawPlayer(ctx, c, sc.position.headingDeg, o);
  drawBadge(ctx, sc);
}

function drawHint(ctx: Ctx, c: Circle, hint: string): void {
  ctx.font = `12px ${FONT}`;
  ctx.fillStyle = FIXED.muted;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const lines = wrapWords(hint, 2 * c.r - 44, (t) => ctx.measureText(t).width);
  const top = c.cy - ((lines.length - 1) * 16) / 2;
  lines.forEach((line, i) => ctx.fillText(line, c.cx, top + i * 16));
}

function drawMapLayer(ctx: Ctx, sc: Scene, c: Circle, pos: PlayerPosition): void {
  const o = sc.opts;
  const L = cropHalfSide(sc.radiusM, sc.pxPerM);
  if (!(L > 0) || !(c.r > 0)) return;
  const R = c.r;
  const toCanvas = (x: number, y: number) => mapToCanvas(x, y, pos.px, pos.py, L, R);
  const scale = (2 * R) / (2 * L);

  if (sc.basemap) {
    const k = sc.miniScale;
    ctx.globalAlpha = o.opacity;
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(sc.basemap.image, (pos.px - L) * k, (pos.py - L) * k, 2 * L * k, 2 * L * k, 15, 15, 2 * R, 2 * R);
  }
  if (o.showFreshwater && sc.freshwater) {
    const fw = sc.freshwater;
    const [x, y] = toCanvas(fw.x, fw.y);
    ctx.globalAlpha = o.opacity;
    ctx.drawImage(fw.image, x, y, fw.w * scale, fw.h * scale);
  }
  ctx.globalAlpha = 1;

  if (o.showTrail) {
    ctx.lineWidth = 2;
    ctx.lineJoin = "round";
    ctx.strokeStyle = o.trailColor;
    for (const seg of sc.trailPx) {
      if (seg.length < 2) continue;
      ctx.beginPath();
      seg.forEach(([x, y], i) => {
        const [cx, cy] = toCanvas(x, y);
        if (i === 0) ctx.moveTo(cx, cy);
        else ctx.lineTo(cx, cy);
      });
      ctx.stroke();
    }
  }

  for (const p of sc.pois) {
    if (!withinRange(p.xCm, p.yCm, pos.xCm, pos.yCm, sc.radiusM)) continue;
    const [x, y] = toCanvas(p.px, p.py);
    if (p.glyph) {
      const size = Math.max(10, o.creatureSizePx);
      ctx.globalAlpha = 0.88;
      disc(ctx, x, y, 0.62 * size);
      ctx.fillStyle = o.creatureColor || p.color;
      ctx.fill();
      ctx.globalAlpha = 1;
      ctx.font = `${size}px ${EMOJI_FONT}`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(p.glyph, x, y);
    } else {
      disc(ctx, x, y, o.poiSizePx);
      ctx.fillStyle = p.color;
      ctx.fill();
      ctx.lineWidth = 1;
      ctx.strokeStyle = "rgba(0, 0, 0, 0.59)";
      ctx.stroke();
    }
  }

  let drawn = 0;
  for (const pl of sc.roomPlayers) {
    if (pl.id === sc.roomPlayerId || pl.px === null || pl.py === null) continue;
    const [x, y] = toCanvas(pl.px, pl.py);
    const color = pl.color ?? ROOM_PALETTE[drawn % ROOM_PALETTE.length] ?? ROOM_PALETTE[0];
    drawn++;
    disc(ctx, x, y, o.friendSizePx);
    ctx.fillStyle = color;
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = "rgba(0, 0, 0, 0.85)";
    ctx.stroke();
    disc(ctx, x, y, 2);
    ctx.fillStyle = "#ffffff";
    ctx.fill();
  }

  if (o.showWaypoints) {
    for (const w of sc.waypoints) {
      if (!withinRange(w.xCm, w.yCm, pos.xCm, pos.yCm, sc.radiusM)) continue;
      const [x, y] = toCanvas(w.px, w.py);
      if (w.glyph) {
        ctx.font = `${Math.max(10, 3.5 * o.waypointSizePx)}px ${EMOJI_FONT}`;
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillStyle = FIXED.text;
        ctx.fillText(w.glyph, x, y);
      } else {
        disc(ctx, x, y, o.waypointSizePx);
        ctx.fillStyle = w.color ?? o.waypointColor;
        ctx.fill();
        ctx.lineWidth = 1.5;
        ctx.strokeStyle = WHITE_EDGE;
        ctx.stroke();
      }
    }
  }
}

function drawCompass(ctx: Ctx, c: Circle, texts: MinimapTexts, opacity: number): void {
  const ring = c.r + 9.5;
  const spots: [number, number][] = [
    [c.cx, c.cy - ring],
    [c.cx + ring, c.cy],
    [c.cx, c.cy + ring],
    [c.cx - ring, c.cy],
  ];
  ctx.font = `bold 13px ${FONT}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.globalAlpha = opacity;
  shadow(ctx, "rgba(0, 0, 0, 0.75)");
  spots.forEach(([x, y], i) => {
    ctx.fillStyle = i === 0 ? FIXED.accent : FIXED.text;
    ctx.fillText(texts.compass[i] ?? "", x, y);
  });
  noShadow(ctx);
  ctx.globalAlpha = 1;
}

function drawNearest(ctx: Ctx, c: Circle, n: NearestMark): void {
  const { points, label } = nearestArrow(c, n.bearingDeg);
  ctx.beginPath();
  points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
  ctx.closePath();
  ctx.fillStyle = n.color ?? FIXED.nearestDefault;
  ctx.fill();
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = "rgba(0, 0, 0, 0.75)";
  ctx.stroke();

  const distance = arrowDistanceText(n.distanceM);
  ctx.font = `bold 10px ${FONT}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = FIXED.text;
  shadow(ctx, "rgba(0, 0, 0, 0.8)");
  ctx.fillText(n.glyph ? `${n.glyph} ${distance}` : distance, label[0], label[1]);
  noShadow(ctx);
}

function drawHeadingPill(ctx: Ctx, c: Circle, text: string, known: boolean): void {
  ctx.font = `600 12px ${FONT}`;
  const w = ctx.measureText(text).width + 16;
  const top = c.cy + 0.52 * c.r;
  roundedBox(ctx, c.cx - w / 2, top, w, 20, 10);
  ctx.fillStyle = "rgba(0, 0, 0, 0.67)";
  ctx.fill();
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = known ? FIXED.accent : FIXED.muted;
  ctx.fillText(text, c.cx, top + 10);
}

/** The player's arrow, pointing up before it is rotated by the heading. */
export const ARROW_SHAPE: readonly [number, number][] = [
  [0, -14],
  [9, 11],
  [0, 5],
  [-9, 11],
];

function drawPlayer(ctx: Ctx, c: Circle, headingDeg: number | null, o: MinimapOptions): void {
  ctx.globalAlpha = Math.max(0.12, 0.28 * o.opacity);
  disc(ctx, c.cx, c.cy, 13);
  ctx.fillStyle = o.playerColor;
  ctx.fill();
  ctx.globalAlpha = 1;
  if (headingDeg !== null && Number.isFinite(headingDeg)) {
    ctx.save();
    ctx.translate(c.cx, c.cy);
    ctx.rotate((headingDeg * Math.PI) / 180);
    ctx.beginPath();
    ARROW_SHAPE.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
    ctx.closePath();
    ctx.lineJoin = "round";
    ctx.lineWidth = 3.5;
    ctx.strokeStyle = FIXED.arrowOutline;
    ctx.stroke();
    ctx.fillStyle = o.arrowColor;
    ctx.fill();
    ctx.lineWidth = 1.2;
    ctx.strokeStyle = WHITE_EDGE;
    ctx.stroke();
    ctx.restore();
  } else {
    disc(ctx, c.cx, c.cy, 7);
    ctx.lineWidth = 3.5;
    ctx.strokeStyle = FIXED.arrowOutline;
    ctx.stroke();
    ctx.fillStyle = o.playerColor;
    ctx.fill();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = WHITE_EDGE;
    ctx.stroke();
  }
}

function drawBadge(ctx: Ctx, sc: Scene): void {
  const s = sc.sizePx;
  ctx.globalAlpha = 1;
  if (sc.expanded) {
    const [x, y] = [s - 22, 14];
    disc(ctx, x, y, 12);
    ctx.fillStyle = "rgba(0,0,0,0.55)";
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(x - 4, y - 4);
    ctx.lineTo(x + 4, y + 4);
    ctx.moveTo(x + 4, y - 4);
    ctx.lineTo(x - 4, y + 4);
    ctx.lineWidth = 2;
    ctx.strokeStyle = FIXED.text;
    ctx.stroke();
  } else if (sc.opts.clickToExpand) {
    const [x, y] = [s - 20, s - 20];
    disc(ctx, x, y, 11);
    ctx.fillStyle = "rgba(0,0,0,0.45)";
    ctx.fill();
    ctx.beginPath();
    ctx.rect(x - 4, y - 4, 8, 8);
    ctx.moveTo(x - 4, y + 4);
    ctx.lineTo(x + 4, y - 4);
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = FIXED.text;
    ctx.stroke();
  }
}

function panelBox(ctx: Ctx, s: number, top: number, height: number): void {
  roundedBox(ctx, 4, top, s - 8, height, 8);
  ctx.fillStyle = "rgba(10, 13, 9, 0.78)";
  ctx.fill();
}

function drawCharacterPanel(ctx: Ctx, sc: Scene): void {
  const s = sc.sizePx;
  const top = s + 2;
  ctx.globalAlpha = Math.max(sc.opts.opacity, 0.55);
  panelBox(ctx, s, top, sc.panelH - 4);
  const d = sc.dino;
  if (!d) {
    ctx.font = `600 10px ${FONT}`;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillStyle = FIXED.muted;
    ctx.fillText("…", s / 2, top + (sc.panelH - 4) / 2);
    return;
  }
  const rows: { label: string; stat: { current: number | null; max: number | null }; color: string }[] = [
    { label: "HP", stat: d.health, color: healthColor(d.health.current, d.health.max) },
    { label: "🍖", stat: d.hunger, color: "#e8a33d" },
    { label: "💧", stat: d.thirst, color: "#4aa8d8" },
  ];
  if (d.stamina) rows.push({ label: "⚡", stat: d.stamina, color: "#a78bfa" });
  const track = s - 82;
  ctx.font = `600 10px ${FONT}`;
  ctx.textBaseline = "top";
  rows.forEach((row, i) => {
    const y = top + 6 + i * 16;
    ctx.textAlign = "left";
    ctx.fillStyle = FIXED.text;
    ctx.fillText(row.label, 10, y);
    roundedBox(ctx, 30, y + 2, track, 7, 3.5);
    ctx.fillStyle = "rgba(255,255,255,0.12)";
    ctx.fill();
    const w = barWidth(track, row.stat.current, row.stat.max);
    if (w > 0) {
      roundedBox(ctx, 30, y + 2, w, 7, 3.5);
      ctx.fillStyle = row.color;
      ctx.fill();
    }
    ctx.textAlign = "right";
    ctx.fillStyle = FIXED.text;
    ctx.fillText(statText(row.stat.current, row.stat.max), s - 12, y);
  });
  const y1 = top + 6 + rows.length * 16 + 6;
  ctx.textAlign = "left";
  ctx.fillStyle = FIXED.accent;
  ctx.fillText(d.growthPct === null ? "Growth —" : `Growth ${Math.round(d.growthPct)}%`, 10, y1);
  if (d.weightKg !== null) {
    ctx.textAlign = "right";
    ctx.fillStyle = FIXED.text;
    ctx.fillText(weightText(d.weightKg), s - 12, y1);
  }
  const y2 = y1 + 15;
  ctx.textAlign = "left";
  ctx.fillStyle = FIXED.text;
  ctx.fillText(d.sprintKmh === null ? "🏃 —" : `🏃 ${d.sprintKmh} km/h`, 10, y2);
  ctx.textAlign = "right";
  ctx.fillText(d.biteForce === null ? "🦷 —" : `🦷 ${Math.round(d.biteForce)}`, s - 12, y2);
}

/** A quest's line text in the page's language. */
export function questText(q: Quest, lang: "es" | "en"): string {
  return lang === "es" && q.textVi ? q.textVi : q.text;
}

function drawQuestPanel(ctx: Ctx, sc: Scene): void {
  const s = sc.sizePx;
  const top = s + sc.panelH + 2;
  ctx.globalAlpha = Math.max(sc.opts.opacity, 0.55);
  panelBox(ctx, s, top, sc.questsH - 4);
  const done = sc.quests.filter((q) => q.completed).length;
  // Header and rows are centred on their lines, below the box's inner margin of 4.
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  ctx.font = `600 10px ${QUEST_FONT}`;
  ctx.fillStyle = FIXED.accent;
  ctx.fillText(`Prime ${done}/${sc.quests.length}`, 10, top + 4 + 9);
  ctx.font = `10px ${QUEST_FONT}`;
  sc.quests.forEach((q, i) => {
    const y = top + 4 + 18 + i * 14 + 7;
    ctx.fillStyle = q.completed ? "#72d653" : FIXED.muted;
    ctx.fillText(q.completed ? "✓" : "○", 10, y);
    ctx.fillStyle = q.completed ? "#72d653" : FIXED.text;
    ctx.fillText(fitText(questText(q, sc.opts.lang), s - 40, (t) => ctx.measureText(t).width), 24, y);
  });
}
