// The map data's commands and events: the map's image and overlays, the basemap files, the
// point layers, the data check and the downloads.

import { convertFileSrc, invoke, listen, type Json, type On } from "./bridge";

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
export const setBasemapSource = (source: string) => invoke<null>("set_basemap_source", { source });

export const onFetchProgress: On<FetchProgress> = (h) => listen("fetch://progress", h);
export const onFetchFinished: On<FetchFinished> = (h) => listen("fetch://finished", h);
