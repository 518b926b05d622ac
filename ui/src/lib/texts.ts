// The texts every screen shares (buttons, compass directions, the credits), in Spanish
// (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "./i18n";

export const texts: TextTable = {
  es: {
    "btn.cancel": "Cancelar",
    "btn.close": "Cerrar",
    "btn.ok": "Aceptar",
    "btn.retry": "Reintentar",
    "credits.body": "Mapa base de Quarlen y VornMaps; puntos de interés de MyVornMap, VornMaps y Quarlen, con el trabajo de sus autores y de la comunidad. Las imágenes del mapa pertenecen a los desarrolladores de Vaelmor. Esta aplicación no está afiliada a los desarrolladores del juego.",
    "dir.E": "Este",
    "dir.N": "Norte",
    "dir.NE": "Noreste",
    "dir.NW": "Noroeste",
    "dir.S": "Sur",
    "dir.SE": "Sureste",
    "dir.SW": "Suroeste",
    "dir.W": "Oeste",
    "heading.unknown": "Rumbo desconocido",
  },
  en: {
    "btn.cancel": "Cancel",
    "btn.close": "Close",
    "btn.ok": "OK",
    "btn.retry": "Retry",
    "credits.body": "Basemap from Quarlen and VornMaps; points of interest from MyVornMap, VornMaps and Quarlen, with thanks to their authors and the community. The map imagery belongs to the developers of Vaelmor. This application is not affiliated with the game's developers.",
    "dir.E": "East",
    "dir.N": "North",
    "dir.NE": "North-East",
    "dir.NW": "North-West",
    "dir.S": "South",
    "dir.SE": "South-East",
    "dir.SW": "South-West",
    "dir.W": "West",
    "heading.unknown": "Heading unknown",
  },
};
