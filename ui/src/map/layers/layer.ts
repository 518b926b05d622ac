// What a map layer plug-in is given and what it answers. The map core owns the Leaflet map,
// the basemap, the player's arrow, follow mode and the side panel; each layer owns its
// groups, its data and its events. The core calls the layers in the order of the registry
// (index.ts), which is also their stacking order over the basemap.

import type L from "leaflet";
import type { Component } from "svelte";
import type { Disposer } from "../../lib/host/bridge";
import type { PositionPayload, Settings, TrailPayload } from "../../lib/host/core";
import type { MapInfo } from "../../lib/host/map";
import type { FollowParking, ShowSteps } from "../follow";
import type { RoomPanelProps } from "../room";

/** What the page gave the map view, for the layers that host a part of it. */
export interface MapViewOptions {
  /** The map-room panel shown over the map. */
  roomPanel: Component<RoomPanelProps> | null;
}

export interface MapContext {
  readonly map: L.Map;
  /** The map's element, for the cursor of a drawing tool. */
  readonly container: HTMLElement;
  readonly disposer: Disposer;
  readonly parking: FollowParking<PositionPayload, TrailPayload>;
  readonly options: MapViewOptions;
  /** The settings document as last seen. */
  settings(): Settings | null;
  /** Whether the map tab is shown. */
  visible(): boolean;
  /** False once the view is gone: a layer drops what arrives after. */
  alive(): boolean;
  /** Puts the layers back in their order after groups were shown again. */
  restack(): void;
  /** Shows and hides every layer's groups by the settings; `force` after groups changed. */
  syncVisibility(force?: boolean): void;
  /** Centres the view on a pixel of the image, with a pulse; follow mode goes off. */
  locate(px: number, py: number): void;
  /** A failed step, reported through the page's error reporting. */
  report(e: unknown): void;
  /** A failed user action, shown to the user. */
  alert(e: unknown): void;
}

export interface MapLayer {
  /** Loads and draws, then follows its events. `info` is the map's description. */
  start?(info: MapInfo): Promise<void> | void;
  /** The map data were downloaded again. */
  reload?(info: MapInfo): Promise<void>;
  /** Shows and hides its groups by the layer switches. */
  syncVisibility?(settings: Settings | null): void;
  /** Groups that lie under everything but the basemap, put back there. */
  toBack?(): void;
  /** Groups that lie over the point shapes, put back there. */
  toFront?(): void;
  /** The player moved (also the first position). */
  positionChanged?(p: PositionPayload): void;
  /** The tab became visible with what was parked while it was hidden. */
  shown?(steps: ShowSteps<PositionPayload, TrailPayload>): void;
  /** Controls drawn over the map, given the layer itself as `layer`. */
  controls?: Component<{ layer: any }>;
}
