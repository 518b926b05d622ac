// Errors thrown by event handlers never reach a component boundary by themselves: the
// browser reports them on the window. This module remembers which element the event
// being dispatched was aimed at, so that the innermost boundary holding that element can
// take the error.

export interface CaptureZone {
  element: () => Element | null | undefined;
  fail: (error: unknown) => void;
}

const zones = new Set<CaptureZone>();
let currentTarget: EventTarget | null = null;
let installed = false;

const EVENTS = [
  "click", "dblclick", "contextmenu", "auxclick", "input", "change", "submit", "keydown", "keyup",
  "pointerdown", "pointerup", "pointermove", "mousedown", "mouseup", "wheel", "dragstart", "drop",
  "focusin", "focusout",
];

function install(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  for (const type of EVENTS) {
    window.addEventListener(type, (ev) => (currentTarget = ev.target), { capture: true });
    window.addEventListener(type, () => (currentTarget = null));
  }
  window.addEventListener("error", (ev) => {
    const target = currentTarget;
    if (!(target instanceof Node)) return;
    let best: { zone: CaptureZone; el: Element } | null = null;
    for (const zone of zones) {
      const el = zone.element();
      if (!el || !el.contains(target)) continue;
      if (!best || best.el.contains(el)) best = { zone, el };
    }
    if (best) best.zone.fail(ev.error ?? new Error(ev.message));
  });
}

/** Registers a zone; returns the function that removes it. */
export function captureHandlerErrors(zone: CaptureZone): () => void {
  install();
  zones.add(zone);
  return () => zones.delete(zone);
}
