// What the pages show for a setting the document holds in a wrong form. get_settings answers
// the host's merged document, whose defaults fill every setting the stored file lacks, so
// these values stand only for a stored value of the wrong kind (a colour "red", a size "5").
// They are the host's defaults, kept once for every page.

export const MINIMAP_FALLBACKS = {
  size_px: 260,
  margin_px: 16,
  opacity: 0.85,
  radius_m: 600,
  player_color: "#ffe600",
  arrow_color: "#ffe600",
  creature_color: "#d5a858",
  waypoint_color: "#e8a33d",
  trail_color: "#ffcc55",
  poi_size_px: 3.5,
  creature_size_px: 18,
  waypoint_size_px: 4,
  friend_size_px: 6,
} as const;

/** Under `minimap.poi_colors`. */
export const POI_COLOR_FALLBACKS = {
  water: "#4aa8d8",
  saltlick: "#d9a441",
  mudwallow: "#9c7b4f",
  food: "#e2664a",
  vornpilot: "#c8e476",
} as const;

/** Under `map.basemap`. */
export const BASEMAP_FALLBACK = "quarlen";
