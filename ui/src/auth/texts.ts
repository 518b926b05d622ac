// Texts of the sign-in gate and the server notice of the platform tabs, in Spanish (the default) and English.
// The language mechanism (lib/i18n.ts) gathers every texts.ts of the frontend.

import type { TextTable } from "../lib/i18n";

export const texts: TextTable = {
  es: {
    "auth.copied": "Copiada",
    "auth.copy_address": "Copiar dirección",
    "auth.open_failed": "No se pudo abrir el navegador. Abre esta dirección en tu navegador para iniciar sesión:",
    "auth.body": "Para usar el overlay necesitas entrar con Discord y ser miembro de Vaelmor Corvan. La ubicación de tu dinosaurio se sincroniza desde el servidor mientras estás jugando.",
    "auth.footer_hint": "Se abrirá {host} en tu navegador; al terminar de iniciar sesión volverás a la app automáticamente.",
    "auth.guild_required": "Debes unirte al Discord de Vaelmor Corvan para continuar.",
    "auth.join_server_hint": "Steam enlazado. Entra al servidor de juego Vaelmor Corvan — la detección se actualiza cada ~15 s mientras el juego está abierto.",
    "auth.link_steam": "Enlazar Steam en el panel",
    "auth.login_discord": "Entrar con Discord",
    "auth.server_only_body": "Esta pestaña se desbloquea mientras juegas en el servidor Vaelmor Corvan (detectado por RCON). Enlaza Steam en {host}, entra al servidor de juego y espera unos segundos. Escribe /maproom seguido del código de sala en el chat para compartir el mapa con tu escuadrón.",
    "auth.server_only_title": "Solo en el servidor Vaelmor Corvan",
    "auth.steam_link_required": "Enlaza y verifica tu cuenta de Steam en {host} para desbloquear las funciones del servidor.",
    "auth.title": "Inicia sesión con Discord",
    "auth.visit_kestrova": "Visitar Vaelmor Corvan",
  },
  en: {
    "auth.copied": "Copied",
    "auth.copy_address": "Copy address",
    "auth.open_failed": "The browser could not be opened. Open this address in your browser to sign in:",
    "auth.body": "Sign in with Discord and join Vaelmor Corvan to use the overlay. Your dinosaur's position syncs from the server while you are playing.",
    "auth.footer_hint": "{host} will open in your browser; once you have signed in you will return to the app automatically.",
    "auth.guild_required": "You must join Vaelmor Corvan Discord to continue.",
    "auth.join_server_hint": "Steam is linked. Join Vaelmor Corvan game server — detection refreshes every ~15 s while the game is running.",
    "auth.link_steam": "Link Steam in panel",
    "auth.login_discord": "Sign in with Discord",
    "auth.server_only_body": "This tab unlocks while you play on the Vaelmor Corvan server (detected through RCON). Link Steam on {host}, join the game server and wait a few seconds. Type /maproom followed by a room code in chat to share the map with your squad.",
    "auth.server_only_title": "Vaelmor Corvan server only",
    "auth.steam_link_required": "Link and verify your Steam account on {host} to unlock the server features.",
    "auth.title": "Sign in with Discord",
    "auth.visit_kestrova": "Visit Vaelmor Corvan",
  },
};
