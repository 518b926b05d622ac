// Texts of the 3D creature viewer, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../../lib/i18n";

export const texts: TextTable = {
  es: {
    "dino3d.loading": "Cargando modelo 3D…",
    "dino3d.no_model": "Esta especie aún no tiene modelo 3D.",
    "dino3d.error": "No se pudo cargar el modelo 3D — comprueba la red.",
  },
  en: {
    "dino3d.loading": "Loading 3D model…",
    "dino3d.no_model": "No 3D model for this species yet.",
    "dino3d.error": "Could not load the 3D model — check your connection and retry.",
  },
};
