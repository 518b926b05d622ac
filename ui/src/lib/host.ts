// The pages' one road to the host: commands, events, the log, dialogs and the opener.
// It speaks only to the bridge object the window shell installs before any page script
// runs (window.__VO_BRIDGE__), whether that bridge is the desktop's message handler or
// the loopback WebSocket of the headless shell.

import type {
  AuthState,
  BasemapPaths,
  CompassKey,
  DataStatus,
  DinoPanel,
  FetchFinished,
  FetchProgress,
  GarageView,
  HotkeyBinding,
  Json,
  JsonObject,
  LiveDinoPayload,
  MapInfo,
  MapInfoRaw,
  MapPoint,
  MaproomState,
  NearestWaypoint,
  OverlayMapView,
  PlatformDinoState,
  PoiLayer,
  PositionPayload,
  ResolvedCoordinates,
  Settings,
  StoragePayload,
  TolvChatReply,
  TrailPayload,
  UpdateStatus,
  VornpilotStatus,
  Waypoint,
  WaypointPx,
} from "./types";

export type Unlisten = () => void;

export interface VoBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  label: string;
}

declare global {
  interface Window {
    __VO_BRIDGE__?: VoBridge;
  }
}

function bridge(): VoBridge {
  const b = typeof window !== "undefined" ? window.__VO_BRIDGE__ : undefined;
  if (!b) throw new Error("host bridge unavailable");
  return b;
}

/** The text of a rejection: the host rejects with its error text; anything else is made text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** Screens show a rejection without a leading "Error: ". */
export function stripErrorPrefix(text: string): string {
  return text.startsWith("Error: ") ? text.slice("Error: ".length) : text;
}

/** Calls a host command (or a shell command "plugin:NAME|cmd") with camelCase arguments.
 *  Resolves with the JSON result; rejects with the error text. */
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  let b: VoBridge;
  try {
    b = bridge();
  } catch (e) {
    throw errorText(e);
  }
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/** Registers a handler for one event; resolves, once registered, with its removal function. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const off = await bridge().listen(event, (payload) => handler(payload as T));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
  };
}

/** Sends an event with a payload to the host's event bus. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await bridge().emit(event, payload);
}

/** A local file path as an address the page can load through the shell's asset protocol. */
export function convertFileSrc(path: string): string {
  return bridge().convertFileSrc(path);
}

/** The label of the window this page lives in ("main", "minimap"). */
export function windowLabel(): string {
  return bridge().label;
}

// ---------------------------------------------------------------------------------------
// Disposer

export type Removal = Unlisten | Promise<Unlisten> | PromiseLike<Unlisten>;

/** Collects removal functions, also promised ones. dispose() calls each exactly once; a
 *  removal that arrives after dispose() is called at once. */
export class Disposer {
  private pending: Unlisten[] = [];
  private disposed = false;

  get isDisposed(): boolean {
    return this.disposed;
  }

  add(removal: Removal): void {
    if (typeof removal === "function") {
      this.take(removal);
      return;
    }
    Promise.resolve(removal).then(
      (fn) => {
        if (typeof fn === "function") this.take(fn);
      },
      () => {
        // A registration that failed has nothing to remove.
      },
    );
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    const fns = this.pending;
    this.pending = [];
    for (const fn of fns) runQuietly(fn);
  }

  private take(fn: Unlisten): void {
    let called = false;
    const once = () => {
      if (called) return;
      called = true;
      fn();
    };
    if (this.disposed) runQuietly(once);
    else this.pending.push(once);
  }
}

function runQuietly(fn: () => void): void {
  try {
    fn();
  } catch {
    // One failing removal must not keep the others from running.
  }
}

// ---------------------------------------------------------------------------------------
// Log, error reporting, opener, native question

/** The log plug-in's level number for errors. */
export const LOG_LEVEL_ERROR = 5;

export interface CallerLocation {
  file: string;
  line: number;
  column: number;
}

const FRAME = /(?:\(|@|\s)((?:[a-z][a-z0-9+.-]*:\/\/)?[^\s()@]*?):(\d+):(\d+)\)?\s*$/i;

/** The location `depth` frames above the caller of this function, from a stack text. */
export function callerLocation(stack: string | undefined, depth: number): CallerLocation | null {
  if (!stack) return null;
  const frames: CallerLocation[] = [];
  for (const line of stack.split("\n")) {
    const m = FRAME.exec(line.trim());
    if (m && m[1] && m[2] && m[3]) frames.push({ file: m[1], line: Number(m[2]), column: Number(m[3]) });
  }
  return frames[depth] ?? null;
}

/** Writes `message` at level Error through the shell's logging plug-in, with the location
 *  of the code that called it. */
export function logError(message: string, skipFrames = 0): Promise<void> {
  // Frame 0 is this function; frame 1 its caller.
  const loc = callerLocation(new Error().stack, 1 + skipFrames);
  const location = loc ? `${loc.file}:${loc.line}:${loc.column}` : "unknown";
  return invoke<void>("plugin:log|log", {
    level: LOG_LEVEL_ERROR,
    message,
    location,
    file: loc?.file ?? null,
    line: loc?.line ?? null,
  });
}

function reasonText(reason: unknown): string {
  if (reason instanceof Error) return String(reason);
  if (typeof reason === "string") return reason;
  if (reason && typeof reason === "object") {
    try {
      return JSON.stringify(reason);
    } catch {
      return String(reason);
    }
  }
  return String(reason);
}

function reasonStack(reason: unknown): string | null {
  if (reason && typeof reason === "object") {
    const stack = (reason as { stack?: unknown }).stack;
    if (typeof stack === "string" && stack !== "") return stack;
  }
  return null;
}

/** Reports the page's uncaught errors and unhandled rejections to the log and the crash
 *  records. `tag` names the page ("main", "minimap"). Returns a function that stops it. */
export function installErrorReporting(tag: string): Unlisten {
  const ignore = () => {};
  const onError = (ev: ErrorEvent) => {
    const message = ev.message || reasonText(ev.error);
    const where = `${ev.filename ?? ""}:${ev.lineno ?? 0}`;
    void logError(`[${tag}] ${message} @ ${where}`).catch(ignore);
    void submitCrash(`[${tag}] ${message}`, reasonStack(ev.error) ?? where).catch(ignore);
  };
  const onRejection = (ev: PromiseRejectionEvent) => {
    const text = `[${tag}] unhandled rejection: ${reasonText(ev.reason)}`;
    void logError(text).catch(ignore);
    void submitCrash(text, reasonStack(ev.reason)).catch(ignore);
  };
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  return () => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
  };
}

/** Opens a URL in the user's default browser through the shell's opener. */
export async function openUrl(url: string): Promise<void> {
  await invoke<void>("plugin:opener|open_url", { url });
}

export type DialogKind = "info" | "warning" | "error";

/** The shell's native yes/no question; true when the user answers yes. */
export async function askYesNo(message: string, title: string, kind: DialogKind = "warning"): Promise<boolean> {
  const answer = await invoke<unknown>("plugin:dialog|message", { message, title, kind, buttons: "YesNo" });
  return answer === "Yes" || answer === true;
}

// ---------------------------------------------------------------------------------------
// Host commands. One wrapper per command; argument keys are the host's camelCase keys.
// An optional argument left out is sent as null, which the host reads as "none".

const opt = <T>(v: T | null | undefined): T | null => (v === undefined ? null : v);

// Shell and settings
export const getSettings = () => invoke<Settings>("get_settings");
export const patchSettings = (patch: Json) => invoke<Settings>("patch_settings", { patch });
export const getFullscreenMode = () => invoke<number | null>("get_fullscreen_mode");
export const submitCrash = (message: string, stack?: string | null) =>
  invoke<null>("submit_crash", { message, stack: opt(stack) });
export const submitFeedback = (category: string, body: string, contact?: string | null) =>
  invoke<null>("submit_feedback", { category, body, contact: opt(contact) });
export const trackFeature = (name: string) => invoke<null>("track_feature", { name });

// Position and map
export const getCurrentPosition = () => invoke<PositionPayload | null>("get_current_position");
export async function getMapInfo(): Promise<MapInfo> {
  const raw = await invoke<MapInfoRaw>("get_map_info");
  return {
    ...raw,
    overlays: (raw.overlays ?? []).map((o) => ({ key: o.key, url: convertFileSrc(o.path), boundsPx: o.boundsPx })),
  };
}
export async function getBasemapPaths(): Promise<BasemapPaths> {
  const raw = await invoke<BasemapPaths>("get_basemap_paths");
  return { ...raw, minimap: convertFileSrc(raw.minimap), fullmap: convertFileSrc(raw.fullmap) };
}
export const dataStatus = () => invoke<DataStatus>("data_status");
export const fetchData = (force: boolean) => invoke<null>("fetch_data", { force });
export const getPois = () => invoke<Json>("get_pois");
export const getPoisRender = () => invoke<PoiLayer[]>("get_pois_render");
export const resolveCoordinates = (text: string) => invoke<ResolvedCoordinates | null>("resolve_coordinates", { text });
export const maproomPxToWorld = (px: number, py: number) => invoke<[number, number]>("maproom_px_to_world", { px, py });
export const toggleMapView = () => invoke<null>("toggle_map_view");
export const toggleMinimapExpand = () => invoke<boolean>("toggle_minimap_expand");
export const minimapIsExpanded = () => invoke<boolean>("minimap_is_expanded");

// Waypoints and trail
export const listWaypoints = () => invoke<Waypoint[]>("list_waypoints");
export const listWaypointsPx = () => invoke<WaypointPx[]>("list_waypoints_px");
export const addWaypointHere = (name: string) => invoke<Waypoint | null>("add_waypoint_here", { name });
export const addWaypointAtPixel = (px: number, py: number, name: string) =>
  invoke<Waypoint>("add_waypoint_at_pixel", { px, py, name });
export const renameWaypoint = (id: string, name: string) => invoke<boolean>("rename_waypoint", { id, name });
export const setWaypointColor = (id: string, color: string | null) =>
  invoke<boolean>("set_waypoint_color", { id, color });
export const deleteWaypoint = (id: string) => invoke<boolean>("delete_waypoint", { id });
export const nearestWaypoint = () => invoke<NearestWaypoint | null>("nearest_waypoint");
export const getCurrentTrail = () => invoke<TrailPayload>("get_current_trail");
export const getPreviousTrail = () => invoke<TrailPayload>("get_previous_trail");
export const clearTrail = () => invoke<null>("clear_trail");
export const openTrailsFolder = () => invoke<null>("open_trails_folder");

// Hotkeys
export const applyHotkeys = () => invoke<null>("apply_hotkeys");
export const checkHotkeyAvailable = (spec: string) => invoke<boolean>("check_hotkey_available", { spec });

// Map rooms and voice
export const maproomState = () => invoke<MaproomState>("maproom_state");
export const maproomCreate = () => invoke<MaproomState>("maproom_create");
export const maproomJoin = (room: string) => invoke<MaproomState>("maproom_join", { room });
export const maproomLeave = () => invoke<null>("maproom_leave");
export const maproomAddMark = (label?: string | null) => invoke<null>("maproom_add_mark", { label: opt(label) });
export const maproomAddMarkPx = (px: number, py: number, label?: string | null) =>
  invoke<null>("maproom_add_mark_px", { px, py, label: opt(label) });
export const maproomAddNotePx = (px: number, py: number, text: string) =>
  invoke<null>("maproom_add_note_px", { px, py, text });
export const maproomAddLinePx = (points: MapPoint[]) => invoke<null>("maproom_add_line_px", { points });
export const maproomRemoveOverlay = (kind: string, id: string) => invoke<null>("maproom_remove_overlay", { kind, id });
export const maproomClearOverlays = (kind: string) => invoke<null>("maproom_clear_overlays", { kind });
export const maproomSetColor = (color: string) => invoke<null>("maproom_set_color", { color });
export const maproomSetProfileLoaded = (profileId: string, loaded: boolean) =>
  invoke<null>("maproom_set_profile_loaded", { profileId, loaded });
export const maproomSetAllowProfiles = (allow: boolean) => invoke<null>("maproom_set_allow_profiles", { allow });
export const maproomSendJson = (payload: string) => invoke<null>("maproom_send_json", { payload });
export const maproomFriendsPresence = () => invoke<null>("maproom_friends_presence");
export const voiceSetPresence = (active: boolean, range?: string | null) =>
  invoke<null>("voice_set_presence", { active, range: opt(range) });
export const voiceSetRange = (range: string) => invoke<null>("voice_set_range", { range });
export const voiceSetShare = (field: string, enabled: boolean) => invoke<null>("voice_set_share", { field, enabled });
export const voiceTrackReady = () => invoke<null>("voice_track_ready");

// Platform
export const kestrovaLoginUrl = () => invoke<string>("kestrova_login_url");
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
export const friendsApi = (method: string, path: string, body?: Json) =>
  invoke<Json>("friends_api", body === undefined ? { method, path } : { method, path, body });

// Basemap source and updates
export const setBasemapSource = (source: string) => invoke<null>("set_basemap_source", { source });
export const overlayUpdateStatus = () => invoke<UpdateStatus>("overlay_update_status");
export const overlayInstallUpdate = () => invoke<null>("overlay_install_update");

// Companion service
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
export const vornpilotGarage = () => invoke<GarageView>("vornpilot_garage");
export const vornpilotGaragePark = () => invoke<Json>("vornpilot_garage_park");
export const vornpilotGarageSell = (id: string) => invoke<Json>("vornpilot_garage_sell", { id });
export const vornpilotGarageRename = (id: string, name: string) =>
  invoke<Json>("vornpilot_garage_rename", { id, name });
export const vornpilotGarageRestore = (id: string) => invoke<Json>("vornpilot_garage_restore", { id });

/** Every host command name, for checks against the host's table. */
export const HOST_COMMANDS = [
  "get_settings", "patch_settings", "get_fullscreen_mode", "submit_crash", "submit_feedback", "track_feature",
  "get_current_position", "get_map_info", "get_basemap_paths", "data_status", "fetch_data", "get_pois",
  "get_pois_render", "resolve_coordinates", "maproom_px_to_world", "toggle_map_view", "toggle_minimap_expand",
  "minimap_is_expanded", "list_waypoints", "list_waypoints_px", "add_waypoint_here", "add_waypoint_at_pixel",
  "rename_waypoint", "set_waypoint_color", "delete_waypoint", "nearest_waypoint", "get_current_trail",
  "get_previous_trail", "clear_trail", "open_trails_folder", "apply_hotkeys", "check_hotkey_available",
  "maproom_state", "maproom_create", "maproom_join", "maproom_leave", "maproom_add_mark", "maproom_add_mark_px",
  "maproom_add_note_px", "maproom_add_line_px", "maproom_remove_overlay", "maproom_clear_overlays",
  "maproom_set_color", "maproom_set_profile_loaded", "maproom_set_allow_profiles", "maproom_send_json",
  "maproom_friends_presence", "voice_set_presence", "voice_set_range", "voice_set_share", "voice_track_ready",
  "kestrova_login_url", "kestrova_auth_state", "kestrova_exchange_code", "kestrova_logout", "kestrova_dino_state",
  "vornpilot_state", "vornpilot_apply", "vornpilot_logout", "vornpilot_cancel_login", "overlay_update_status",
  "friends_api", "pergaminos_catalog", "pergaminos_page", "kestrova_graveyard", "kestrova_graveyard_action",
  "kestrova_storage_action", "kestrova_refresh_storage", "kestrova_refresh_live", "kestrova_tolv_chat",
  "set_basemap_source", "overlay_install_update", "vornpilot_login", "vornpilot_token_login",
  "vornpilot_set_cookie", "vornpilot_set_token", "vornpilot_overlay_map", "vornpilot_cdn_asset",
  "vornpilot_garage", "vornpilot_garage_park", "vornpilot_garage_sell", "vornpilot_garage_rename",
  "vornpilot_garage_restore",
] as const;

// ---------------------------------------------------------------------------------------
// Host events. One listener function per event the host emits.

type On<T> = (handler: (payload: T) => void) => Promise<Unlisten>;
const on =
  <T>(event: string): On<T> =>
  (handler) =>
    listen<T>(event, handler);

export const onPositionUpdate = on<PositionPayload>("position://update");
export const onTrailChanged = on<TrailPayload>("trail://changed");
export const onSettingsChanged = on<Settings>("settings://changed");
export const onWaypointsChanged = on<null>("waypoints://changed");
export const onHotkeyFailed = on<HotkeyBinding[]>("hotkey://failed");
export const onMinimapExpanded = on<boolean>("minimap://expanded");
export const onFullmapShow = on<null>("fullmap://show");
export const onFetchProgress = on<FetchProgress>("fetch://progress");
export const onFetchFinished = on<FetchFinished>("fetch://finished");
export const onAuthChanged = on<AuthState>("auth://changed");
export const onDinoUpdate = on<DinoPanel>("dino://update");
export const onDinoLoginOk = on<Json>("dino://login-ok");
export const onDinoLoginFailed = on<Json>("dino://login-failed");
export const onDinoAuthExpired = on<Json>("dino://auth-expired");
export const onCdnProgress = on<Json>("cdn://progress");
export const onMaproomState = on<MaproomState>("maproom://state");
export const onVoiceState = on<JsonObject>("voice://state");
export const onVoiceShareDenied = on<JsonObject>("voice://share_denied");
export const onVoicePtt = on<boolean>("voice://ptt");
export const onFriendsWs = on<JsonObject>("friends://ws");
export const onKestrovaStorage = on<StoragePayload>("kestrova://storage");

/** The minimap page announces itself once it has started (also after a failed start). */
export const emitMinimapReady = () => emit("minimap://ready", {});

export type { CompassKey };
