// jsdom has no 2D canvas. This stands in for one in tests: every context records the calls
// made on it (with the canvas it belongs to) and keeps what is set on it.

export interface CanvasCall {
  canvas: HTMLCanvasElement;
  name: string;
  args: unknown[];
  /** The fill style in force at the call. */
  fillStyle: unknown;
}

export interface Canvas2d {
  calls: CanvasCall[];
  /** The texts given to fillText, in order, on canvases of that class (any when omitted). */
  filledTexts(className?: string): string[];
  /** The fill styles of the shapes that stand painted on the canvases inside `root`: each
   *  fill at the last point of its path, until a clearRect over that point wipes it. */
  lastPassFills(root: Element): unknown[];
  restore(): void;
}

/** With `bitmaps`, a canvas also gives a context that shows bitmaps ("bitmaprenderer"),
 *  whose `transferFromImageBitmap` calls are recorded as well. */
export function installCanvas2d(options: { bitmaps?: boolean } = {}): Canvas2d {
  const calls: CanvasCall[] = [];
  const original = HTMLCanvasElement.prototype.getContext;
  const contexts = new WeakMap<HTMLCanvasElement, object>();
  const painted = new Map<HTMLCanvasElement, { x: number; y: number; fill: unknown }[]>();
  function track(canvas: HTMLCanvasElement, state: Record<string | symbol, unknown>, name: string, args: unknown[]): void {
    const list = painted.get(canvas) ?? [];
    painted.set(canvas, list);
    const n = args as number[];
    if (name === "arc" || name === "moveTo" || name === "lineTo") state.__at = [n[0], n[1]];
    else if (name === "setTransform") state.__identity = true;
    else if (name === "restore") state.__identity = false;
    else if (name === "fill" && state.__at) {
      const [x, y] = state.__at as number[];
      list.push({ x: x!, y: y!, fill: state.fillStyle });
    } else if (name === "clearRect") {
      const [x, y, w, h] = n as [number, number, number, number];
      const kept = state.__identity ? [] : list.filter((p) => p.x < x || p.x > x + w || p.y < y || p.y > y + h);
      painted.set(canvas, kept);
    }
  }
  function contextOf(canvas: HTMLCanvasElement): object {
    let ctx = contexts.get(canvas);
    if (ctx) return ctx;
    const state: Record<string | symbol, unknown> = { canvas };
    ctx = new Proxy(state, {
      get(target, prop) {
        if (prop in target) return target[prop];
        if (prop === "measureText") return (text: string) => ({ width: text.length * 6 });
        return (...args: unknown[]) => {
          calls.push({ canvas, name: String(prop), args, fillStyle: target.fillStyle });
          track(canvas, target, String(prop), args);
        };
      },
      set(target, prop, value) {
        target[prop] = value;
        return true;
      },
    });
    contexts.set(canvas, ctx);
    return ctx;
  }
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string) {
    if (kind === "bitmaprenderer" && options.bitmaps) {
      const canvas = this;
      return {
        canvas,
        transferFromImageBitmap: (bitmap: unknown) => calls.push({ canvas, name: "transferFromImageBitmap", args: [bitmap], fillStyle: undefined }),
      };
    }
    return kind === "2d" ? contextOf(this) : null;
  } as typeof original;
  return {
    calls,
    filledTexts: (className) =>
      calls
        .filter((c) => c.name === "fillText" && (!className || c.canvas.classList.contains(className)))
        .map((c) => String(c.args[0])),
    lastPassFills: (root) => {
      const out: unknown[] = [];
      for (const c of root.querySelectorAll("canvas")) out.push(...(painted.get(c) ?? []).map((p) => p.fill));
      return out;
    },
    restore: () => {
      HTMLCanvasElement.prototype.getContext = original;
    },
  };
}
