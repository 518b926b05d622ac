// Texts of the hotkey actions and the hotkey editor, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "hotkey.mark_here": "Marcar posición actual",
    "hotkey.opacity_down": "Minimapa más transparente",
    "hotkey.opacity_up": "Minimapa más opaco",
    "hotkey.reload_ui": "Recargar interfaz (si se congela)",
    "hotkey.toggle_click_through": "Alternar clic a través",
    "hotkey.toggle_fullmap": "Abrir mapa grande",
    "hotkey.toggle_map_view": "Alternar mapa grande / minimapa (botón del minimapa)",
    "hotkey.toggle_minimap": "Mostrar/ocultar minimapa",
    "hotkey.toggle_minimap_expand": "Agrandar minimapa sobre el juego",
    "hotkey.toggle_quests": "Mostrar/ocultar misiones Prime",
    "hotkey.zoom_in": "Acercar vista",
    "hotkey.zoom_out": "Alejar vista",
  },
  en: {
    "hotkey.mark_here": "Mark current position",
    "hotkey.opacity_down": "Minimap more transparent",
    "hotkey.opacity_up": "Minimap more opaque",
    "hotkey.reload_ui": "Reload the UI (if it freezes)",
    "hotkey.toggle_click_through": "Toggle click-through",
    "hotkey.toggle_fullmap": "Open full map",
    "hotkey.toggle_map_view": "Toggle full map / minimap (minimap button)",
    "hotkey.toggle_minimap": "Show/hide minimap",
    "hotkey.toggle_minimap_expand": "Expand minimap overlay",
    "hotkey.toggle_quests": "Show/hide the Prime quests panel",
    "hotkey.zoom_in": "Zoom view in",
    "hotkey.zoom_out": "Zoom view out",
  },
};
