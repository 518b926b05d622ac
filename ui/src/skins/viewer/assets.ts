// The viewer's images, texture sets and models, each loaded once: images and models per URL
// and species for the page's lifetime, recoloured texture sets for the last 12 species and
// palettes (first in, first out). Every cache keeps the pending load, so parallel requests
// share one, and drops a failed one, so the next request tries again.

import type { GLTF } from "three/examples/jsm/loaders/GLTFLoader.js";
import { fetchCdnAsset, vornpilotAssetPrefix } from "../../lib/host/vornpilot";
import type { SkinPalette } from "../skin_data";
import { combineDetailNormal, recolorSkin, type Pixels } from "./recolor";
import { patternPath, sharedSkinAssets, type SkinSpeciesRecord } from "./skin_species";
import { loadGltfLoader } from "./three_modules";

export const MAX_IMAGE_SIDE = 2048;
export const TEXTURE_CACHE_SIZE = 12;
export const DEFAULT_DETAIL_SCALE = 12;
export const PALETTE_KEYS = ["body", "markings", "flank", "underbelly", "detail", "display", "eyes", "teeth", "mouth", "claws"] as const;

let prefix: Promise<string> | null = null;
/** The asset store's prefix, as the host knows it. */
export function assetPrefix(): Promise<string> {
  prefix ??= vornpilotAssetPrefix();
  prefix.catch(() => (prefix = null));
  return prefix;
}

/** The full URLs of a record's paths. */
export async function assetUrl(path: string): Promise<string> {
  return (await assetPrefix()) + path;
}

/** The size an image is drawn at: never larger, the longer side at most 2048. */
export function targetSize(width: number, height: number): [number, number] {
  const r = Math.min(1, MAX_IMAGE_SIDE / Math.max(width, height));
  return [Math.max(1, Math.round(width * r)), Math.max(1, Math.round(height * r))];
}

/** Decodes bytes with the browser's image decoder and reads the pixels at the target size. */
async function decodeImage(bytes: ArrayBuffer): Promise<Pixels> {
  const bitmap = await createImageBitmap(new Blob([bytes]));
  try {
    const [w, h] = targetSize(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx) throw new Error("no 2d canvas");
    ctx.drawImage(bitmap, 0, 0, w, h);
    const data = ctx.getImageData(0, 0, w, h);
    return { width: w, height: h, data: data.data };
  } finally {
    bitmap.close();
  }
}

/** A cache of pending and finished loads; a failed load leaves it. */
class LoadCache<T> {
  private readonly entries = new Map<string, Promise<T>>();
  constructor(private readonly limit = Infinity) {}

  get(key: string, load: () => Promise<T>): Promise<T> {
    const hit = this.entries.get(key);
    if (hit) return hit;
    // First in, first out: a hit above does not renew the entry.
    while (this.entries.size >= this.limit) this.entries.delete(this.entries.keys().next().value as string);
    const pending = load();
    this.entries.set(key, pending);
    pending.catch(() => {
      if (this.entries.get(key) === pending) this.entries.delete(key);
    });
    return pending;
  }
  clear(): void {
    this.entries.clear();
  }
}

export interface AssetLoaders {
  bytes: (url: string) => Promise<ArrayBuffer>;
  decode: (bytes: ArrayBuffer) => Promise<Pixels>;
}
export const browserLoaders: AssetLoaders = { bytes: fetchCdnAsset, decode: decodeImage };
let loaders: AssetLoaders = browserLoaders;

const images = new LoadCache<Pixels>();
const textures = new LoadCache<SkinTextures>(TEXTURE_CACHE_SIZE);
const models = new LoadCache<GLTF>();

/** For tests: other ways to fetch and decode, and empty caches. */
export function useAssetLoaders(next: AssetLoaders): void {
  loaders = next;
  images.clear();
  textures.clear();
  models.clear();
  prefix = null;
}

export function loadSkinImage(url: string): Promise<Pixels> {
  return images.get(url, async () => loaders.decode(await loaders.bytes(url)));
}

export interface SkinTextures {
  color: Pixels;
  normal: Pixels | null;
}

export const paletteKey = (palette: SkinPalette) => PALETTE_KEYS.map((k) => palette[k] ?? "").join(",");

const optional = (p: Promise<Pixels> | null) => (p ? p.catch(() => null) : Promise.resolve(null));

export function getSkinTextures(record: SkinSpeciesRecord, palette: SkinPalette): Promise<SkinTextures> {
  return textures.get(`${record.name}|${paletteKey(palette)}`, async () => {
    const pattern = patternPath(record);
    if (!pattern) throw new Error(`no pattern for ${record.name}`);
    const mask = record.patternMasks?.["1"];
    const [patternImg, maskImg, racImg, normalImg, detailImg] = await Promise.all([
      loadSkinImage(await assetUrl(pattern)),
      optional(mask ? loadSkinImage(await assetUrl(mask)) : null),
      optional(loadSkinImage(await assetUrl(record.racMap))),
      optional(loadSkinImage(await assetUrl(record.normalMap))),
      optional(loadSkinImage(await assetUrl(sharedSkinAssets.detailNormal))),
    ]);
    const color = recolorSkin(patternImg, palette, maskImg, racImg);
    const normal =
      normalImg && detailImg
        ? combineDetailNormal(normalImg, detailImg, record.detailScale || DEFAULT_DETAIL_SCALE)
        : normalImg;
    return { color, normal };
  });
}

/** The species' model parsed from its GLB bytes (its data inside the file). */
export function getSpeciesModel(record: SkinSpeciesRecord): Promise<GLTF> {
  return models.get(record.name, async () => {
    const [GLTFLoader, bytes] = await Promise.all([loadGltfLoader(), assetUrl(record.glbModel).then(loaders.bytes)]);
    return await new GLTFLoader().parseAsync(bytes, "");
  });
}

/** The URLs a load of the species watches for progress. */
export async function watchedUrls(record: SkinSpeciesRecord): Promise<string[]> {
  const paths = [record.glbModel, patternPath(record), record.patternMasks?.["1"], record.racMap, record.normalMap, sharedSkinAssets.detailNormal];
  return Promise.all(paths.filter((p): p is string => typeof p === "string").map(assetUrl));
}

/** "{R} / {T} MB" over the watched URLs' stored progress, or "" while no total is known. */
export function progressText(progress: ReadonlyMap<string, { received: number; total: number }>): string {
  let r = 0, t = 0;
  for (const p of progress.values()) {
    r += p.received;
    t += p.total;
  }
  if (t <= 0) return "";
  const mb = (n: number) => (n / 1048576).toFixed(1);
  return `${mb(r)} / ${mb(t)} MB`;
}
