import { describe, expect, it } from "vitest";
import { BASEMAP_FALLBACK, KESTROVA_FALLBACKS, VOICE_FALLBACKS } from "./settings_fallbacks";
import {
  basemapOf,
  basemapTextOf,
  cornerTextOf,
  groupOf,
  kestrovaFlagOf,
  kestrovaPollIntervalOf,
  languageOf,
  pttKeyOf,
} from "./settings_view";

describe("settings view", () => {
  it.each([null, undefined, 3, "x", [], [{ voice: {} }], { voice: null }, { voice: [1] }, { voice: "F9" }])(
    "a document or group of another form reads as empty: %j",
    (doc) => {
      expect(groupOf(doc, "voice")).toEqual({});
      expect(pttKeyOf(doc)).toBe(VOICE_FALLBACKS.ptt_key);
    },
  );

  it.each<[unknown, string, string | null, string, string | null, "es" | "en"]>([
    [{ voice: { ptt_key: "Ctrl+F9" }, map: { basemap: "vornmaps" }, minimap: { corner: "top-right" }, language: "en" },
      "Ctrl+F9", "vornmaps", "vornmaps", "top-right", "en"],
    [{ voice: { ptt_key: "" }, map: { basemap: 5 }, minimap: { corner: true }, language: "EN" },
      VOICE_FALLBACKS.ptt_key, null, BASEMAP_FALLBACK, null, "es"],
    [{}, VOICE_FALLBACKS.ptt_key, null, BASEMAP_FALLBACK, null, "es"],
  ])("%j", (doc, ptt, basemapText, basemap, corner, lang) => {
    expect(pttKeyOf(doc)).toBe(ptt);
    expect(basemapTextOf(doc)).toBe(basemapText);
    expect(basemapOf(doc)).toBe(basemap);
    expect(cornerTextOf(doc)).toBe(corner);
    expect(languageOf(doc)).toBe(lang);
  });

  it("kestrova values take the host's defaults unless stored in their own kind", () => {
    expect(kestrovaFlagOf({ kestrova: { dino_enabled: false } }, "dino_enabled")).toBe(false);
    expect(kestrovaFlagOf({ kestrova: { dino_enabled: "no" } }, "dino_enabled")).toBe(KESTROVA_FALLBACKS.dino_enabled);
    expect(kestrovaPollIntervalOf({ kestrova: { poll_interval_s: 12 } })).toBe(12);
    expect(kestrovaPollIntervalOf({ kestrova: { poll_interval_s: "12" } })).toBe(KESTROVA_FALLBACKS.poll_interval_s);
  });
});
