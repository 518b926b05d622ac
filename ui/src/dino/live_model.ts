// The live-character tab's reading of the platform's live record and of the character panel
// update: what the header, the bars, the nutrition line and the position line show. Every
// value is checked; a missing or malformed one is left out.

import { localeOf, type Lang } from "../lib/i18n";

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj | null {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : null;
}

const finite = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A fraction as a whole percent (clamped to 0..1 first); null when not a finite number. */
export function percentOf(x: unknown): number | null {
  const v = finite(x);
  if (v === null) return null;
  return Math.round(Math.min(1, Math.max(0, v)) * 100);
}

/** A panel stat as a percent of its maximum; null without a current value or a usable maximum. */
export function statPercent(s: unknown): number | null {
  const o = obj(s);
  if (!o) return null;
  const current = finite(o.current);
  const max = finite(o.max);
  if (current === null || max === null || max === 0) return null;
  return (current / max) * 100;
}

export function healthColor(p: number | null): string {
  if (p === null) return "#4aa8d8";
  if (p > 50) return "#72d653";
  if (p > 25) return "#e8a33d";
  return "#e2664a";
}

export type StatKey = "health" | "hunger" | "thirst" | "stamina";
export const STAT_KEYS: readonly StatKey[] = ["health", "hunger", "thirst", "stamina"];
const FIXED_COLORS: Readonly<Record<Exclude<StatKey, "health">, string>> = {
  hunger: "#e8a33d",
  thirst: "#4aa8d8",
  stamina: "#a78bfa",
};

export interface Bar {
  key: StatKey;
  label: string; // text key
  value: string;
  widthPct: number;
  color: string;
}

/** The stat bars: the panel's stat when the panel has it (its percent even when null), else the
 *  live record's fraction of the same name. A bar without a percent or a panel text is left out. */
export function statBars(panel: unknown, dino: unknown): Bar[] {
  const p = obj(panel);
  const d = obj(dino);
  const bars: Bar[] = [];
  for (const key of STAT_KEYS) {
    const stat = p ? obj(p[key]) : null;
    const pct = stat ? statPercent(stat) : percentOf(d?.[key]);
    const raw = stat && typeof stat.raw === "string" ? stat.raw : null;
    if (pct === null && raw === null) continue;
    bars.push({
      key,
      label: `dino.${key}`,
      value: raw ?? (pct !== null ? `${Math.round(pct)}%` : "—"),
      widthPct: pct ?? 0,
      color: key === "health" ? healthColor(pct) : FIXED_COLORS[key],
    });
  }
  return bars;
}

/** The growth bar, or null when neither the panel nor the live record gives a growth. */
export function growthBar(panel: unknown, dino: unknown): { value: string; widthPct: number } | null {
  const p = obj(panel);
  const d = obj(dino);
  const panelPct = finite(p?.growthPct);
  const hasDinoGrowth = d !== null && d.growth !== undefined && d.growth !== null;
  if (panelPct === null && !hasDinoGrowth) return null;
  const pct = percentOf(d?.growth);
  const text = typeof p?.growth === "string" ? p.growth : pct !== null ? `${pct}%` : "";
  return { value: text, widthPct: panelPct ?? pct ?? 0 };
}

/** "female" in any ASCII letter case, exactly those six letters: as the character panel tells it. */
export function isFemale(gender: string): boolean {
  return gender.length === 6 && gender.replace(/[A-Z]/g, (c) => c.toLowerCase()) === "female";
}

/** The sign and text key of a gender, or null without one. */
export function sexOf(dino: unknown): { sign: string; key: string } | null {
  const g = obj(dino)?.gender;
  if (typeof g !== "string") return null;
  return isFemale(g) ? { sign: "♀", key: "dino.sex_female" } : { sign: "♂", key: "dino.sex_male" };
}

/** The name shown: the panel's, else the live species, else "?". */
export function nameOf(panel: unknown, dino: unknown): string {
  const n = obj(panel)?.dinoName;
  if (typeof n === "string") return n;
  const s = obj(dino)?.species;
  return typeof s === "string" ? s : "?";
}

export function isPrime(dino: unknown): boolean {
  const d = obj(dino);
  return d?.isPrime === true || d?.primeElder === true;
}

/** The nutrition line's parts, or null when the live record has no nutrients. */
export function nutritionParts(dino: unknown): string[] | null {
  const n = obj(obj(dino)?.nutrients);
  if (!n) return null;
  const parts: string[] = [];
  const add = (glyph: string, v: unknown) => {
    const x = finite(v);
    if (x !== null) parts.push(`${glyph} ${Math.round(x)}%`);
  };
  add("🌾", n.carbValue);
  add("🍖", n.proteinValue);
  add("🧈", n.lipidValue);
  return parts;
}

export function mutationsOf(dino: unknown): string[] {
  const m = obj(dino)?.mutations;
  return Array.isArray(m) ? m.filter((x): x is string => typeof x === "string") : [];
}

const whole = (v: number) => v.toFixed(0);

/** "Lat … · Long … " and "· Alt …" when given; null without both lat and long. */
export function positionLine(live: unknown): string | null {
  const l = obj(live);
  const lat = finite(l?.lat);
  const long = finite(l?.long);
  if (lat === null || long === null) return null;
  const alt = finite(l?.alt);
  return `Lat ${whole(lat)} · Long ${whole(long)} ` + (alt !== null ? `· Alt ${whole(alt)}` : "");
}

/** The update's time of day in the language's locale, or null without a usable time. */
export function updateTime(update: unknown, lang: Lang): string | null {
  const ms = finite(obj(update)?.fetchedAtMs);
  if (ms === null) return null;
  return new Date(ms).toLocaleTimeString(localeOf(lang));
}

/** What the live box shows: the not-in-game notice, the no-dino message, or the character. */
export type LiveView = { kind: "not-in-game" } | { kind: "no-dino"; message: string | null } | { kind: "dino" };

export function liveView(live: unknown): LiveView {
  const l = obj(live);
  if (l && l.inGame === false) return { kind: "not-in-game" };
  if (!l || l.hasLiveDino === false || !obj(l.dinosaur)) {
    return { kind: "no-dino", message: typeof l?.message === "string" ? l.message : null };
  }
  return { kind: "dino" };
}

/** The tab's settings check boxes and its poll interval slider. */
export { kestrovaFlagOf as kestrovaFlag, kestrovaPollIntervalOf as pollInterval } from "../lib/settings_view";
