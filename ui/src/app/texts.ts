// Texts of the main window's own texts: the tab bar, the account and the hotkey banner, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "account.logout": "Cerrar sesión",
    "tab.biblioteca": "Biblioteca",
    "tab.dino": "Dino",
    "tab.dinostorage": "DinoStorage",
    "tab.map": "Mapa",
    "tab.settings": "Ajustes",
    "tab.skins": "Skins",
    "warn.hotkey_failed": "No se pudieron registrar algunos atajos (¿los usa otra aplicación?):",
  },
  en: {
    "account.logout": "Sign out",
    "tab.biblioteca": "Library",
    "tab.dino": "Dino",
    "tab.dinostorage": "DinoStorage",
    "tab.map": "Map",
    "tab.settings": "Settings",
    "tab.skins": "Skins",
    "warn.hotkey_failed": "Some hotkeys could not be registered (held by another application?):",
  },
};
