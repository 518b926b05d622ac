// The minimap page's own texts. The page speaks English when the settings' language is
// exactly "en", Spanish otherwise.

export type MinimapLang = "es" | "en";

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

export const MINIMAP_TEXTS: Readonly<Record<MinimapLang, MinimapTexts>> = {
  es: {
    compass: ["N", "E", "S", "O"],
    hint: "En el juego pulsa Tab y haz clic en «Asset Location» para copiar coords.",
    expand: "Abrir mapa grande",
    collapse: "Cerrar mapa grande",
    noHeading: "Rumbo desconocido",
    directions: {
      "dir.N": "N", "dir.NE": "NE", "dir.E": "E", "dir.SE": "SE",
      "dir.S": "S", "dir.SW": "SO", "dir.W": "O", "dir.NW": "NO",
    },
  },
  en: {
    compass: ["N", "E", "S", "W"],
    hint: "In game press Tab, then click “Asset Location” to copy your coordinates.",
    expand: "Open full map",
    collapse: "Close full map",
    noHeading: "Heading unknown",
    directions: {
      "dir.N": "N", "dir.NE": "NE", "dir.E": "E", "dir.SE": "SE",
      "dir.S": "S", "dir.SW": "SW", "dir.W": "W", "dir.NW": "NW",
    },
  },
};

export function minimapLang(settings: unknown): MinimapLang {
  return settings && typeof settings === "object" && (settings as { language?: unknown }).language === "en" ? "en" : "es";
}
