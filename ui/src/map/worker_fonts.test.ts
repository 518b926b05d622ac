import { afterEach, describe, expect, it, vi } from "vitest";
import { documentFontFaces, loadFontFaces, takingFonts, type FontScope, type FontFaceSource } from "./worker_fonts";

afterEach(() => {
  document.head.replaceChildren();
  vi.useRealTimers();
});

function addStyle(css: string): void {
  const s = document.createElement("style");
  s.textContent = css;
  document.head.appendChild(s);
}

describe("the page's fonts for a drawing worker", () => {
  it("reads each @font-face rule with its URLs made absolute and its descriptors", () => {
    addStyle(`
      .map-label { color: red; }
      @font-face { font-family: "Cinzel"; src: url(./files/cinzel-600.woff2) format("woff2"), url('/f/c.woff') format("woff");
                   font-weight: 600; font-style: normal; unicode-range: U+0000-00FF; }
      @font-face { font-family: Plain; src: url(data:font/woff2;base64,AAAA); }
      @font-face { font-family: "No source"; }`);
    const base = new URL(document.baseURI);
    expect(documentFontFaces()).toEqual([
      {
        family: "Cinzel",
        source: `url("${new URL("./files/cinzel-600.woff2", base).href}") format("woff2"), url("${base.origin}/f/c.woff") format("woff")`,
        descriptors: { weight: "600", style: "normal", unicodeRange: "U+0000-00FF" },
      },
      { family: "Plain", source: 'url("data:font/woff2;base64,AAAA")', descriptors: {} },
    ]);
  });

  it("leaves out a sheet whose rules it may not read", () => {
    addStyle(`@font-face { font-family: "Cinzel"; src: url(c.woff2); }`);
    const sheet = document.styleSheets[0]!;
    Object.defineProperty(sheet, "cssRules", {
      get() {
        throw new DOMException("cross-origin", "SecurityError");
      },
    });
    expect(documentFontFaces()).toEqual([]);
  });
});

/** A worker's font scope whose faces load when the test says. */
function fontScope() {
  const made: { family: string; source: string; descriptors?: FontFaceDescriptors; settle: (ok: boolean) => void }[] = [];
  const added: unknown[] = [];
  class Face {
    constructor(family: string, source: string, descriptors?: FontFaceDescriptors) {
      let settle!: (ok: boolean) => void;
      this.loaded = new Promise<void>((resolve, reject) => (settle = (ok) => (ok ? resolve() : reject(new Error("no font")))));
      made.push({ family, source, descriptors, settle });
    }
    loaded: Promise<void>;
    load() {
      return this.loaded;
    }
  }
  const scope = { fonts: { add: (f: unknown) => added.push(f) }, FontFace: Face } as unknown as FontScope;
  return { scope, made, added };
}

const CINZEL: FontFaceSource = { family: "Cinzel", source: 'url("vo://localhost/c.woff2")', descriptors: { weight: "600" } };
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("a drawing worker loading the page's fonts", () => {
  it("makes and adds each face, and answers once all have loaded or failed: loaded if any did", async () => {
    const cases: { settle: boolean[]; loaded: boolean }[] = [
      { settle: [true, false], loaded: true },
      { settle: [false, false], loaded: false },
    ];
    for (const { settle, loaded } of cases) {
      const { scope, made, added } = fontScope();
      let result: boolean | undefined;
      void loadFontFaces([CINZEL, { ...CINZEL, descriptors: { weight: "700" } }], scope).then((r) => (result = r));
      expect(made.map((m) => [m.family, m.source, m.descriptors])).toEqual([
        ["Cinzel", CINZEL.source, { weight: "600" }],
        ["Cinzel", CINZEL.source, { weight: "700" }],
      ]);
      expect(added).toHaveLength(2);
      made[0]!.settle(settle[0]!);
      await flush();
      expect(result).toBeUndefined(); // one face still loading
      made[1]!.settle(settle[1]!);
      await flush();
      expect(result).toBe(loaded);
    }
  });

  it("has nothing to load where the worker has no fonts, or none were sent", async () => {
    expect(await loadFontFaces([CINZEL], {})).toBe(false);
    expect(await loadFontFaces([], fontScope().scope)).toBe(false);
  });
});

describe("a drawing worker taking the page's fonts", () => {
  it("draws its first passes, in order, once the fonts have loaded or failed", async () => {
    const { scope, made } = fontScope();
    const drawn: number[] = [];
    const late = vi.fn();
    const take = takingFonts<number>(scope, (n) => drawn.push(n), late);
    take({ fonts: [CINZEL, CINZEL] });
    take(1);
    take(2);
    made[0]!.settle(true);
    await flush();
    expect(drawn).toEqual([]);
    made[1]!.settle(false);
    await flush();
    expect(drawn).toEqual([1, 2]);
    take(3);
    await flush();
    expect(drawn).toEqual([1, 2, 3]);
    expect(late).not.toHaveBeenCalled();
  });

  it("stops waiting for fonts that are slow, and says so when they come after all", async () => {
    vi.useFakeTimers();
    const { scope, made } = fontScope();
    const drawn: number[] = [];
    const late = vi.fn();
    const take = takingFonts<number>(scope, (n) => drawn.push(n), late, 500);
    take({ fonts: [CINZEL] });
    take(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(drawn).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(drawn).toEqual([1]);
    expect(late).not.toHaveBeenCalled();
    made[0]!.settle(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(late).toHaveBeenCalledOnce();
  });

  it("draws at once where the worker has no fonts", async () => {
    const drawn: number[] = [];
    const take = takingFonts<number>({}, (n) => drawn.push(n), () => {});
    take({ fonts: [CINZEL] });
    take(1);
    await flush();
    expect(drawn).toEqual([1]);
  });
});
