import { describe, expect, it } from "vitest";
import { animalGlyph, categoryColor, findEmojiPrefix, LAYER_ORDER } from "./constants";
import { baseFromLoginUrl, hostOf, LOGIN_PATH } from "./platform";
import { THEME_VARIABLES } from "./theme";

describe("constants", () => {
  it.each([
    ["💀 Cueva", "💀"],
    ["⚠️Peligro", "⚠️"],
    ["🍖", "🍖"],
    ["Lago 💧", null],
    ["", null],
  ])("emoji prefix of %j is %s", (name, prefix) => expect(findEmojiPrefix(name)).toBe(prefix));

  it("knows the animal glyphs by exact label only", () => {
    expect(animalGlyph("Teno")).toBe("🦕");
    expect(animalGlyph("teno")).toBeNull();
    expect(animalGlyph("toString")).toBeNull();
  });

  it("colours every layer of the order and falls back to the accent", () => {
    expect(LAYER_ORDER).toHaveLength(12);
    expect(categoryColor("patrol")).toBe("#e07a5f");
    expect(categoryColor("unknown")).toBe("#c8e476");
  });

  it("names every theme variable the screens use", () => {
    for (const v of ["--color-accent", "--color-bg", "--color-fg", "--color-text", "--color-muted", "--color-border", "--color-panel", "--color-player"]) {
      expect(THEME_VARIABLES[v], v).toMatch(/^#[0-9a-f]{6}$/);
    }
  });
});

describe("platform address", () => {
  it.each([
    [`https://kestrova.example${LOGIN_PATH}`, "https://kestrova.example"],
    [`http://127.0.0.1:8123${LOGIN_PATH}`, "http://127.0.0.1:8123"],
    [`https://a.example/path${LOGIN_PATH}`, null],
    ["https://kestrova.example/discord/login", null],
    [`javascript:alert(1)//${LOGIN_PATH}`, null],
  ])("base of %s is %s", (url, base) => expect(baseFromLoginUrl(url)).toBe(base));

  it("gives the host of a base address", () => {
    expect(hostOf("https://kestrova.example")).toBe("kestrova.example");
    expect(hostOf("not a url")).toBe("");
  });
});
