// Saved overlay profiles: what of the room state a save takes (the user's own marks, notes
// and lines that did not come from a loaded profile) and the body the platform is sent.

import type { Json, JsonObject } from "../lib/host/bridge";

const obj = (v: Json | undefined): JsonObject | null =>
  v !== null && v !== undefined && typeof v === "object" && !Array.isArray(v) ? v : null;
const list = (v: Json | undefined): JsonObject[] =>
  Array.isArray(v) ? v.map((x) => obj(x)).filter((x): x is JsonObject => x !== null) : [];
const num = (v: Json | undefined): number => (typeof v === "number" ? v : NaN);

export const PROFILE_NAME_MAX = 32;

/** The typed name trimmed and cut to its first 32 characters. */
export function profileName(typed: string): string {
  return [...typed.trim()].slice(0, PROFILE_NAME_MAX).join("");
}

/** The id prefix of a line shown at once, before the room sends it back under its own id. */
export const LOCAL_LINE_PREFIX = "local-";

/** Items of the state owned by its `playerId` and not loaded from a profile. A drawn line's
 *  local copy is left out: the room's copy of that line is the one that counts. */
export function ownItems(state: JsonObject): { marks: JsonObject[]; notes: JsonObject[]; lines: JsonObject[] } {
  const me = state.playerId;
  const mine = (item: JsonObject) =>
    typeof me === "string" && item.playerId === me && (item.profileId === undefined || item.profileId === null);
  const roomCopy = (line: JsonObject) => !(typeof line.id === "string" && line.id.startsWith(LOCAL_LINE_PREFIX));
  return {
    marks: list(state.marks).filter(mine),
    notes: list(state.notes).filter(mine),
    lines: list(state.lines).filter((l) => mine(l) && roomCopy(l)),
  };
}

/** Pixel to world centimetres, as `maproom_px_to_world` answers: [x, y], x being the room's
 *  `lat` (from the vertical pixel position) and y its `long` (from the horizontal one). */
export type ToWorld = (px: number, py: number) => Promise<[number, number]>;

/** The body of a profile save; the conversions run concurrently. */
export async function profileBody(name: string, state: JsonObject, toWorld: ToWorld): Promise<JsonObject> {
  const own = ownItems(state);
  const at = async (p: JsonObject) => {
    const [lat, long] = await toWorld(num(p.px), num(p.py));
    return { lat, long };
  };
  const [marks, notes, lines] = await Promise.all([
    Promise.all(own.marks.map(async (m) => ({ ...(await at(m)), label: typeof m.label === "string" ? m.label : "" }))),
    Promise.all(own.notes.map(async (n) => ({ ...(await at(n)), text: typeof n.text === "string" ? n.text : "" }))),
    Promise.all(
      own.lines.map(async (l) => ({
        color: typeof l.color === "string" ? l.color : null,
        points: await Promise.all(list(l.points).map(at)),
      })),
    ),
  ]);
  return { name, marks, notes, lines };
}

export interface ProfileEntry {
  id: string;
  name: string;
  marks: number;
  lines: number;
  notes: number;
}

/** The `profiles` of an answer, or null when it has none. */
export function readProfiles(answer: Json): ProfileEntry[] | null {
  const a = obj(answer);
  if (!a || !Array.isArray(a.profiles)) return null;
  const count = (v: Json | undefined) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const out: ProfileEntry[] = [];
  for (const p of list(a.profiles)) {
    const id = typeof p.id === "string" ? p.id : typeof p.id === "number" ? String(p.id) : null;
    if (id === null) continue;
    out.push({ id, name: typeof p.name === "string" ? p.name : "", marks: count(p.marks), lines: count(p.lines), notes: count(p.notes) });
  }
  return out;
}
