// Pure parts of the shared components, kept apart so they can be tested alone.

/** `current` with `preset` before it, replacing a preset of `all` already at its start. */
export function withPreset(current: string, preset: string, all: readonly string[]): string {
  let rest = current;
  for (const p of all) {
    if (rest.startsWith(p)) {
      rest = rest.slice(p.length);
      break;
    }
  }
  return `${preset} ${rest.replace(/^\s+/, "")}`;
}

export interface PanelState {
  x: number;
  y: number;
  minimized: boolean;
  maximized: boolean;
}

/** A floating panel's stored state; members that are missing or malformed are left out. */
export function readPanelState(raw: string | null): Partial<PanelState> {
  if (!raw) return {};
  try {
    const v: unknown = JSON.parse(raw);
    if (!v || typeof v !== "object" || Array.isArray(v)) return {};
    const o = v as Record<string, unknown>;
    const out: Partial<PanelState> = {};
    if (typeof o.x === "number" && Number.isFinite(o.x)) out.x = o.x;
    if (typeof o.y === "number" && Number.isFinite(o.y)) out.y = o.y;
    if (typeof o.minimized === "boolean") out.minimized = o.minimized;
    if (typeof o.maximized === "boolean") out.maximized = o.maximized;
    return out;
  } catch {
    return {};
  }
}
