// The overlay core's commands and events: settings, telemetry and crash records, the log,
// the shell's opener and question box, position, trail, waypoints, hotkeys, the minimap
// window and the self-updater.

import { emit, invoke, listen, listenAppending, opt, type Json, type JsonObject, type On, type Unlisten } from "./bridge";

/** The whole settings document (defaults merged with the stored file). */
export type Settings = JsonObject;

export type CompassKey = "dir.N" | "dir.NE" | "dir.E" | "dir.SE" | "dir.S" | "dir.SW" | "dir.W" | "dir.NW";

export interface PositionPayload {
  xCm: number;
  yCm: number;
  zCm: number;
  px: number;
  py: number;
  headingDeg: number | null;
  compassKey: CompassKey | null;
  inBounds: boolean;
}

export interface TrailPayload {
  segmentsCm: [number, number][][];
  segmentsPx: [number, number][][];
}

export interface Waypoint {
  id: string;
  name: string;
  x: number;
  y: number;
  z: number;
  color: string | null;
  created: string | null;
}

export interface WaypointPx extends Waypoint {
  px: number;
  py: number;
}

export interface NearestWaypoint {
  id: string;
  name: string;
  bearingDeg: number;
  compassKey: CompassKey;
  distanceM: number;
}

export interface ResolvedCoordinates {
  xCm: number;
  yCm: number;
  px: number;
  py: number;
  inBounds: boolean;
}

export interface HotkeyBinding {
  action: string;
  spec: string;
}

export interface UpdateStatus {
  currentVersion: string;
  latestVersion: string | null;
  minVersion: string | null;
  updateRequired: boolean;
  updateAvailable: boolean;
  downloadUrl: string | null;
  notes: string | null;
  error: string | null;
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
// Commands. One wrapper per command; argument keys are the host's camelCase keys.

// Settings, telemetry, crash records
export const getSettings = () => invoke<Settings>("get_settings");
export const patchSettings = (patch: Json) => invoke<Settings>("patch_settings", { patch });
export const getFullscreenMode = () => invoke<number | null>("get_fullscreen_mode");
export const submitCrash = (message: string, stack?: string | null) =>
  invoke<null>("submit_crash", { message, stack: opt(stack) });
export const submitFeedback = (category: string, body: string, contact?: string | null) =>
  invoke<null>("submit_feedback", { category, body, contact: opt(contact) });
export const trackFeature = (name: string) => invoke<null>("track_feature", { name });

// Position and the minimap window
export const getCurrentPosition = () => invoke<PositionPayload | null>("get_current_position");
export const resolveCoordinates = (text: string) => invoke<ResolvedCoordinates | null>("resolve_coordinates", { text });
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

// Updates
export const overlayUpdateStatus = () => invoke<UpdateStatus>("overlay_update_status");
export const overlayInstallUpdate = () => invoke<null>("overlay_install_update");

// ---------------------------------------------------------------------------------------
// Events

export const onPositionUpdate: On<PositionPayload> = (h) => listen("position://update", h);
// The whole trail comes with every node; the host may send only the nodes appended.
export const onTrailChanged: On<TrailPayload> = (h) => listenAppending("trail://changed", h);
export const onSettingsChanged: On<Settings> = (h) => listen("settings://changed", h);
export const onWaypointsChanged: On<null> = (h) => listen("waypoints://changed", h);
export const onHotkeyFailed: On<HotkeyBinding[]> = (h) => listen("hotkey://failed", h);
export const onMinimapExpanded: On<boolean> = (h) => listen("minimap://expanded", h);
export const onFullmapShow: On<null> = (h) => listen("fullmap://show", h);

/** The minimap page announces itself once it has started (also after a failed start). */
export const emitMinimapReady = () => emit("minimap://ready", {});
