// A 2D context that records what is drawn instead of drawing it, for tests of the canvas:
// texts with their font, colour and place; filled and stroked shapes with their geometry.

import type { Ctx } from "./draw";

export type PathPart =
  | { kind: "arc"; x: number; y: number; r: number }
  | { kind: "move" | "line"; x: number; y: number }
  | { kind: "rect"; x: number; y: number; w: number; h: number }
  | { kind: "arcTo" }
  | { kind: "close" };

export interface Style {
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  globalAlpha: number;
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  shadowColor: string;
  shadowOffsetX: number;
  /** The rotation in radians and translation applied since the last save. */
  rotation: number;
  translation: [number, number];
}

export type TextOp = { op: "fillText"; text: string; x: number; y: number } & Style;
export type ShapeOp = { op: "fill" | "stroke"; path: PathPart[] } & Style;
export type ImageOp = { op: "drawImage"; image: unknown; args: number[] } & Style;
export type DiscOp = ShapeOp & { x: number; y: number; r: number };

export type Op = TextOp | ShapeOp | ImageOp | { op: "clip"; path: PathPart[] } | { op: "clearRect" | "setTransform"; args: number[] };

/** Every character measures this wide, so text widths are predictable. */
export const CHAR_WIDTH = 6;

export class RecordingContext implements Ctx {
  fillStyle: string | CanvasGradient | CanvasPattern = "#000000";
  strokeStyle: string | CanvasGradient | CanvasPattern = "#000000";
  lineWidth = 1;
  lineJoin: CanvasLineJoin = "miter";
  globalAlpha = 1;
  font = "10px sans-serif";
  textAlign: CanvasTextAlign = "start";
  textBaseline: CanvasTextBaseline = "alphabetic";
  shadowColor = "transparent";
  shadowOffsetX = 0;
  shadowOffsetY = 0;
  shadowBlur = 0;
  imageSmoothingEnabled = true;
  imageSmoothingQuality: ImageSmoothingQuality = "low";
  ops: Op[] = [];
  private path: PathPart[] = [];
  private rotation = 0;
  private translation: [number, number] = [0, 0];
  private stack: { rotation: number; translation: [number, number]; style: Record<string, unknown> }[] = [];

  private style(): Style {
    return {
      fillStyle: String(this.fillStyle),
      strokeStyle: String(this.strokeStyle),
      lineWidth: this.lineWidth,
      globalAlpha: this.globalAlpha,
      font: this.font,
      textAlign: this.textAlign,
      textBaseline: this.textBaseline,
      shadowColor: this.shadowColor,
      shadowOffsetX: this.shadowOffsetX,
      rotation: this.rotation,
      translation: [...this.translation],
    };
  }

  save(): void {
    this.stack.push({
      rotation: this.rotation,
      translation: [...this.translation],
      style: { fillStyle: this.fillStyle, strokeStyle: this.strokeStyle, lineWidth: this.lineWidth, globalAlpha: this.globalAlpha, font: this.font },
    });
  }
  restore(): void {
    const top = this.stack.pop();
    if (!top) return;
    this.rotation = top.rotation;
    this.translation = top.translation;
    Object.assign(this, top.style);
  }
  setTransform(...args: number[]): void {
    this.ops.push({ op: "setTransform", args });
  }
  translate(x: number, y: number): void {
    this.translation = [this.translation[0] + x, this.translation[1] + y];
  }
  rotate(a: number): void {
    this.rotation += a;
  }
  clearRect(...args: number[]): void {
    this.ops.push({ op: "clearRect", args });
  }
  beginPath(): void {
    this.path = [];
  }
  closePath(): void {
    this.path.push({ kind: "close" });
  }
  moveTo(x: number, y: number): void {
    this.path.push({ kind: "move", x, y });
  }
  lineTo(x: number, y: number): void {
    this.path.push({ kind: "line", x, y });
  }
  arc(x: number, y: number, r: number): void {
    if (r < 0) throw new RangeError("negative radius");
    this.path.push({ kind: "arc", x, y, r });
  }
  arcTo(): void {
    this.path.push({ kind: "arcTo" });
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.path.push({ kind: "rect", x, y, w, h });
  }
  fill(): void {
    this.ops.push({ op: "fill", path: [...this.path], ...this.style() });
  }
  stroke(): void {
    this.ops.push({ op: "stroke", path: [...this.path], ...this.style() });
  }
  clip(): void {
    this.ops.push({ op: "clip", path: [...this.path] });
  }
  fillText(text: string, x: number, y: number): void {
    this.ops.push({ op: "fillText", text, x, y, ...this.style() });
  }
  measureText(text: string): { width: number } {
    return { width: Array.from(text).length * CHAR_WIDTH };
  }
  drawImage(image: CanvasImageSource, ...args: number[]): void {
    this.ops.push({ op: "drawImage", image, args, ...this.style() });
  }

  texts(): TextOp[] {
    return this.ops.filter((o): o is TextOp => o.op === "fillText");
  }
  text(t: string): TextOp | undefined {
    return this.texts().find((o) => o.text === t);
  }
  fills(): ShapeOp[] {
    return this.ops.filter((o): o is ShapeOp => o.op === "fill");
  }
  /** Filled discs: the fills whose path is one circle. */
  discs(): DiscOp[] {
    const out: DiscOp[] = [];
    for (const o of this.ops) {
      if (o.op !== "fill" || o.path.length !== 1) continue;
      const p = o.path[0];
      if (p && p.kind === "arc") out.push({ ...o, x: p.x, y: p.y, r: p.r });
    }
    return out;
  }
  reset(): void {
    this.ops = [];
  }
}
