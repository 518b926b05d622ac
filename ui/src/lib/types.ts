// Records the host sends to the pages, as far as the pages read them. Keys are the host's
// camelCase payload keys; records whose shape belongs to a later screen stay open.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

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

export interface MapOverlay {
  key: string;
  path: string;
  boundsPx: [number, number, number, number];
}

/** An overlay as the pages use it: its file already turned into a loadable address. */
export interface MapOverlayUrl {
  key: string;
  url: string;
  boundsPx: [number, number, number, number];
}

export interface MapInfoRaw {
  imageWidthPx: number;
  imageHeightPx: number;
  pxPerMX: number;
  pxPerMY: number;
  source: string;
  overlays: MapOverlay[];
}

export interface MapInfo extends Omit<MapInfoRaw, "overlays"> {
  overlays: MapOverlayUrl[];
}

export interface BasemapPaths {
  minimap: string;
  fullmap: string;
  source: string;
  minimapDecodeWidth: number | null;
}

export interface DataStatus {
  basemapMinimap: boolean;
  basemapFullmap: boolean;
  pois: boolean;
}

export interface PoiShape {
  label: string;
  px: number;
  py: number;
  xCm: number;
  yCm: number;
  radiusPx?: number;
  pointsPx?: [number, number][];
  labelPx?: number;
  labelPy?: number;
}

export interface PoiLayer {
  key: string;
  kind: string;
  items: PoiShape[];
}

export interface ResolvedCoordinates {
  xCm: number;
  yCm: number;
  px: number;
  py: number;
  inBounds: boolean;
}

export interface MapPoint {
  px: number;
  py: number;
}

export interface HotkeyBinding {
  action: string;
  spec: string;
}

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

export interface FetchProgress {
  file: string;
  index: number;
  total: number;
  status: "downloading" | "done" | "skipped" | "error";
  error: string | null;
}

export interface FetchFinished {
  ok: boolean;
  basemapOk: boolean;
  poisOk: boolean;
}

// Records whose members belong to the screens of later work; kept open here.
export type MaproomState = JsonObject;
export type PlatformDinoState = JsonObject;
export type VornpilotStatus = JsonObject;
export type StoragePayload = JsonObject;
export type LiveDinoPayload = JsonObject;
export type TolvChatReply = JsonObject;
export type OverlayMapView = JsonObject;
export type GarageView = JsonObject;
export type DinoPanel = JsonObject;
