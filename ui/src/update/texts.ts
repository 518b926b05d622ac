// Texts of the update gate, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "update.checking": "Comprobando actualizaciones…",
    "update.install": "Actualizar ahora",
    "update.installing": "Descargando la nueva versión y reiniciando…",
    "update.manual_download": "Descargar manualmente",
    "update.required_body": "Tu versión ({current}) ya no es compatible. Debes instalar {latest} para usar el overlay.",
    "update.required_title": "Actualización obligatoria",
  },
  en: {
    "update.checking": "Checking for updates…",
    "update.install": "Update now",
    "update.installing": "Downloading the new version and restarting…",
    "update.manual_download": "Download manually",
    "update.required_body": "Your version ({current}) is no longer supported. You must install {latest} to use the overlay.",
    "update.required_title": "Update required",
  },
};
