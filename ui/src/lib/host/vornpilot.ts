// The companion service's commands and events: sign-in, the character worker, the live
// map's points, the garage and the skin viewer's downloads.

import { convertFileSrc, invoke, listen, type Json, type JsonObject, type On } from "./bridge";

// Records whose members belong to the screens of later work; kept open here.
export type VornpilotStatus = JsonObject;
export type OverlayMapView = JsonObject;
export type GarageView = JsonObject;
/** The character update both platforms send the minimap's character panel. */
export type DinoPanel = JsonObject;

export const vornpilotState = () => invoke<VornpilotStatus>("vornpilot_state");
export const vornpilotApply = () => invoke<null>("vornpilot_apply");
export const vornpilotLogout = () => invoke<null>("vornpilot_logout");
export const vornpilotCancelLogin = () => invoke<null>("vornpilot_cancel_login");
export const vornpilotLogin = (domain: string) => invoke<null>("vornpilot_login", { domain });
export const vornpilotTokenLogin = () => invoke<null>("vornpilot_token_login");
export const vornpilotSetCookie = (domain: string, cookie: string) =>
  invoke<null>("vornpilot_set_cookie", { domain, cookie });
export const vornpilotSetToken = (token: string) => invoke<null>("vornpilot_set_token", { token });
export const vornpilotOverlayMap = () => invoke<OverlayMapView>("vornpilot_overlay_map");
/** Resolves with the local path of the stored file; `convertFileSrc` makes it loadable. */
export const vornpilotCdnAsset = (url: string) => invoke<string>("vornpilot_cdn_asset", { url });
/** The asset store's prefix: the companion service's base URL and "/cdn/skinviewer/". */
export const vornpilotAssetPrefix = () => invoke<string>("vornpilot_asset_prefix");

/** An asset's bytes: the host stores it locally, the page reads the local copy. */
export async function fetchCdnAsset(url: string): Promise<ArrayBuffer> {
  const path = await vornpilotCdnAsset(url);
  const answer = await fetch(convertFileSrc(path));
  if (!answer.ok) throw new Error(`asset fetch failed: ${answer.status}`);
  return await answer.arrayBuffer();
}

export const vornpilotGarage = () => invoke<GarageView>("vornpilot_garage");
export const vornpilotGaragePark = () => invoke<Json>("vornpilot_garage_park");
export const vornpilotGarageSell = (id: string) => invoke<Json>("vornpilot_garage_sell", { id });
export const vornpilotGarageRename = (id: string, name: string) =>
  invoke<Json>("vornpilot_garage_rename", { id, name });
export const vornpilotGarageRestore = (id: string) => invoke<Json>("vornpilot_garage_restore", { id });

export const onDinoUpdate: On<DinoPanel> = (h) => listen("dino://update", h);
export const onDinoLoginOk: On<Json> = (h) => listen("dino://login-ok", h);
export const onDinoLoginFailed: On<Json> = (h) => listen("dino://login-failed", h);
export const onDinoAuthExpired: On<Json> = (h) => listen("dino://auth-expired", h);
export interface CdnProgress {
  url: string;
  received: number;
  total: number;
}
export const onCdnProgress: On<CdnProgress> = (h) => listen("cdn://progress", h);
