// The first-run download screen's rules: one row per file label (the last progress of that
// file, in the order labels first arrived) and the screen state a finished run leads to.

import type { FetchFinished, FetchProgress } from "../lib/host/map";

export type FirstRunState = "idle" | "running" | "done" | "partial" | "failed";

/** The time between a fully successful run and the hand-over to the map. */
export const COMPLETE_DELAY_MS = 800;

export const STATUS_GLYPH: Readonly<Record<FetchProgress["status"], string>> = {
  downloading: "⏳",
  done: "✓",
  skipped: "•",
  error: "✗",
};

/** The rows with `p` in place of the row of its file, or appended when the file is new. */
export function upsertRow(rows: readonly FetchProgress[], p: FetchProgress): FetchProgress[] {
  const at = rows.findIndex((r) => r.file === p.file);
  if (at < 0) return [...rows, p];
  const next = rows.slice();
  next[at] = p;
  return next;
}

export function stateAfterFinished(f: FetchFinished): FirstRunState {
  if (f.ok === true) return "done";
  if (f.basemapOk === true) return "partial";
  return "failed";
}
