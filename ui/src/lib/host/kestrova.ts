// The community platform's commands and events: sign-in and account state, the live
// character and its vault, the graveyard, the reference library and the assistant.

import { invoke, listen, opt, type Json, type JsonObject, type On } from "./bridge";

export interface AuthUser {
  id: string;
  displayName: string;
  discordDisplayName?: string | null;
  steamId?: string | null;
  steamName?: string | null;
  steamVerified: boolean;
  avatarUrl?: string | null;
}

export interface AuthState {
  loggedIn: boolean;
  guildMember: boolean;
  onKestrovaServer: boolean;
  user: AuthUser | null;
  error: string | null;
}

// Records whose members belong to the screens of later work; kept open here.
export type PlatformDinoState = JsonObject;
export type StoragePayload = JsonObject;
export type LiveDinoPayload = JsonObject;
export type TolvChatReply = JsonObject;

/** The sign-in page's address; asking for it begins the sign-in the browser's link finishes. */
export const kestrovaLoginUrl = () => invoke<string>("kestrova_login_url");
/** The platform site's address alone (no sign-in begun). */
export const kestrovaPlatformBaseUrl = () => invoke<string>("kestrova_platform_base_url");
export const kestrovaAuthState = (forceRefresh = false) => invoke<AuthState>("kestrova_auth_state", { forceRefresh });
export const kestrovaExchangeCode = (code: string) => invoke<AuthState>("kestrova_exchange_code", { code });
export const kestrovaLogout = () => invoke<null>("kestrova_logout");
export const kestrovaDinoState = () => invoke<PlatformDinoState>("kestrova_dino_state");
export const kestrovaGraveyard = (history: boolean) => invoke<Json>("kestrova_graveyard", { history });
export const kestrovaGraveyardAction = (action: string, graveId: string) =>
  invoke<Json>("kestrova_graveyard_action", { action, graveId });
export const kestrovaStorageAction = (action: string, slot: string, mode?: string | null) =>
  invoke<Json>("kestrova_storage_action", { action, slot, mode: opt(mode) });
export const kestrovaRefreshStorage = (force: boolean) => invoke<StoragePayload>("kestrova_refresh_storage", { force });
export const kestrovaRefreshLive = () => invoke<LiveDinoPayload>("kestrova_refresh_live");
export const kestrovaTolvChat = (message: string, pageContext?: string | null) =>
  invoke<TolvChatReply>("kestrova_tolv_chat", { message, pageContext: opt(pageContext) });
export const pergaminosCatalog = () => invoke<Json>("pergaminos_catalog");
export const pergaminosPage = (cat: string, section?: string | null, entry?: string | null, locale?: string | null) =>
  invoke<Json>("pergaminos_page", { cat, section: opt(section), entry: opt(entry), locale: opt(locale) });

export const onAuthChanged: On<AuthState> = (h) => listen("auth://changed", h);
export const onKestrovaStorage: On<StoragePayload> = (h) => listen("kestrova://storage", h);
