import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import FirstRunDownload from "./FirstRunDownload.svelte";
import { upsertRow, stateAfterFinished } from "./firstrun";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import type { FetchProgress } from "../lib/host/map";

let bridge: FakeBridge;

// Lets promises and the component settle without moving the fake clock.
const settle = async () => {
  for (let i = 0; i < 4; i++) {
    await Promise.resolve();
    await tick();
  }
};

const row = (file: string, status: FetchProgress["status"], error: string | null = null): FetchProgress => ({
  file,
  index: 0,
  total: 1,
  status,
  error,
});
const rowTexts = () => [...document.querySelectorAll(".firstrun-row")].map((e) => e.textContent?.replace(/\s+/g, " ").trim());

beforeEach(() => {
  vi.useFakeTimers();
  applySettingsLanguage({});
  bridge = installFakeBridge({ fetch_data: () => null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mounted(oncomplete = vi.fn()) {
  render(FirstRunDownload, { oncomplete });
  await settle();
  return oncomplete;
}

describe("first-run rows and states", () => {
  it("upserts a row per file label in first-arrival order", () => {
    let rows: FetchProgress[] = [];
    for (const p of [row("a", "downloading"), row("b", "downloading"), row("a", "done"), row("b", "error", "x")])
      rows = upsertRow(rows, p);
    expect(rows.map((r) => `${r.file}:${r.status}`)).toEqual(["a:done", "b:error"]);
  });

  it.each([
    [{ ok: true, basemapOk: true, poisOk: true }, "done"],
    [{ ok: false, basemapOk: true, poisOk: false }, "partial"],
    [{ ok: false, basemapOk: false, poisOk: true }, "failed"],
    [{ ok: false, basemapOk: false, poisOk: false }, "failed"],
  ])("finished %j is %s", (f, state) => expect(stateAfterFinished(f)).toBe(state));
});

describe("FirstRunDownload", () => {
  it("starts the download with force off and fills one row per file", async () => {
    await mounted();
    expect(document.querySelector(".firstrun-rows")).toBeNull();
    await fireEvent.click(screen.getByText("Iniciar descarga"));
    expect(bridge.calls.filter((c) => c.cmd === "fetch_data").map((c) => c.args)).toEqual([{ force: false }]);
    bridge.fire("fetch://progress", row("minimap.webp", "downloading"));
    bridge.fire("fetch://progress", row("minimap.webp", "done"));
    bridge.fire("fetch://progress", row("dat.txt", "error", "HTTP status 503"));
    await settle();
    expect(rowTexts()).toEqual(["✓ minimap.webp", "✗ dat.txt HTTP status 503"]);
    expect(screen.getByText("Descargando…")).toBeTruthy();
  });

  it("hands over 800 ms after a full success, and not before", async () => {
    const oncomplete = await mounted();
    await fireEvent.click(screen.getByText("Iniciar descarga"));
    bridge.fire("fetch://finished", { ok: true, basemapOk: true, poisOk: true, error: null });
    await settle();
    expect(screen.getByText("¡Listo! Abriendo el mapa…")).toBeTruthy();
    vi.advanceTimersByTime(799);
    expect(oncomplete).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(oncomplete).toHaveBeenCalledTimes(1);
  });

  it("cancels the pending hand-over and its listeners when it goes away", async () => {
    const oncomplete = await mounted();
    bridge.fire("fetch://finished", { ok: true, basemapOk: true, poisOk: true, error: null });
    await settle();
    cleanup();
    vi.advanceTimersByTime(2000);
    expect(oncomplete).not.toHaveBeenCalled();
    expect(bridge.listenerCount("fetch://progress")).toBe(0);
    expect(bridge.listenerCount("fetch://finished")).toBe(0);
  });

  it("offers continue and retry when only the points failed; continue hands over at once", async () => {
    const oncomplete = await mounted();
    await fireEvent.click(screen.getByText("Iniciar descarga"));
    bridge.fire("fetch://finished", { ok: false, basemapOk: true, poisOk: false, error: null });
    await settle();
    expect(screen.getByText(/El mapa base se descargó/)).toBeTruthy();
    await fireEvent.click(screen.getByText("Continuar con el mapa"));
    expect(oncomplete).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Reintentar")).toBeTruthy();
  });

  it("retry after a failure clears the old rows and starts again", async () => {
    await mounted();
    await fireEvent.click(screen.getByText("Iniciar descarga"));
    bridge.fire("fetch://progress", row("minimap.webp", "error", "down"));
    bridge.fire("fetch://finished", { ok: false, basemapOk: false, poisOk: false, error: null });
    await settle();
    expect(screen.getByText(/Descarga fallida/)).toBeTruthy();
    await fireEvent.click(screen.getByText("Reintentar"));
    await settle();
    expect(rowTexts()).toEqual([]);
    expect(bridge.calls.filter((c) => c.cmd === "fetch_data")).toHaveLength(2);
    expect(screen.getByText("Descargando…")).toBeTruthy();
  });

  it("collects the rows of a run it did not start, and a finished event moves it on from idle", async () => {
    await mounted();
    bridge.fire("fetch://progress", row("minimap.webp", "done"));
    await settle();
    expect(rowTexts()).toEqual([]);
    bridge.fire("fetch://finished", { ok: false, basemapOk: true, poisOk: false, error: null });
    await settle();
    expect(rowTexts()).toEqual(["✓ minimap.webp"]);
    expect(bridge.calls.some((c) => c.cmd === "fetch_data")).toBe(false);
  });
});
