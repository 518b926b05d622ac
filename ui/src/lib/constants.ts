// Colours, layer order, point styling, waypoint emoji and animal glyphs shared by the map,
// the minimap and the side panel.

export const COLORS = {
  accent: "#c8e476",
  playerArrow: "#c8e476",
  playerArrowOutline: "#050706",
  trail: "#94ad68",
  waypoint: "#7eb8a0",
} as const;

/** Point category colours by layer key. */
export const CATEGORY_COLORS: Readonly<Record<string, string>> = {
  freshwater: "#7eb8a0",
  water: "#5a9a8a",
  saltlick: "#d5a858",
  mudwallow: "#8a7355",
  sanctuary: "#94ad68",
  migration: "#c8e476",
  food: "#c86355",
  patrol: "#e07a5f",
  animal: "#d5a858",
  region: "#e7eadb",
  landmark: "#899486",
  vornpilot: "#c8e476",
};

/** The order in which layers are drawn and listed. */
export const LAYER_ORDER = [
  "freshwater",
  "vornpilot",
  "patrol",
  "migration",
  "sanctuary",
  "food",
  "water",
  "mudwallow",
  "saltlick",
  "animal",
  "landmark",
  "region",
] as const;

/** The category colour of a layer, else the accent. */
export function categoryColor(key: string): string {
  return CATEGORY_COLORS[key] ?? COLORS.accent;
}

export const POINT_STYLE = {
  strokeOpacity: 190 / 255,
  fillOpacity: 60 / 255,
  pointRadius: 5,
  waypointRadius: 6,
} as const;

export const WAYPOINT_EMOJI_PREFIXES = ["💀", "🏠", "💧", "⚠️", "🍖"] as const;

/** The first emoji prefix that `name` begins with, or null. */
export function findEmojiPrefix(name: string): string | null {
  for (const p of WAYPOINT_EMOJI_PREFIXES) if (name.startsWith(p)) return p;
  return null;
}

/** Glyphs for the animal layer, by point label. */
export const ANIMAL_GLYPHS: Readonly<Record<string, string>> = {
  Boar: "🐗",
  Bunny: "🐰",
  Chicken: "🐔",
  Crab: "🦀",
  Deer: "🦌",
  Frog: "🐸",
  Goat: "🐐",
  Teno: "🦕",
  Turtle: "🐢",
};

export function animalGlyph(label: string): string | null {
  return Object.prototype.hasOwnProperty.call(ANIMAL_GLYPHS, label) ? (ANIMAL_GLYPHS[label] ?? null) : null;
}
