// Texts of the first-run download screen, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "firstrun.continue": "Continuar con el mapa",
    "firstrun.done": "¡Listo! Abriendo el mapa…",
    "firstrun.downloading": "Descargando…",
    "firstrun.explain": "La app necesita descargar una vez el mapa base (~3 MB) y los puntos de interés. Es una copia personal en tu equipo, no una redistribución.",
    "firstrun.failed": "Descarga fallida. Comprueba la conexión e inténtalo de nuevo.",
    "firstrun.partial": "El mapa base se descargó pero fallaron los POI. El mapa sigue funcionando; reintenta desde Ajustes más tarde.",
    "firstrun.retry": "Reintentar",
    "firstrun.start": "Iniciar descarga",
    "firstrun.title": "Descargar datos del mapa",
  },
  en: {
    "firstrun.continue": "Continue with the map",
    "firstrun.done": "Done! Opening the map…",
    "firstrun.downloading": "Downloading…",
    "firstrun.explain": "The app needs to download the basemap (~3 MB) and point data to your machine once. Data is fetched straight from its sources instead of being bundled — it is a personal copy on your machine, not a redistribution.",
    "firstrun.failed": "Download failed. Check your connection and try again.",
    "firstrun.partial": "The basemap downloaded but the point data failed. The map still works; retry the data download from Settings later.",
    "firstrun.retry": "Retry",
    "firstrun.start": "Start download",
    "firstrun.title": "Download map data",
  },
};
