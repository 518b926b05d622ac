// The skin editor's rules: channel colours from the platform's state, the viewer's species
// and palette, the texts of failure codes, durations and the cooldown.
import { stripErrorPrefix } from "../lib/host/bridge";
import { defaultSkinPalette, isSkinSpecies, type SkinPalette } from "./skin_data";

/** The channels the platform knows by default, with their colours and viewer palette keys. */
export const DEFAULT_CHANNELS: readonly { id: string; hex: string; paletteKey: string }[] = [
  { id: "body", hex: "#cb9a9a", paletteKey: "body" },
  { id: "markings", hex: "#670c0c", paletteKey: "markings" },
  { id: "flank", hex: "#8e4b3d", paletteKey: "flank" },
  { id: "underbelly", hex: "#c6a8a8", paletteKey: "underbelly" },
  { id: "detail1", hex: "#440016", paletteKey: "detail" },
  { id: "eyes", hex: "#fff700", paletteKey: "eyes" },
  { id: "maleDisplay", hex: "#62001c", paletteKey: "display" },
];
export const FALLBACK_HEX = "#888888";

export interface SkinChannel {
  id: string;
  label: string;
}
type HexMap = Record<string, { hex?: unknown } | null | undefined>;
export interface SkinState {
  channels?: SkinChannel[] | null;
  draft?: { channels?: HexMap | null } | null;
  applied?: { channels?: HexMap | null } | null;
  cooldown?: { minutes?: unknown; remainingMs?: unknown; tierLabel?: string | null } | null;
  liveSpecies?: string | null;
  species?: string | null;
  hasLiveDino?: boolean | null;
}

export const isHex = (v: unknown): v is string => typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v);

export function channelsOf(state: SkinState | null): SkinChannel[] {
  if (state && Array.isArray(state.channels)) return state.channels;
  return DEFAULT_CHANNELS.map((c) => ({ id: c.id, label: c.id }));
}

/** Each channel's colour: from the draft when the state has one (else the applied skin),
 *  else the channel's default, else "#888888". */
export function colorsFrom(state: SkinState): Record<string, string> {
  const source: HexMap = state.draft?.channels ?? state.applied?.channels ?? {};
  const out: Record<string, string> = {};
  for (const ch of channelsOf(state)) {
    const hex = source[ch.id]?.hex;
    out[ch.id] =
      typeof hex === "string" ? hex : (DEFAULT_CHANNELS.find((d) => d.id === ch.id)?.hex ?? FALLBACK_HEX);
  }
  return out;
}

export function speciesOf(state: SkinState | null): string | null {
  return state?.liveSpecies || state?.species || null;
}

/** The model name of a species text: a class path ("/Game/Dinos/BP_X.BP_X_C") or a class
 *  name ("BP_x_C") gives "X"; none when the viewer has no such model. */
export function viewerSpecies(species: string | null): string | null {
  if (!species) return null;
  let s = species.slice(species.lastIndexOf("/") + 1);
  const dot = s.indexOf(".");
  if (dot >= 0) s = s.slice(0, dot);
  if (s.startsWith("BP_")) s = s.slice(3);
  if (s.endsWith("_C")) s = s.slice(0, -2);
  if (s === "") return null;
  const name = s.charAt(0).toUpperCase() + s.slice(1).toLowerCase();
  return isSkinSpecies(name) ? name : null;
}

/** The viewer's palette: its defaults, overlaid with each known channel's valid colour. */
export function viewerPalette(colors: Readonly<Record<string, string>>): SkinPalette {
  const palette: SkinPalette = { ...defaultSkinPalette };
  for (const ch of DEFAULT_CHANNELS) {
    const hex = colors[ch.id];
    if (isHex(hex)) palette[ch.paletteKey] = hex;
  }
  return palette;
}

const CODE_TEXTS: Record<string, string> = {
  LOGIN_REQUIRED: "Inicia sesión con Discord.",
  STEAM_REQUIRED: "Vincula Steam para usar las skins.",
  PLAYER_NOT_IN_GAME: "Entra al servidor para aplicar la skin al dinosaurio actual.",
  SKIN_IPC_UNAVAILABLE: "El servidor de juego no está conectado.",
  EMPTY_SKIN: "Elige al menos un color.",
  SKIN_COOLDOWN: "Aún no puedes aplicar otra skin.",
};

export function failureText(error: string): string {
  const text = stripErrorPrefix(error);
  return CODE_TEXTS[text] ?? text;
}

export function timeText(ms: number): string {
  const s = Math.ceil(ms / 1000);
  if (s >= 3600) {
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return m === 0 ? `${h} h` : `${h} h ${m} min`;
  }
  if (s >= 60) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, "0")} s`;
  return `${s} s`;
}

export function cooldownMinutes(state: SkinState | null): number {
  const m = state?.cooldown?.minutes;
  return typeof m === "number" ? m : 60;
}

export function cooldownLabel(minutes: number): string {
  if (minutes <= 0) return "Cambio inmediato";
  if (minutes >= 60) return `Espera ${minutes / 60} h entre cambios`;
  return `Espera ${minutes} min entre cambios`;
}

export function remainingFrom(state: SkinState): number {
  const r = state.cooldown?.remainingMs;
  return Math.max(0, typeof r === "number" && Number.isFinite(r) ? r : 0);
}
