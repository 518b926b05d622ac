// The language store: Spanish by default, English when the settings say exactly "en".
// t(key, params) gives the text of the current language, the key itself when missing.
// The texts live beside the screens that show them, one texts.ts per feature folder; this
// module gathers them all, so a new feature brings its texts by adding its file.

import { derived, get, writable } from "svelte/store";
import type { Unlisten } from "./host/bridge";
import { settingsState } from "./settings.svelte";
import { currentPlatformHost, platformHost } from "./platform";
import { languageOf, type SettingsLang } from "./settings_view";

export type Lang = SettingsLang;
export type Params = Readonly<Record<string, string | number | null | undefined>>;

/** One feature's texts. {name} marks a value filled in by t(); {host} is the platform site
 *  when not given. */
export type TextTable = Readonly<Record<Lang, Readonly<Record<string, string>>>>;

/** Every feature's table, by its file under src/ ("map/texts.ts"). */
export const FEATURE_TABLES: Readonly<Record<string, TextTable>> = Object.fromEntries(
  Object.entries(import.meta.glob<TextTable>("../**/texts.ts", { eager: true, import: "texts" })).map(([file, table]) => [
    file.replace(/^\.\.\//, "").replace(/^\.\//, "lib/"),
    table,
  ]),
);

function merged(lang: Lang): Readonly<Record<string, string>> {
  return Object.assign({}, ...Object.values(FEATURE_TABLES).map((t) => t[lang]));
}

export const es = merged("es");
export const en = merged("en");

const TABLES: TextTable = { es, en };

export const language = writable<Lang>("es");

export { languageOf };

export function applySettingsLanguage(settings: unknown): void {
  language.set(languageOf(settings));
}

export function currentLanguage(): Lang {
  return get(language);
}

/** The locale used for numbers and dates of a language. */
export function localeOf(lang: Lang): string {
  return lang === "en" ? "en-US" : "es-ES";
}

export function hasKey(lang: Lang, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(TABLES[lang], key);
}

/** The text of `key` in `lang` with every {name} replaced by its value. A placeholder without
 *  a value stays as written, except {host}, which names the platform site. */
export function translate(lang: Lang, key: string, params?: Params, host: string = currentPlatformHost()): string {
  const text = hasKey(lang, key) ? (TABLES[lang][key] as string) : key;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const v = params && Object.prototype.hasOwnProperty.call(params, name) ? params[name] : undefined;
    if (v !== undefined && v !== null) return String(v);
    if (name === "host") return host;
    return whole;
  });
}

/** The text of `key` in the current language. */
export function t(key: string, params?: Params): string {
  return translate(get(language), key, params);
}

/** The reactive form: `$tr("key", params)` re-renders when the language changes. */
export const tr = derived([language, platformHost], ([lang, host]) => (key: string, params?: Params) =>
  translate(lang, key, params, host),
);

const COMPASS_KEYS = new Set(["dir.N", "dir.NE", "dir.E", "dir.SE", "dir.S", "dir.SW", "dir.W", "dir.NW"]);

/** A compass key ("dir.N" … "dir.NW") as its name; the key itself when unknown, "" for none. */
export function compassNameIn(lang: Lang, key: string | null | undefined): string {
  if (key === null || key === undefined || key === "") return "";
  if (!COMPASS_KEYS.has(key)) return key;
  return translate(lang, key);
}

export function compassName(key: string | null | undefined): string {
  return compassNameIn(get(language), key);
}

/** Below 1000 m the rounded metres and " m", else kilometres with two decimals and " km". */
export function formatDistanceIn(lang: Lang, metres: number): string {
  if (!Number.isFinite(metres)) return "";
  if (metres < 1000) return `${Math.round(metres)} m`;
  const km = (metres / 1000).toLocaleString(localeOf(lang), { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return `${km} km`;
}

export function formatDistance(metres: number): string {
  return formatDistanceIn(get(language), metres);
}

/** Follows the shared settings document: its language at start and after every change.
 *  Resolves with the function that stops following. */
export async function initLanguage(): Promise<Unlisten> {
  const lease = settingsState.use(applySettingsLanguage);
  try {
    applySettingsLanguage(await lease.ready);
  } catch {
    // Without settings the default language stays.
  }
  return lease.release;
}
