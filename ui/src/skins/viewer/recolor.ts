// The skin's colours painted on the page: each pattern texture marks its colour regions in
// reference colours, which become the palette's colours; masks blend the teeth, mouth and
// claws colours in, and the RAC texture darkens. Pure functions over RGBA pixel arrays.

import type { SkinPalette } from "../skin_data";

export interface Pixels {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export const REGION_DARKEN = 0.55;
export const RAC_STRENGTH = 0.85;

/** The colour regions in their order (the order decides ties). */
export const skinRegions: readonly { key: string; rgb: readonly [number, number, number]; threshold: number }[] = [
  { key: "display", rgb: [255, 0, 0], threshold: 0.42 },
  { key: "underbelly", rgb: [0, 255, 0], threshold: 0.42 },
  { key: "flank", rgb: [0, 1, 245], threshold: 0.42 },
  { key: "body", rgb: [0, 255, 241], threshold: 0.42 },
  { key: "markings", rgb: [255, 0, 255], threshold: 0.6 },
  { key: "detail", rgb: [255, 255, 0], threshold: 0.42 },
];

/** "#rrggbb" as red, green, blue. */
export function hexToRgb(hex: string): [number, number, number] {
  const n = parseInt(hex.replace("#", ""), 16) || 0;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** Rounds halves to even, then clamps to 0..255. */
export function toByte(v: number): number {
  const floor = Math.floor(v);
  const diff = v - floor;
  let r = diff > 0.5 ? floor + 1 : diff < 0.5 ? floor : floor % 2 === 0 ? floor : floor + 1;
  if (Number.isNaN(r)) r = 0;
  return Math.min(255, Math.max(0, r));
}

/** The offset of the sample of `img` for pixel (x, y) of a W × H image, repeated `tile` times. */
function sampleAt(img: Pixels, x: number, y: number, W: number, H: number, tile = 1): number {
  let sx = x, sy = y;
  if (img.width !== W || img.height !== H || tile !== 1) {
    sx = Math.floor((x / W) * img.width * tile) % img.width;
    sy = Math.floor((y / H) * img.height * tile) % img.height;
  }
  return (sy * img.width + sx) * 4;
}

export function recolorSkin(pattern: Pixels, palette: SkinPalette, mask?: Pixels | null, rac?: Pixels | null): Pixels {
  const W = pattern.width, H = pattern.height;
  const out = new Uint8ClampedArray(W * H * 4);
  const regionColors = skinRegions.map((r) => hexToRgb(palette[r.key] ?? "#000000").map((c) => c * REGION_DARKEN));
  const maskTargets = (["teeth", "mouth", "claws"] as const).map((k) => hexToRgb(palette[k] ?? "#000000"));
  const src = pattern.data;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      let r = src[i]!, g = src[i + 1]!, b = src[i + 2]!;
      let best = -1, bestD = Infinity;
      for (let k = 0; k < skinRegions.length; k++) {
        const [R, G, B] = skinRegions[k]!.rgb;
        const d = ((r - R) / 255) ** 2 + ((g - G) / 255) ** 2 + ((b - B) / 255) ** 2;
        if (d < bestD) {
          bestD = d;
          best = k;
        }
      }
      if (best >= 0 && bestD <= skinRegions[best]!.threshold) [r, g, b] = regionColors[best] as [number, number, number];
      if (mask) {
        const m = sampleAt(mask, x, y, W, H);
        for (let c = 0; c < 3; c++) {
          const w = mask.data[m + c]! / 255;
          if (w > 0) {
            const t = maskTargets[c]!;
            r = r * (1 - w) + t[0] * w;
            g = g * (1 - w) + t[1] * w;
            b = b * (1 - w) + t[2] * w;
          }
        }
      }
      if (rac) {
        const s = sampleAt(rac, x, y, W, H);
        const k = 1 - RAC_STRENGTH * (1 - (rac.data[s + 1]! / 255) * (rac.data[s + 2]! / 255));
        r *= k;
        g *= k;
        b *= k;
      }
      out[i] = toByte(r);
      out[i + 1] = toByte(g);
      out[i + 2] = toByte(b);
      out[i + 3] = 255;
    }
  }
  return { width: W, height: H, data: out };
}

/** The fine skin detail laid over the species' normal map, repeated `tiling` times. */
export function combineDetailNormal(base: Pixels, detail: Pixels, tiling: number): Pixels {
  const W = base.width, H = base.height;
  const out = new Uint8ClampedArray(W * H * 4);
  const n = (v: number) => (v / 255) * 2 - 1;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      const d = sampleAt(detail, x, y, W, H, tiling);
      let vx = n(base.data[i]!) + n(detail.data[d]!);
      let vy = n(base.data[i + 1]!) + n(detail.data[d + 1]!);
      let vz = Math.max(n(base.data[i + 2]!), 0.01);
      const len = Math.hypot(vx, vy, vz) || 1;
      vx /= len;
      vy /= len;
      vz /= len;
      out[i] = toByte(((vx + 1) / 2) * 255);
      out[i + 1] = toByte(((vy + 1) / 2) * 255);
      out[i + 2] = toByte(((vz + 1) / 2) * 255);
      out[i + 3] = base.data[i + 3]!;
    }
  }
  return { width: W, height: H, data: out };
}
