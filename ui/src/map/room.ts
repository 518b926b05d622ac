// The map-room state as the map draws it. The state carries what other players sent, so
// every member is read defensively: wrong kinds are dropped, never trusted.

import type { Json, JsonObject } from "../lib/host/bridge";
import type { MaproomState } from "../lib/host/maproom";

export type RoomTool = "none" | "mark" | "note" | "line";

/** What the map-room panel is given by the map: the current tool and a way to set it. Both
 *  follow the page's one room state themselves. */
export interface RoomPanelProps {
  tool: RoomTool;
  onsettool: (tool: RoomTool) => void;
}

/** The colour of a room member that did not choose one. */
export const ROOM_FALLBACK_COLOR = "#e8a33d";
/** The fill of a room player without a colour. */
export const ROOM_PLAYER_COLOR = "#72d653";
/** The label of a mark without label and owner name. */
export const MARK_FALLBACK_LABEL = "Marca";

export interface RoomPlayer {
  id: string;
  name: string;
  color: string | null;
  px: number | null;
  py: number | null;
  dinosaur: string | null;
}

export interface RoomMark {
  id: string;
  px: number;
  py: number;
  label: string;
  ownerName: string;
  playerId: string | null;
}

export interface RoomNote {
  id: string;
  px: number;
  py: number;
  text: string;
  playerId: string | null;
}

export interface RoomLine {
  id: string | null;
  points: { px: number; py: number }[];
  color: string | null;
  playerId: string | null;
}

export interface RoomView {
  playerId: string | null;
  players: readonly RoomPlayer[];
  marks: readonly RoomMark[];
  notes: readonly RoomNote[];
  lines: readonly RoomLine[];
}

const obj = (v: Json | undefined): JsonObject | null =>
  v !== null && v !== undefined && typeof v === "object" && !Array.isArray(v) ? v : null;
const num = (v: Json | undefined): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: Json | undefined): string => (typeof v === "string" ? v : "");
const optText = (v: Json | undefined): string | null => (typeof v === "string" && v !== "" ? v : null);
const id = (v: Json | undefined): string | null =>
  typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : null;
const list = (v: Json | undefined): Json[] => (Array.isArray(v) ? v : []);

/**
 * One list of the state read by `read` (null drops a malformed entry). A list, and each entry
 * of it, is read once: a state put together from the one before shares the lists and entries
 * that did not change with it, and gets the very items read from them before.
 */
function listReader<T>(read: (entry: JsonObject) => T | null): (v: Json | undefined) => readonly T[] {
  const lists = new WeakMap<Json[], readonly T[]>();
  const entries = new WeakMap<JsonObject, T | null>();
  return (v) => {
    if (!Array.isArray(v)) return [];
    const held = lists.get(v);
    if (held) return held;
    const items: T[] = [];
    for (const e of v) {
      const o = obj(e);
      if (!o) continue;
      let item = entries.get(o);
      if (item === undefined) entries.set(o, (item = read(o)));
      if (item !== null) items.push(item);
    }
    lists.set(v, items);
    return items;
  };
}

const readPlayers = listReader<RoomPlayer>((p) => {
  const pid = id(p.id);
  return pid === null ? null : { id: pid, name: text(p.name), color: optText(p.color), px: num(p.px), py: num(p.py), dinosaur: optText(p.dinosaur) };
});

const readMarks = listReader<RoomMark>((m) => {
  const mid = id(m.id);
  const px = num(m.px);
  const py = num(m.py);
  if (mid === null || px === null || py === null) return null;
  return { id: mid, px, py, label: text(m.label), ownerName: text(m.ownerName), playerId: id(m.playerId) };
});

const readNotes = listReader<RoomNote>((n) => {
  const nid = id(n.id);
  const px = num(n.px);
  const py = num(n.py);
  if (nid === null || px === null || py === null) return null;
  return { id: nid, px, py, text: text(n.text), playerId: id(n.playerId) };
});

const readLines = listReader<RoomLine>((l) => {
  const points: { px: number; py: number }[] = [];
  for (const p of list(l.points).map(obj)) {
    const px = p ? num(p.px) : null;
    const py = p ? num(p.py) : null;
    if (px !== null && py !== null) points.push({ px, py });
  }
  return { id: id(l.id), points, color: optText(l.color), playerId: id(l.playerId) };
});

/** The room as the map draws it. Its lists and items are shared with the views read before
 *  from the same parts of a state: never changed in place. */
export function readRoomState(state: MaproomState | null | undefined): RoomView {
  const s = obj(state as Json);
  if (!s) return { playerId: null, players: [], marks: [], notes: [], lines: [] };
  return {
    playerId: id(s.playerId),
    players: readPlayers(s.players),
    marks: readMarks(s.marks),
    notes: readNotes(s.notes),
    lines: readLines(s.lines),
  };
}

/** A member's colour: the `color` of the player with that id, else the fallback colour. */
export function memberColor(view: RoomView, playerId: string | null): string {
  if (playerId !== null) {
    const p = view.players.find((q) => q.id === playerId);
    if (p?.color) return p.color;
  }
  return ROOM_FALLBACK_COLOR;
}

/** Whether an overlay belongs to the user (same player id as the room state's own). */
export function isOwn(view: RoomView, overlayPlayerId: string | null): boolean {
  return view.playerId !== null && overlayPlayerId === view.playerId;
}

/** The players drawn on the map: everyone but the user, with a known position. */
export function otherPlayers(view: RoomView): (RoomPlayer & { px: number; py: number })[] {
  return view.players.filter((p): p is RoomPlayer & { px: number; py: number } => p.id !== view.playerId && p.px !== null && p.py !== null);
}

export function markTooltip(mark: RoomMark): string {
  return mark.label || mark.ownerName || MARK_FALLBACK_LABEL;
}

export function lineColor(view: RoomView, line: RoomLine): string {
  return line.color ?? memberColor(view, line.playerId);
}
