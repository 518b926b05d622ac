// The page's own fonts for a drawing worker. A worker has none of the fonts the page's style
// sheets bring (the region names' display face among them): without them it would draw
// those labels in a fallback face. The page hands it its @font-face rules, URLs made
// absolute; the worker loads the faces before its first pass (it is started while the page
// waits for its points, so they are mostly in by then).

/** One @font-face rule of the page, as `new FontFace(family, source, descriptors)` takes it. */
export interface FontFaceSource {
  family: string;
  source: string;
  descriptors: FontFaceDescriptors;
}

/** The message that hands a worker the page's fonts; it comes before any pass. */
export interface FontsMessage {
  fonts: FontFaceSource[];
}

export const isFontsMessage = (data: unknown): data is FontsMessage =>
  typeof data === "object" && data !== null && Array.isArray((data as FontsMessage).fonts);

const FONT_FACE_RULE = 5;
const IMPORT_RULE = 3;

const DESCRIPTORS = [
  ["font-weight", "weight"],
  ["font-style", "style"],
  ["font-stretch", "stretch"],
  ["unicode-range", "unicodeRange"],
] as const;

/** The text of a CSS family name, quotes taken off. */
function unquoted(family: string): string {
  const t = family.trim();
  return /^(["']).*\1$/.test(t) ? t.slice(1, -1) : t;
}

/** A rule's `src` with each of its URLs made absolute against `base`. */
function absoluteSource(src: string, base: string): string {
  return src.replace(/url\(\s*(["']?)(.*?)\1\s*\)/g, (whole, _q: string, url: string) => {
    try {
      return `url(${JSON.stringify(new URL(url, base).href)})`;
    } catch {
      return whole;
    }
  });
}

function collect(sheet: CSSStyleSheet, base: string, out: FontFaceSource[], seen: Set<CSSStyleSheet>): void {
  if (seen.has(sheet)) return;
  seen.add(sheet);
  let rules: CSSRuleList;
  try {
    rules = sheet.cssRules;
  } catch {
    return; // a sheet of another origin keeps its rules to itself
  }
  const sheetBase = sheet.href ?? base;
  for (const rule of Array.from(rules)) {
    if (rule.type === IMPORT_RULE) {
      const imported = (rule as CSSImportRule).styleSheet;
      if (imported) collect(imported, sheetBase, out, seen);
      continue;
    }
    if (rule.type !== FONT_FACE_RULE) continue;
    const style = (rule as CSSFontFaceRule).style;
    const family = unquoted(style.getPropertyValue("font-family"));
    const src = style.getPropertyValue("src");
    if (!family || !src) continue;
    const descriptors: Record<string, string> = {};
    for (const [css, key] of DESCRIPTORS) {
      const v = style.getPropertyValue(css).trim();
      if (v) descriptors[key] = v;
    }
    out.push({ family, source: absoluteSource(src, sheetBase), descriptors });
  }
}

/** The page's @font-face rules, from every style sheet it may read. */
export function documentFontFaces(doc: Document = document): FontFaceSource[] {
  const out: FontFaceSource[] = [];
  const seen = new Set<CSSStyleSheet>();
  for (const sheet of Array.from(doc.styleSheets)) collect(sheet, doc.baseURI, out, seen);
  return out;
}

/** What a worker offers for fonts: absent where the engine has no fonts in workers. */
export interface FontScope {
  fonts?: { add(face: FontFace): unknown };
  FontFace?: new (family: string, source: string, descriptors?: FontFaceDescriptors) => FontFace;
}

/** The worker's word that faces it gave up waiting for came in after all: passes drawn
 *  before had their labels in a fallback face, as the page shows text while its fonts load. */
export interface FontsLoadedMessage {
  fontsLoaded: true;
}

export const isFontsLoadedMessage = (data: unknown): data is FontsLoadedMessage =>
  typeof data === "object" && data !== null && (data as FontsLoadedMessage).fontsLoaded === true;

/**
 * Makes `faces` in the worker's `scope` and loads them all; true once they have all loaded
 * or failed, if any of them loaded. A face that fails leaves its labels in the fallback face.
 */
export async function loadFontFaces(faces: readonly FontFaceSource[], scope: FontScope): Promise<boolean> {
  const { fonts, FontFace: Face } = scope;
  if (!fonts || !Face || faces.length === 0) return false;
  const loads = faces.map(async (f) => {
    const face = new Face(f.family, f.source, f.descriptors);
    fonts.add(face);
    await face.load();
  });
  return (await Promise.allSettled(loads)).some((r) => r.status === "fulfilled");
}

/**
 * A worker's message handler that takes the page's fonts first: every other message goes to
 * `handle` in the order it came, once the fonts are in, or after `waitMs` at most, since a
 * map drawn in a fallback face is better than one drawn late. Fonts that come in after that
 * call `lateFonts`, for the page to ask for its drawing again.
 */
export function takingFonts<T>(scope: FontScope, handle: (data: T) => void, lateFonts: () => void, waitMs = 1000): (data: unknown) => void {
  let ready = Promise.resolve();
  return (data) => {
    if (!isFontsMessage(data)) {
      void ready.then(() => handle(data as T));
      return;
    }
    let waiting = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const loading = loadFontFaces(data.fonts, scope).then((loaded) => {
      clearTimeout(timer);
      if (loaded && !waiting) lateFonts();
      waiting = false;
    });
    const givenUp = new Promise<void>((resolve) => {
      timer = setTimeout(() => {
        waiting = false;
        resolve();
      }, waitMs);
    });
    ready = Promise.race([loading, givenUp]);
  };
}
