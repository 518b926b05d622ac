import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import SkinsTab from "./SkinsTab.svelte";
import { defaultSkinPalette } from "./skin_data";
import { colorsFrom, cooldownLabel, failureText, timeText, viewerPalette, viewerSpecies } from "./skin_model";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";

describe("skin colours", () => {
  it("come from the draft, else the applied skin, else the defaults, else #888888", () => {
    const channels = [{ id: "body", label: "B" }, { id: "markings", label: "M" }, { id: "fins", label: "F" }];
    expect(
      colorsFrom({ channels, draft: { channels: { body: { hex: "#010203" } } }, applied: { channels: { markings: { hex: "#111111" } } } }),
    ).toEqual({ body: "#010203", markings: "#670c0c", fins: "#888888" });
    expect(colorsFrom({ channels, applied: { channels: { markings: { hex: "#111111" } } } })).toEqual({
      body: "#cb9a9a",
      markings: "#111111",
      fins: "#888888",
    });
    const defaults = colorsFrom({});
    expect(Object.keys(defaults)).toEqual(["body", "markings", "flank", "underbelly", "detail1", "eyes", "maleDisplay"]);
    expect(defaults.detail1).toBe("#440016");
  });

  it("map onto the viewer palette, leaving teeth, mouth and claws and invalid colours alone", () => {
    const palette = viewerPalette({ detail1: "#00ff00", maleDisplay: "#abcdef", body: "red", eyes: "#12345", fins: "#ffffff" });
    expect(palette).toEqual({ ...defaultSkinPalette, detail: "#00ff00", display: "#abcdef" });
  });
});

describe("the viewer species", () => {
  it.each([
    ["BP_tyrannosaurus_C", "Tyrannosaurus"],
    ["BP_TYRANNOSAURUS_C", "Tyrannosaurus"],
    ["/Game/Dinos/BP_Carnotaurus.BP_Carnotaurus_C", "Carnotaurus"],
    ["/Game/Dinos/Troodon/BP_Troodon.BP_Troodon_C", "Troodon"],
    ["stegosaurus", "Stegosaurus"],
    ["BP_Unknownsaurus_C", null],
    ["", null],
    [null, null],
  ])("%s gives %s", (text, want) => {
    expect(viewerSpecies(text)).toBe(want);
  });
});

describe("texts", () => {
  it.each([
    [61_000, "1 min 01 s"],
    [3_600_000, "1 h"],
    [3_660_000, "1 h 1 min"],
    [59_001, "1 min 00 s"],
    [59_000, "59 s"],
    [500, "1 s"],
  ])("%d ms reads %s", (ms, want) => expect(timeText(ms)).toBe(want));

  it("labels the cooldown and maps the platform's codes", () => {
    expect(cooldownLabel(0)).toBe("Cambio inmediato");
    expect(cooldownLabel(90)).toBe("Espera 1.5 h entre cambios");
    expect(cooldownLabel(30)).toBe("Espera 30 min entre cambios");
    expect(failureText("Error: STEAM_REQUIRED")).toBe("Vincula Steam para usar las skins.");
    expect(failureText("SKIN_COOLDOWN")).toBe("Aún no puedes aplicar otra skin.");
    expect(failureText("Error: algo")).toBe("algo");
  });
});

describe("SkinsTab", () => {
  let bridge: FakeBridge;
  let skinAnswer: () => unknown;
  const flush = async () => {
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(0);
      await tick();
    }
  };
  const applyButton = () => screen.getAllByRole("button").find((b) => b.textContent!.includes("Aplicar skin"))!;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-01T00:00:00Z"));
    skinAnswer = () => ({ liveSpecies: "BP_Carnotaurus_C", hasLiveDino: true, cooldown: { minutes: 90, remainingMs: 61_000, tierLabel: "Oro" } });
    bridge = installFakeBridge({
      friends_api: (a) => {
        if (a.method === "GET") return skinAnswer();
        if (a.path === "/api/me/skin/apply") throw "SKIN_COOLDOWN";
        return {};
      },
    });
  });
  afterEach(() => vi.useRealTimers());

  it("shows every channel of an answer that repeats a channel id or leaves one out", async () => {
    skinAnswer = () => ({
      hasLiveDino: true,
      channels: [{ id: "body", label: "Cuerpo" }, { id: "body", label: "Cuerpo bis" }, { label: "Sin id" }],
    });
    render(SkinsTab);
    await flush();
    expect([...document.querySelectorAll(".channel span")].map((e) => e.textContent)).toEqual(["Cuerpo", "Cuerpo bis", "Sin id"]);
  });

  it("counts the cooldown down every second and then enables apply", async () => {
    render(SkinsTab);
    await flush();
    expect(applyButton().textContent!.trim()).toBe("Aplicar skin · 1 min 01 s");
    expect(applyButton()).toHaveProperty("disabled", true);
    expect(screen.getByTestId("cooldown-line").textContent).toContain("Membresía Oro · Espera 1.5 h entre cambios.");
    await vi.advanceTimersByTimeAsync(2000);
    expect(applyButton().textContent!.trim()).toBe("Aplicar skin · 59 s");
    await vi.advanceTimersByTimeAsync(59_000);
    expect(applyButton().textContent!.trim()).toBe("Aplicar skin");
    expect(applyButton()).toHaveProperty("disabled", false);
    expect(screen.getByTestId("skin-viewer").getAttribute("data-species")).toBe("Carnotaurus");
  });

  it("reloads after a cooldown refusal and shows the platform's remaining time without an error", async () => {
    skinAnswer = () => ({ cooldown: { minutes: 0, remainingMs: 0 } });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    render(SkinsTab);
    await flush();
    skinAnswer = () => ({ cooldown: { minutes: 0, remainingMs: 5000 } });
    applyButton().click();
    await flush();
    expect(bridge.calls.filter((c) => c.cmd === "friends_api" && c.args.method === "GET").length).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(applyButton().textContent!.trim()).toBe("Aplicar skin · 5 s");
  });

  it("sends nothing when the apply confirmation is cancelled, and sends every colour unchanged", async () => {
    skinAnswer = () => ({ draft: { channels: { body: { hex: "not-a-colour" } } } });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    render(SkinsTab);
    await flush();
    applyButton().click();
    await flush();
    expect(bridge.calls.filter((c) => c.args.method === "POST")).toEqual([]);
    confirm.mockReturnValue(true);
    screen.getByText("Guardar borrador").click();
    await flush();
    const posted = bridge.calls.find((c) => c.args.path === "/api/me/skin/draft")!;
    expect((posted.args.body as { skin: { channels: Record<string, { hex: string }> } }).skin.channels.body).toEqual({ hex: "not-a-colour" });
    expect(screen.getByRole("status").textContent).toBe("Borrador guardado.");
  });
});
