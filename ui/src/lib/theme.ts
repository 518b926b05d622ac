// The theme: CSS variables set on the document root, and the bundled display font.
// Components read only the variables, so one place decides the look.

import "@fontsource/cinzel/latin-600.css";
import "@fontsource/cinzel/latin-700.css";
import { COLORS } from "./constants";

export const DISPLAY_FONT = '"Cinzel", "Georgia", serif';
export const BODY_FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "DejaVu Sans", sans-serif';
export const MONO_FONT = 'ui-monospace, "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace';

export const THEME_VARIABLES: Readonly<Record<string, string>> = {
  "--color-accent": COLORS.accent,
  "--color-bg": "#0b0f0c",
  "--color-fg": "#e7eadb",
  "--color-text": "#e7eadb",
  "--color-muted": "#899486",
  "--color-border": "#2a332c",
  "--color-panel": "#141a16",
  "--color-player": COLORS.playerArrow,
  "--color-warning": "#ffb4a1",
  "--font-display": DISPLAY_FONT,
  "--font-body": BODY_FONT,
  "--font-mono": MONO_FONT,
};

/** Sets the theme variables on an element (the document root by default). */
export function applyTheme(el: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(THEME_VARIABLES)) el.style.setProperty(name, value);
}

export { APP_VERSION, MAKER_SITE_DOMAIN, MAKER_SITE_URL } from "./platform";
