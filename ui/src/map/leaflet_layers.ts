// Leaflet layers of the main map, built from the plans of poi_plan.ts and room.ts. The
// option objects are named here so the styles are stated once.

import L from "leaflet";
import { COLORS, findEmojiPrefix, POINT_STYLE } from "../lib/constants";
import type { TrailPayload, WaypointPx } from "../lib/host/core";
import { noteIconContent, playerTooltipContent, textSpan, zoneLabelContent } from "./dom";
import { toLatLng, type LatLngPair } from "./geometry";
import type { CompanionShape, PoiDrawing, PoiGroupPlan, PxPair } from "./poi_plan";
import { isOwn, lineColor, markTooltip, memberColor, otherPlayers, ROOM_PLAYER_COLOR, type RoomView } from "./room";

const ll = (p: PxPair): LatLngPair => toLatLng(p[0], p[1]);

export const TRAIL_STYLE: L.PolylineOptions = { color: COLORS.trail, weight: 2, opacity: 0.9, interactive: false };
export const PREVIOUS_TRAIL_STYLE: L.PolylineOptions = { ...TRAIL_STYLE, opacity: 0.35, dashArray: "6 6" };

export function areaStyle(color: string): L.PathOptions {
  return { color, weight: 1.6, opacity: POINT_STYLE.strokeOpacity, fillColor: color, fillOpacity: POINT_STYLE.fillOpacity };
}

export function pointStyle(color: string): L.CircleMarkerOptions {
  return { radius: POINT_STYLE.pointRadius, color: "rgba(0,0,0,0.63)", weight: 1, fillColor: color, fillOpacity: 1 };
}

export function waypointStyle(color: string | null): L.CircleMarkerOptions {
  return {
    radius: POINT_STYLE.waypointRadius,
    color: "rgba(0,0,0,0.78)",
    weight: 1.2,
    fillColor: color || COLORS.waypoint,
    fillOpacity: 1,
  };
}

export function roomLineStyle(color: string): L.PolylineOptions {
  return { color, weight: 3, opacity: 0.9, interactive: false };
}

export function roomMarkStyle(ownerColor: string): L.CircleMarkerOptions {
  return { radius: 7, color: "#1b1b1b", weight: 2, fillColor: ownerColor, fillOpacity: 0.95 };
}

export function roomPlayerStyle(color: string | null): L.CircleMarkerOptions {
  return { radius: 7, color: "#111", weight: 2, fillColor: color || ROOM_PLAYER_COLOR, fillOpacity: 0.95 };
}

export function linePreviewStyle(color: string): L.PolylineOptions {
  return { color, weight: 3, dashArray: "4 4", interactive: false };
}

function withTooltip<T extends L.Layer>(layer: T, text: string, options?: L.TooltipOptions): T {
  if (text !== "") layer.bindTooltip(textSpan(text), options);
  return layer;
}

function poiLayer(d: PoiDrawing, key: string, color: string): L.Layer {
  switch (d.kind) {
    case "label":
      return L.marker(toLatLng(d.px, d.py), {
        icon: L.divIcon({ className: `map-label map-label--${key}`, html: textSpan(d.label), iconSize: undefined }),
        interactive: false,
        keyboard: false,
      });
    case "polygon":
      return withTooltip(L.polygon(d.points.map(ll), areaStyle(color)), d.label, { sticky: true });
    case "circle":
      return withTooltip(L.circle(toLatLng(d.px, d.py), { ...areaStyle(color), radius: d.radiusPx }), d.label, { sticky: true });
    case "glyph":
      return withTooltip(
        L.marker(toLatLng(d.px, d.py), {
          icon: L.divIcon({ className: "animal-glyph", html: textSpan(d.glyph), iconSize: [18, 18], iconAnchor: [9, 9] }),
          keyboard: false,
        }),
        d.label,
      );
    case "point":
      return withTooltip(L.circleMarker(toLatLng(d.px, d.py), pointStyle(color)), d.label);
  }
}

/** A zone label: a permanent tooltip of its own, centred on the label position. */
export function zoneLabel(label: string, px: number, py: number, color: string): L.Tooltip {
  return L.tooltip({ permanent: true, direction: "center", className: "zone-label", opacity: 1, interactive: false })
    .setLatLng(toLatLng(px, py))
    .setContent(zoneLabelContent(label, color));
}

/** The group of one point layer and, for a zone layer, the group of its labels. */
export function buildPoiGroups(plan: PoiGroupPlan): { group: L.LayerGroup; zoneGroup: L.LayerGroup | null } {
  const group = L.layerGroup(plan.drawings.map((d) => poiLayer(d, plan.key, plan.color)));
  const zoneGroup = plan.zoneLabels ? L.layerGroup(plan.zoneLabels.map((z) => zoneLabel(z.label, z.px, z.py, plan.color))) : null;
  return { group, zoneGroup };
}

/** The companion service's points: areas, lines and single points. */
export function buildCompanionGroup(shapes: readonly CompanionShape[]): L.LayerGroup {
  const layers = shapes.map((s) => {
    if (s.type === "polygon") return withTooltip(L.polygon(s.points.map(ll), areaStyle(s.color)), s.tooltip, { sticky: true });
    if (s.type === "polyline") {
      return withTooltip(L.polyline(s.points.map(ll), { color: s.color, weight: 2, opacity: POINT_STYLE.strokeOpacity }), s.tooltip, {
        sticky: true,
      });
    }
    return withTooltip(L.circleMarker(ll(s.points[0] as PxPair), pointStyle(s.color)), s.tooltip);
  });
  return L.layerGroup(layers);
}

/** Fills a trail group with one polyline per segment of two points or more. */
export function drawTrail(group: L.LayerGroup, trail: TrailPayload | null | undefined, previous: boolean): void {
  group.clearLayers();
  const segments = trail && Array.isArray(trail.segmentsPx) ? trail.segmentsPx : [];
  for (const seg of segments) {
    if (!Array.isArray(seg) || seg.length < 2) continue;
    group.addLayer(L.polyline(seg.map(ll), previous ? PREVIOUS_TRAIL_STYLE : TRAIL_STYLE));
  }
}

/** Fills the waypoint group: an emoji glyph for names that begin with one, else a circle. */
export function drawWaypoints(group: L.LayerGroup, waypoints: readonly WaypointPx[]): void {
  group.clearLayers();
  for (const w of waypoints) {
    const at = toLatLng(w.px, w.py);
    const glyph = findEmojiPrefix(w.name);
    const layer = glyph
      ? L.marker(at, {
          icon: L.divIcon({ className: "wp-glyph", html: textSpan(glyph), iconSize: [22, 22], iconAnchor: [11, 11] }),
          keyboard: false,
        })
      : L.circleMarker(at, waypointStyle(w.color));
    group.addLayer(withTooltip(layer, w.name));
  }
}

export interface RoomHandlers {
  /** A right-click on one of the user's own marks or notes. */
  removeOwn(kind: "mark" | "note", id: string): void;
}

/** Redraws the room groups from a room state. */
export function drawRoom(overlays: L.LayerGroup, players: L.LayerGroup, view: RoomView, handlers: RoomHandlers): void {
  overlays.clearLayers();
  players.clearLayers();
  for (const line of view.lines) {
    if (line.points.length < 2) continue;
    overlays.addLayer(L.polyline(line.points.map((p) => toLatLng(p.px, p.py)), roomLineStyle(lineColor(view, line))));
  }
  const ownRemoval = (layer: L.Layer, kind: "mark" | "note", id: string, playerId: string | null) => {
    if (!isOwn(view, playerId)) return;
    layer.on("contextmenu", (e: L.LeafletMouseEvent) => {
      L.DomEvent.stop(e);
      handlers.removeOwn(kind, id);
    });
  };
  for (const m of view.marks) {
    const layer = withTooltip(L.circleMarker(toLatLng(m.px, m.py), roomMarkStyle(memberColor(view, m.playerId))), markTooltip(m));
    ownRemoval(layer, "mark", m.id, m.playerId);
    overlays.addLayer(layer);
  }
  for (const n of view.notes) {
    const layer = L.marker(toLatLng(n.px, n.py), {
      icon: L.divIcon({ className: "room-note", html: noteIconContent(memberColor(view, n.playerId)), iconSize: [24, 24], iconAnchor: [12, 12] }),
      keyboard: false,
    });
    withTooltip(layer, n.text, { direction: "top", className: "room-note-tip" });
    ownRemoval(layer, "note", n.id, n.playerId);
    overlays.addLayer(layer);
  }
  for (const p of otherPlayers(view)) {
    const layer = L.circleMarker(toLatLng(p.px, p.py), roomPlayerStyle(p.color));
    layer.bindTooltip(playerTooltipContent(p.name, p.dinosaur), {
      permanent: true,
      direction: "right",
      offset: [8, 0],
      className: "room-player-tip",
    });
    players.addLayer(layer);
  }
}

/** The player's marker around the arrow's element. */
export function playerMarker(at: LatLngPair, element: HTMLElement): L.Marker {
  return L.marker(at, {
    icon: L.divIcon({ className: "player-arrow", html: element, iconSize: [28, 28], iconAnchor: [14, 14] }),
    interactive: false,
    keyboard: false,
  });
}

export const LOCATE_PULSE_MS = 2600;

/** The short pulse shown where a place was located. */
export function locatePulse(at: LatLngPair): L.Marker {
  return L.marker(at, {
    icon: L.divIcon({ className: "locate-pulse", html: textSpan("", "locate-pulse-ring"), iconSize: [18, 18], iconAnchor: [9, 9] }),
    interactive: false,
    keyboard: false,
  });
}
