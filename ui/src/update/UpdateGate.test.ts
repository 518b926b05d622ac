import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { createRawSnippet, tick } from "svelte";
import UpdateGate from "./UpdateGate.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import type { UpdateStatus } from "../lib/host/core";

const flush = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const children = createRawSnippet(() => ({ render: () => `<div data-testid="app">app</div>` }));

const status = (over: Partial<UpdateStatus> = {}): UpdateStatus => ({
  currentVersion: "0.2.40",
  latestVersion: "0.2.41",
  minVersion: "0.2.41",
  updateRequired: true,
  updateAvailable: true,
  downloadUrl: "https://dl.example/overlay.exe",
  notes: "Mejoras del minimapa",
  error: null,
  ...over,
});

let bridge: FakeBridge;
let answer: () => Promise<UpdateStatus>;
let install: () => Promise<null>;

beforeEach(() => {
  applySettingsLanguage({});
  answer = async () => status();
  install = () => new Promise(() => {});
  bridge = installFakeBridge({
    overlay_update_status: () => answer(),
    overlay_install_update: () => install(),
    "plugin:opener|open_url": () => null,
  });
});

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

describe("UpdateGate", () => {
  it("shows only the checking text until the status arrives", async () => {
    answer = () => new Promise(() => {});
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByText("Comprobando actualizaciones…")).toBeTruthy();
    expect(screen.queryByTestId("app")).toBeNull();
  });

  it.each([
    { name: "current", s: status({ updateRequired: false, updateAvailable: false }) },
    { name: "a failed check", s: status({ updateRequired: false, updateAvailable: false, latestVersion: null, minVersion: null, downloadUrl: null, notes: null, error: "fetch-failed: offline" }) },
  ])("lets the user in when $name", async ({ s }) => {
    answer = async () => s;
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByTestId("app")).toBeTruthy();
    expect(calls("overlay_install_update")).toEqual([]);
    expect(screen.queryByText("fetch-failed: offline")).toBeNull();
  });

  it("lets the user in when the status call itself is rejected", async () => {
    answer = async () => Promise.reject("bridge down");
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByTestId("app")).toBeTruthy();
  });

  it.each([
    { name: "required", s: status() },
    { name: "available", s: status({ updateRequired: false, minVersion: "0.1.0" }) },
  ])("installs a $name update at once, showing the version line", async ({ s }) => {
    answer = async () => s;
    render(UpdateGate, { children });
    await flush();
    expect(calls("overlay_install_update")).toEqual([{ cmd: "overlay_install_update", args: {} }]);
    expect(screen.getByText("Descargando la nueva versión y reiniciando…")).toBeTruthy();
    expect(screen.getByText("0.2.40 → 0.2.41")).toBeTruthy();
    expect(screen.queryByTestId("app")).toBeNull();
  });

  it("shows no version line while installing without a latest version", async () => {
    answer = async () => status({ latestVersion: null });
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByText("Descargando la nueva versión y reiniciando…")).toBeTruthy();
    expect(document.querySelector(".update-version")).toBeNull();
  });

  it("blocks after a failed required install and tries again from its button", async () => {
    install = async () => Promise.reject("Error: download-not-exe");
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByText("Actualización obligatoria")).toBeTruthy();
    expect(screen.getByText("Tu versión (0.2.40) ya no es compatible. Debes instalar 0.2.41 para usar el overlay.")).toBeTruthy();
    expect(screen.getByText("Mejoras del minimapa")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("download-not-exe");
    expect(screen.queryByTestId("app")).toBeNull();

    await fireEvent.click(screen.getByRole("button", { name: "Descargar manualmente" }));
    expect(calls("plugin:opener|open_url")).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://dl.example/overlay.exe" } }]);

    install = () => new Promise(() => {});
    await fireEvent.click(screen.getByRole("button", { name: "Actualizar ahora" }));
    await flush();
    expect(calls("overlay_install_update")).toHaveLength(2);
    expect(screen.getByText("Descargando la nueva versión y reiniciando…")).toBeTruthy();
  });

  it("shows no manual download without a download address", async () => {
    answer = async () => status({ downloadUrl: null, latestVersion: null, minVersion: null, notes: null });
    install = async () => Promise.reject("no-download-url");
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("no-download-url");
    expect(screen.queryByRole("button", { name: "Descargar manualmente" })).toBeNull();
    expect(screen.getByText("Tu versión (0.2.40) ya no es compatible. Debes instalar ? para usar el overlay.")).toBeTruthy();
  });

  it("does not lock the user out when an optional update fails to install", async () => {
    answer = async () => status({ updateRequired: false, minVersion: "0.1.0" });
    install = async () => Promise.reject("download: connection refused");
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByTestId("app")).toBeTruthy();
    expect(screen.queryByText("Actualización obligatoria")).toBeNull();
  });

  it("speaks English when the language is English", async () => {
    applySettingsLanguage({ language: "en" });
    install = async () => Promise.reject("download-too-small:999999");
    render(UpdateGate, { children });
    await flush();
    expect(screen.getByText("Update required")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Update now" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Download manually" })).toBeTruthy();
  });
});
