// The map rooms' commands and events: the room, its shared marks, notes and lines, voice
// presence and the platform's friends API pass-through.

import { invoke, listen, listenAppending, onBridgeReconnect, opt, type Json, type JsonObject, type On, type Unlisten } from "./bridge";

export interface MapPoint {
  px: number;
  py: number;
}

// The room's record belongs to the map-room panel; kept open here.
export type MaproomState = JsonObject;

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
export const maproomPxToWorld = (px: number, py: number) => invoke<[number, number]>("maproom_px_to_world", { px, py });
export const voiceSetPresence = (active: boolean, range?: string | null) =>
  invoke<null>("voice_set_presence", { active, range: opt(range) });
export const voiceSetRange = (range: string) => invoke<null>("voice_set_range", { range });
export const voiceSetShare = (field: string, enabled: boolean) => invoke<null>("voice_set_share", { field, enabled });
export const voiceTrackReady = () => invoke<null>("voice_track_ready");
/** The mouse buttons the host's push-to-talk watcher can read ("Mouse1" to "Mouse5"). */
export const voicePttButtons = () => invoke<string[]>("voice_ptt_buttons");
export const friendsApi = (method: string, path: string, body?: Json) =>
  invoke<Json>("friends_api", body === undefined ? { method, path } : { method, path, body });

/** A room state that only gained marks, notes, lines or players at the end of its lists may
 *  come as those appends: the handler gets the state whole, its unchanged members the same
 *  values as in the one before. */
export const onMaproomState: On<MaproomState> = (h) => listenAppending("maproom://state", h);
export const onVoiceState: On<JsonObject> = (h) => listen("voice://state", h);
export const onVoiceShareDenied: On<JsonObject> = (h) => listen("voice://share_denied", h);
export const onVoicePtt: On<boolean> = (h) => listen("voice://ptt", h);
export const onFriendsWs: On<JsonObject> = (h) => listen("friends://ws", h);

/** The room state now and after every change: the answer of `maproom_state` (which also
 *  starts the room connection), then every "maproom://state". A snapshot that arrives after
 *  an event is dropped, the event being newer; nothing is handed on once the returned
 *  removal has run. A failed snapshot goes to `onError`. When the bridge's connection
 *  dropped and came back, the events in between were missed: the state is read again. */
export async function followMaproomState(
  handler: (state: MaproomState) => void,
  onError: (e: unknown) => void = () => {},
): Promise<Unlisten> {
  let events = 0;
  let stopped = false;
  const unlisten = await onMaproomState((s) => {
    events += 1;
    if (!stopped) handler(s);
  });
  const read = () => {
    const before = events;
    maproomState().then(
      (s) => {
        if (events === before && !stopped) handler(s);
      },
      (e) => {
        if (!stopped) onError(e);
      },
    );
  };
  const offReconnect = onBridgeReconnect(read);
  read();
  return () => {
    stopped = true;
    offReconnect();
    unlisten();
  };
}
