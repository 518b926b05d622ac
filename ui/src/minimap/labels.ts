// The minimap's texts as the drawing reads them, from the shared text tables.

import { translate, type Lang } from "../lib/i18n";

export interface MinimapTexts {
  /** North, east, south, west. */
  compass: readonly [string, string, string, string];
  hint: string;
  expand: string;
  collapse: string;
  noHeading: string;
  /** Short names of the compass keys "dir.N" … "dir.NW". */
  directions: Readonly<Record<string, string>>;
}

const COMPASS_KEYS = ["dir.N", "dir.NE", "dir.E", "dir.SE", "dir.S", "dir.SW", "dir.W", "dir.NW"] as const;

const cache = new Map<Lang, MinimapTexts>();

/** The minimap's texts in a language. */
export function minimapTexts(lang: Lang): MinimapTexts {
  let texts = cache.get(lang);
  if (!texts) {
    const t = (key: string) => translate(lang, key);
    texts = {
      compass: [t("minimap.compass_n"), t("minimap.compass_e"), t("minimap.compass_s"), t("minimap.compass_w")],
      hint: t("minimap.hint"),
      expand: t("minimap.expand"),
      collapse: t("minimap.collapse"),
      noHeading: t("minimap.no_heading"),
      directions: Object.fromEntries(COMPASS_KEYS.map((k) => [k, t(`minimap.${k}`)])),
    };
    cache.set(lang, texts);
  }
  return texts;
}
