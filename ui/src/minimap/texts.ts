// Texts of the minimap window, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "minimap.compass_n": "N",
    "minimap.compass_e": "E",
    "minimap.compass_s": "S",
    "minimap.compass_w": "O",
    "minimap.hint": "En el juego pulsa Tab y haz clic en «Asset Location» para copiar coords.",
    "minimap.expand": "Abrir mapa grande",
    "minimap.collapse": "Cerrar mapa grande",
    "minimap.no_heading": "Rumbo desconocido",
    "minimap.dir.N": "N",
    "minimap.dir.NE": "NE",
    "minimap.dir.E": "E",
    "minimap.dir.SE": "SE",
    "minimap.dir.S": "S",
    "minimap.dir.SW": "SO",
    "minimap.dir.W": "O",
    "minimap.dir.NW": "NO",
  },
  en: {
    "minimap.compass_n": "N",
    "minimap.compass_e": "E",
    "minimap.compass_s": "S",
    "minimap.compass_w": "W",
    "minimap.hint": "In game press Tab, then click “Asset Location” to copy your coordinates.",
    "minimap.expand": "Open full map",
    "minimap.collapse": "Close full map",
    "minimap.no_heading": "Heading unknown",
    "minimap.dir.N": "N",
    "minimap.dir.NE": "NE",
    "minimap.dir.E": "E",
    "minimap.dir.SE": "SE",
    "minimap.dir.S": "S",
    "minimap.dir.SW": "SW",
    "minimap.dir.W": "W",
    "minimap.dir.NW": "NW",
  },
};
