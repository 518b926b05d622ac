// Texts of the reference library tab, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "biblioteca.awaiting": "Ficha en redacción",
    "biblioteca.back": "Atrás",
    "biblioteca.empty": "Sin fichas en esta sección.",
    "biblioteca.error": "No se pudo cargar Pergaminos. Comprueba la red.",
    "biblioteca.filter": "Filtrar tabla…",
    "biblioteca.loading": "Cargando biblioteca…",
    "biblioteca.open_web": "Abrir en {host}",
    "biblioteca.pending": "Aún no habilitado",
    "biblioteca.retry": "Reintentar",
    "biblioteca.sort_hint": "Clic en la columna para ordenar",
    "biblioteca.subtitle": "Pergaminos en vivo — misma fuente que {host}",
  },
  en: {
    "biblioteca.awaiting": "Sheet in progress",
    "biblioteca.back": "Back",
    "biblioteca.empty": "No sheets in this section.",
    "biblioteca.error": "Could not load Pergaminos. Check your connection.",
    "biblioteca.filter": "Filter table…",
    "biblioteca.loading": "Loading library…",
    "biblioteca.open_web": "Open on {host}",
    "biblioteca.pending": "Not enabled yet",
    "biblioteca.retry": "Retry",
    "biblioteca.sort_hint": "Click a column to sort",
    "biblioteca.subtitle": "Live Pergaminos — same source as {host}",
  },
};
