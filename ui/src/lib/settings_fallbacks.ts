// What the pages show for a setting the document holds in a wrong form. get_settings answers
// the host's merged document, whose defaults fill every setting the stored file lacks, so
// these values stand only for a stored value of the wrong kind (a colour "red", a size "5").
// They are the host's defaults, kept once for every page in settings_fallbacks.json, which a
// host test compares with the host's default document.

import FALLBACKS from "./settings_fallbacks.json";

const { poi_colors, ...minimap } = FALLBACKS.minimap;

export const MINIMAP_FALLBACKS: Readonly<Omit<typeof FALLBACKS.minimap, "poi_colors">> = minimap;

/** Under `minimap.poi_colors`. */
export const POI_COLOR_FALLBACKS: Readonly<typeof poi_colors> = poi_colors;

/** Under `map.basemap`. */
export const BASEMAP_FALLBACK = FALLBACKS.map.basemap;

/** Under `kestrova`. */
export const KESTROVA_FALLBACKS: Readonly<typeof FALLBACKS.kestrova> = FALLBACKS.kestrova;

/** Under `voice`. */
export const VOICE_FALLBACKS: Readonly<typeof FALLBACKS.voice> = FALLBACKS.voice;
