import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import { installFakeBridge, type FakeBridge } from "../../test/fake_bridge";
import { applySettingsLanguage } from "../../lib/i18n";
import { defaultSkinPalette, type SkinPalette } from "../skin_data";
import { browserLoaders, getSkinTextures, progressText, targetSize, useAssetLoaders } from "./assets";
import { combineDetailNormal, recolorSkin, type Pixels } from "./recolor";
import { skinSpecies } from "./skin_species";

// Records whether three.js itself was ever evaluated in this test file.
const loaded = vi.hoisted(() => ({ three: false }));
vi.mock("three", async (original) => {
  loaded.three = true;
  return await original();
});

const flush = async () => {
  for (let i = 0; i < 6; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const image = (w: number, h: number, rgba: number[]): Pixels => {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) data.set(rgba.slice((i * 4) % rgba.length, ((i * 4) % rgba.length) + 4), i * 4);
  return { width: w, height: h, data };
};
const px = (img: Pixels, i: number) => Array.from(img.data.slice(i * 4, i * 4 + 4));

describe("recolouring", () => {
  it("paints regions, masks and the RAC darkening pixel by pixel", () => {
    // A 2 × 2 pattern: display red, grey (no region), underbelly green, flank blue.
    const pattern = image(2, 2, [255, 0, 0, 255, 128, 128, 128, 255, 0, 255, 0, 255, 0, 1, 245, 255]);
    const plain = recolorSkin(pattern, defaultSkinPalette);
    expect(px(plain, 0)).toEqual([117, 134, 79, 255]); // #d5f38f × 0.55, halves to even
    expect(px(plain, 1)).toEqual([128, 128, 128, 255]);
    expect(px(plain, 2)).toEqual([98, 97, 78, 255]); // #b2b08e × 0.55
    expect(px(plain, 3)).toEqual([68, 58, 36, 255]); // #7b6a42 × 0.55
    expect(px(pattern, 0)).toEqual([255, 0, 0, 255]); // the input stays as it was

    // A 1 × 1 mask is sampled for every pixel: red is the teeth colour in full.
    const teeth = recolorSkin(pattern, defaultSkinPalette, image(1, 1, [255, 0, 0, 255]));
    expect(px(teeth, 1)).toEqual([232, 226, 208, 255]);
    const none = recolorSkin(pattern, defaultSkinPalette, image(1, 1, [0, 0, 0, 255]));
    expect(px(none, 1)).toEqual([128, 128, 128, 255]);

    // RAC green 255 and blue 255 change nothing; green 0 leaves 0.15 of the colour.
    expect(px(recolorSkin(pattern, defaultSkinPalette, null, image(1, 1, [9, 255, 255, 255])), 1)).toEqual([128, 128, 128, 255]);
    expect(px(recolorSkin(pattern, defaultSkinPalette, null, image(1, 1, [9, 0, 77, 255])), 1)).toEqual([19, 19, 19, 255]);
  });

  it("combines a flat normal with a tiled detail", () => {
    const flat = image(2, 2, [128, 128, 255, 200]);
    const out = combineDetailNormal(flat, image(1, 1, [128, 128, 255, 255]), 12);
    expect(px(out, 0)).toEqual([128, 128, 255, 200]);
  });

  it("sizes decoded images at most 2048 on the longer side", () => {
    expect(targetSize(4096, 2048)).toEqual([2048, 1024]);
    expect(targetSize(1024, 1024)).toEqual([1024, 1024]);
    expect(targetSize(10000, 1)).toEqual([2048, 1]);
  });

  it("writes the download progress of the watched assets", () => {
    const MiB = 1048576;
    expect(progressText(new Map([["a", { received: MiB, total: 4 * MiB }], ["b", { received: 3 * MiB, total: 6 * MiB }]]))).toBe(
      "4.0 / 10.0 MB",
    );
    expect(progressText(new Map([["a", { received: 5, total: 0 }]]))).toBe("");
  });
});

describe("texture sets", () => {
  let decodes: string[];
  beforeEach(() => {
    installFakeBridge({ vornpilot_asset_prefix: () => "https://cdn.test/cdn/skinviewer/" });
    decodes = [];
    useAssetLoaders({
      bytes: async (url) => {
        decodes.push(url);
        return new TextEncoder().encode(url).buffer as ArrayBuffer;
      },
      // The pattern is display red; the other textures are white (the RAC then darkens nothing).
      decode: async (bytes) =>
        new TextDecoder().decode(bytes).includes("Pattern") ? image(1, 1, [255, 0, 0, 255]) : image(1, 1, [255, 255, 255, 255]),
    });
  });
  afterEach(() => useAssetLoaders(browserLoaders));

  const palettes: SkinPalette[] = Array.from({ length: 13 }, (_, i) => ({ ...defaultSkinPalette, body: `#0000${(i + 16).toString(16)}` }));
  const record = skinSpecies.Triceratops!;

  it("keeps twelve sets, first in first out, a hit renewing nothing", async () => {
    const first = getSkinTextures(record, palettes[0]!);
    for (let i = 1; i < 12; i++) void getSkinTextures(record, palettes[i]!);
    const second = getSkinTextures(record, palettes[1]!);
    expect(getSkinTextures(record, palettes[0]!)).toBe(first); // a hit
    void getSkinTextures(record, palettes[12]!); // the thirteenth pushes out the oldest: the first
    expect(getSkinTextures(record, palettes[1]!)).toBe(second);
    expect(getSkinTextures(record, palettes[0]!)).not.toBe(first);
    const set = await first;
    expect(px(set.color, 0)).toEqual([117, 134, 79, 255]);
    // Every image was fetched once, with the prefix the host gave.
    expect(decodes.every((u) => u.startsWith("https://cdn.test/cdn/skinviewer/"))).toBe(true);
    expect(new Set(decodes).size).toBe(decodes.length);
  });
});

describe("SkinViewer3D", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    applySettingsLanguage({});
    bridge = installFakeBridge({
      vornpilot_asset_prefix: () => "https://cdn.test/cdn/skinviewer/",
      vornpilot_cdn_asset: () => {
        throw "HTTP 404 Not Found";
      },
    });
  });

  it("shows the no-model state for other species and requests nothing", async () => {
    const { default: SkinViewer3D } = await import("../SkinViewer3D.svelte");
    for (const species of ["triceratops", "Unicorn", null]) {
      const view = render(SkinViewer3D, { species, palette: null });
      await flush();
      expect(screen.getByTestId("skin-viewer").dataset.state).toBe("no-model");
      expect(screen.getByTestId("skin-viewer-status").textContent).toBe("Esta especie aún no tiene modelo 3D.");
      view.unmount();
    }
    expect(bridge.calls.filter((c) => c.cmd !== "plugin:log|log")).toEqual([]);
    expect(loaded.three).toBe(false);
  });

  it("loads three.js only with the first viewer, and a refused asset is the error state", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { default: SkinViewer3D } = await import("../SkinViewer3D.svelte");
    expect(loaded.three).toBe(false);
    render(SkinViewer3D, { species: "Triceratops", palette: null, height: 320 });
    await vi.waitFor(() => expect(screen.getByTestId("skin-viewer").dataset.state).toBe("error"));
    expect(loaded.three).toBe(true);
    expect(screen.getByTestId("skin-viewer").style.height).toBe("320px");
    expect(screen.getByTestId("skin-viewer-status").textContent).toBe("No se pudo cargar el modelo 3D — comprueba la red.");
    const urls = bridge.calls.filter((c) => c.cmd === "vornpilot_cdn_asset").map((c) => c.args.url);
    expect(urls).toContain("https://cdn.test/cdn/skinviewer/Triceratops/Triceratops.glb");
    expect(urls).toContain("https://cdn.test/cdn/skinviewer/Triceratops/T_Triceratops_Adult_Pattern_1.png");
    expect(errors.mock.calls.some((c) => c[0] === "dino 3d viewer:")).toBe(true);
  });
});
