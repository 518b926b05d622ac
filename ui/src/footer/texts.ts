// Texts of the footer of the main window, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "footer.developed_by": "Por",
    "footer.reload_hint": "Si la app falla, pulsa F5 o Ctrl+Shift+F5 para recargar",
  },
  en: {
    "footer.developed_by": "By",
    "footer.reload_hint": "If the app breaks, press F5 or Ctrl+Shift+F5 to reload",
  },
};
