// Draws the passes of a map canvas off the page's thread: each request on an offscreen
// canvas of its size, answered with the drawing as an image for the page to show in one
// step with the canvas's new place. The page's fonts come first, so that labels are drawn
// in their own faces.

import { drawRequest, freshMemory, type DrawAnswer, type DrawRequest } from "./canvas_draw";
import { takingFonts, type FontScope, type FontsLoadedMessage } from "./worker_fonts";

const memory = freshMemory();
let canvas: OffscreenCanvas | null = null;

function answer(req: DrawRequest): { answer: DrawAnswer; transfer: Transferable[] } {
  const width = Math.round(req.width * req.ratio);
  const height = Math.round(req.height * req.ratio);
  if (width <= 0 || height <= 0) {
    // Nothing to show, but the memory still takes in what the request adds.
    drawRequest(memory, req, nullContext);
    return { answer: { id: req.id, bitmap: null }, transfer: [] };
  }
  if (!canvas) canvas = new OffscreenCanvas(width, height);
  else if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2d context on an offscreen canvas");
  ctx.setTransform(req.ratio, 0, 0, req.ratio, -req.minX * req.ratio, -req.minY * req.ratio);
  drawRequest(memory, req, ctx);
  const bitmap = canvas.transferToImageBitmap();
  return { answer: { id: req.id, bitmap }, transfer: [bitmap] };
}

/** A context that draws nothing, for a pass over an empty area. */
const nullContext = new Proxy({}, { get: () => () => {}, set: () => true }) as unknown as Parameters<typeof drawRequest>[2];

const post = (message: DrawAnswer | FontsLoadedMessage, transfer: Transferable[] = []) =>
  (self as unknown as Worker).postMessage(message, transfer);

const take = takingFonts<DrawRequest>(
  self as unknown as FontScope,
  (req) => {
    try {
      const { answer: a, transfer } = answer(req);
      post(a, transfer);
    } catch (err) {
      post({ id: req.id, failed: String(err) });
    }
  },
  () => post({ fontsLoaded: true }),
);

self.onmessage = (e: MessageEvent<unknown>) => take(e.data);
