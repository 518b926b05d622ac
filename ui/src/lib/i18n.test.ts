import { describe, expect, it } from "vitest";
import { get } from "svelte/store";
import { installFakeBridge } from "../test/fake_bridge";
import {
  applySettingsLanguage,
  compassName,
  en,
  es,
  FEATURE_TABLES,
  formatDistanceIn,
  initLanguage,
  language,
  languageOf,
  t,
  tr,
  translate,
} from "./i18n";
import { platformBaseUrl, PLATFORM_BASE_URL_DEFAULT } from "./platform";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("language", () => {
  it.each([
    [{ language: "en" }, "en"],
    [{ language: "es" }, "es"],
    [{ language: "EN" }, "es"],
    [{ language: "fr" }, "es"],
    [{ language: " en" }, "es"],
    [{ language: null }, "es"],
    [{}, "es"],
    [null, "es"],
    ["en", "es"],
  ])("settings %j give %s", (settings, lang) => {
    expect(languageOf(settings)).toBe(lang);
  });

  it("follows every settings change and ignores an answer older than an event", async () => {
    let answer: (v: unknown) => void = () => {};
    const bridge = installFakeBridge({ get_settings: () => new Promise((r) => (answer = r)) });
    applySettingsLanguage({});
    const started = initLanguage();
    await flush();
    bridge.fire("settings://changed", { language: "en" });
    expect(get(language)).toBe("en");
    answer({ language: "es" });
    const off = await started;
    expect(get(language)).toBe("en");
    bridge.fire("settings://changed", { language: "fr" });
    expect(get(language)).toBe("es");
    off();
    bridge.fire("settings://changed", { language: "en" });
    expect(get(language)).toBe("es");
  });

  it("takes the language of the settings at start", async () => {
    installFakeBridge({ get_settings: () => ({ language: "en" }) });
    applySettingsLanguage({});
    const off = await initLanguage();
    expect(get(language)).toBe("en");
    off();
    applySettingsLanguage({});
  });
});

describe("translate", () => {
  it("gives the key itself when it is missing", () => {
    applySettingsLanguage({});
    expect(t("no.such")).toBe("no.such");
    applySettingsLanguage({ language: "en" });
    expect(t("no.such")).toBe("no.such");
    applySettingsLanguage({});
  });

  it("fills placeholders and leaves unknown ones as written", () => {
    expect(translate("es", "wp.confirm_delete", { name: "Cueva" })).toBe("¿Eliminar el punto «Cueva»?");
    expect(translate("en", "wp.distance", { dir: "North", dist: "12 m" })).toBe("North · 12 m");
    expect(translate("es", "wp.distance", { dir: "Norte" })).toBe("Norte · {dist}");
    expect(translate("en", "update.required_body", { current: "0.2.40", latest: 3 })).toBe(
      "Your version (0.2.40) is no longer supported. You must install 3 to use the overlay.",
    );
  });

  it("names the platform site where a text carries it", () => {
    platformBaseUrl.set("https://example.test:8443");
    expect(translate("en", "biblioteca.open_web")).toBe("Open on example.test:8443");
    expect(get(tr)("biblioteca.open_web")).toContain("example.test:8443");
    platformBaseUrl.set(PLATFORM_BASE_URL_DEFAULT);
  });

  it("has the same keys in both tables, none empty", () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(es).sort());
    for (const [k, v] of [...Object.entries(es), ...Object.entries(en)]) expect(v, k).not.toBe("");
  });

  it.each(Object.entries(FEATURE_TABLES))("%s has the same keys in Spanish and English", (_file, table) => {
    expect(Object.keys(table.en).sort()).toEqual(Object.keys(table.es).sort());
  });

  it("gathers the texts of every feature, each key from one feature only", () => {
    const files = Object.keys(FEATURE_TABLES);
    for (const folder of ["app", "auth", "footer", "hotkeys", "lib", "map", "minimap", "settings", "update"]) {
      expect(files, folder).toContain(`${folder}/texts.ts`);
    }
    const owner = new Map<string, string>();
    for (const [file, table] of Object.entries(FEATURE_TABLES)) {
      for (const key of Object.keys(table.es)) {
        expect(owner.get(key), `${key} in ${file}`).toBeUndefined();
        owner.set(key, file);
      }
    }
    expect(Object.keys(es)).toHaveLength(owner.size);
  });

  it("the reactive form follows the language", () => {
    applySettingsLanguage({});
    expect(get(tr)("pos.none")).toBe("Sin posición aún");
    applySettingsLanguage({ language: "en" });
    expect(get(tr)("pos.none")).toBe("No position yet");
    applySettingsLanguage({});
  });
});

describe("compass names", () => {
  it.each([
    ["dir.N", "Norte", "North"],
    ["dir.SE", "Sureste", "South-East"],
    ["dir.NW", "Noroeste", "North-West"],
    ["dir.X", "dir.X", "dir.X"],
    [null, "", ""],
    ["", "", ""],
  ])("%s", (key, esName, enName) => {
    applySettingsLanguage({});
    expect(compassName(key)).toBe(esName);
    applySettingsLanguage({ language: "en" });
    expect(compassName(key)).toBe(enName);
    applySettingsLanguage({});
  });
});

describe("distance formatter", () => {
  it.each([
    [999.4, "999 m", "999 m"],
    [0, "0 m", "0 m"],
    [12.5, "13 m", "13 m"],
    [1000, "1,00 km", "1.00 km"],
    [1500, "1,50 km", "1.50 km"],
    [1234567, "1234,57 km", "1,234.57 km"],
    [12345678, "12.345,68 km", "12,345.68 km"],
    [Number.NaN, "", ""],
  ])("%d m", (m, esText, enText) => {
    expect(formatDistanceIn("es", m)).toBe(esText);
    expect(formatDistanceIn("en", m)).toBe(enText);
  });
});
