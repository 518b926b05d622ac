import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import BoundaryHarness from "../../test/BoundaryHarness.svelte";
import PanelHarness from "../../test/PanelHarness.svelte";
import NamePrompt from "./NamePrompt.svelte";
import { readPanelState, withPreset } from "./helpers";
import { WAYPOINT_EMOJI_PREFIXES } from "../constants";

// jsdom reports an exception thrown by a listener on the window; keep it out of the output.
function quietWindowErrors(): () => void {
  const stop = (e: ErrorEvent) => e.preventDefault();
  window.addEventListener("error", stop);
  const spy = vi.spyOn(console, "error").mockImplementation(() => {});
  return () => {
    window.removeEventListener("error", stop);
    spy.mockRestore();
  };
}

describe("ErrorBoundary", () => {
  it("catches a throwing handler, offers retry and mounts the content again", async () => {
    const restore = quietWindowErrors();
    const mounted = vi.fn();
    const onerror = vi.fn();
    render(BoundaryHarness, { mounted, onerror });
    expect(mounted).toHaveBeenCalledTimes(1);
    await fireEvent.click(screen.getByText("explode"));
    await tick();
    expect(screen.getByRole("alert").textContent).toContain("El mapa dejó de funcionar.");
    expect(screen.queryByText("explode")).toBeNull();
    expect(onerror).toHaveBeenCalledWith(expect.objectContaining({ message: "handler failed" }));
    await fireEvent.click(screen.getByText("Reintentar"));
    await tick();
    expect(screen.getByText("explode")).toBeTruthy();
    expect(mounted).toHaveBeenCalledTimes(2);
    restore();
  });

  it("does not take errors of handlers outside it", async () => {
    const restore = quietWindowErrors();
    render(BoundaryHarness, {});
    const outside = screen.getByText("outside");
    outside.addEventListener("click", () => {
      throw new Error("elsewhere");
    });
    await fireEvent.click(outside);
    await tick();
    expect(screen.queryByRole("alert")).toBeNull();
    restore();
  });

  it("catches content that fails while rendering", async () => {
    const restore = quietWindowErrors();
    render(BoundaryHarness, { failRender: true });
    await tick();
    expect(screen.getByRole("alert").textContent).toContain("El mapa dejó de funcionar.");
    expect(screen.getByText("Reintentar")).toBeTruthy();
    restore();
  });
});

describe("NamePrompt", () => {
  it("empties its text on every opening and confirms the entered name", async () => {
    const onconfirm = vi.fn();
    const oncancel = vi.fn();
    const props = { open: true, title: "Nuevo punto", label: "Nombre del punto:", presets: WAYPOINT_EMOJI_PREFIXES, onconfirm, oncancel };
    const view = render(NamePrompt, props);
    const input = screen.getByRole("textbox") as HTMLInputElement;
    await fireEvent.input(input, { target: { value: "Cueva" } });
    await fireEvent.click(screen.getByText("🏠"));
    expect(input.value).toBe("🏠 Cueva");
    await fireEvent.click(screen.getByText("💀"));
    expect(input.value).toBe("💀 Cueva");
    await fireEvent.keyDown(input, { key: "Enter" });
    expect(onconfirm).toHaveBeenCalledWith("💀 Cueva");
    await view.rerender({ ...props, open: false });
    await view.rerender({ ...props, open: true });
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("");
    await fireEvent.keyDown(screen.getByRole("textbox"), { key: "Escape" });
    expect(oncancel).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["", "💧", "💧 "],
    ["Lago", "💧", "💧 Lago"],
    ["🏠 Casa", "⚠️", "⚠️ Casa"],
    ["⚠️Peligro", "🍖", "🍖 Peligro"],
  ])("preset on %j with %s gives %j", (text, preset, out) => {
    expect(withPreset(text, preset, WAYPOINT_EMOJI_PREFIXES)).toBe(out);
  });
});

describe("FloatingPanel", () => {
  it("restores its stored place and state and stores changes", async () => {
    sessionStorage.setItem("panel-test", JSON.stringify({ x: 40, y: 30, minimized: true, maximized: false }));
    render(PanelHarness, { storageKey: "panel-test" });
    await tick();
    const panel = document.querySelector(".floating-panel") as HTMLElement;
    expect(panel.style.left).toBe("40px");
    expect(panel.style.top).toBe("30px");
    expect(screen.queryByText("panel body")).toBeNull();
    await fireEvent.click(screen.getByLabelText("Restaurar"));
    expect(screen.getByText("panel body")).toBeTruthy();
    expect(JSON.parse(sessionStorage.getItem("panel-test") ?? "null")).toEqual({ x: 40, y: 30, minimized: false, maximized: false });
    await fireEvent.click(screen.getByLabelText("Maximizar"));
    expect(panel.classList.contains("maximized")).toBe(true);
  });

  it("starts at its default place when nothing usable is stored", async () => {
    sessionStorage.setItem("panel-bad", "{not json");
    render(PanelHarness, { storageKey: "panel-bad" });
    await tick();
    const panel = document.querySelector(".floating-panel") as HTMLElement;
    expect(panel.style.left).toBe("8px");
    expect(panel.style.top).toBe("8px");
    expect(readPanelState('{"x":"3","y":null,"minimized":1}')).toEqual({});
    expect(readPanelState("[1,2]")).toEqual({});
  });
});
