// Proximity voice: asks the platform whether voice can be used, joins the WebRTC voice room
// with the LiveKit client, publishes the microphone and decides when it transmits (held
// push-to-talk, voice activity, or always). Who hears whom is the room server's decision,
// sent as the voice state: only its neighbours are subscribed, each at the gain it names,
// and only its allowed listeners may subscribe to the user's microphone.
//
// The voice room is made by an injected factory, so tests run without a voice server.

import { errorText, stripErrorPrefix, type Json, type JsonObject } from "../lib/host/bridge";
import { getSettings, onSettingsChanged, patchSettings } from "../lib/host/core";
import {
  friendsApi,
  onVoicePtt,
  onVoiceShareDenied,
  onVoiceState,
  voiceSetPresence,
  voiceSetRange,
  voicePttButtons,
  voiceSetShare,
  voiceTrackReady,
} from "../lib/host/maproom";
import { t } from "../lib/i18n";
import { VOICE_FALLBACKS } from "../lib/settings_fallbacks";
import { groupOf, pttKeyOf } from "../lib/settings_view";

export type VoiceMode = "ptt" | "vad" | "open";
export type RangeId = "near" | "normal" | "far";
export type ShareField = "shareName" | "shareSpecies";

export interface Neighbor {
  identity: string;
  name: string;
  species: string;
  distance: number | null;
  gain: number;
}
export interface VoiceRange {
  id: string;
  radius: number;
}
export interface VoiceConfig {
  enabled?: boolean;
  maxNeighbors?: number;
  ranges?: VoiceRange[];
}
export interface ShareState {
  enabled: boolean;
  lockedForMs: number;
}
export interface Privacy {
  cooldownMs: number;
  shareName: ShareState;
  shareSpecies: ShareState;
}
export interface VoiceStore {
  available: boolean;
  active: boolean;
  connecting: boolean;
  status: string;
  mode: VoiceMode;
  muted: boolean;
  deafened: boolean;
  transmitting: boolean;
  neighbors: Neighbor[];
  config: VoiceConfig | null;
  range: RangeId;
  pttKey: string;
  /** The mouse buttons the host's push-to-talk watcher can read: only those are captured. */
  pttButtons: string[];
  privacy: Privacy;
}

// ---- what is used of the voice-room client (a LiveKit Room)
export interface VoiceTrack {
  kind?: string;
  mediaStreamTrack?: MediaStreamTrack;
  setVolume?: (volume: number) => void;
  attach?: () => HTMLMediaElement;
  detach?: () => HTMLMediaElement[];
}
export interface VoicePublication {
  track?: VoiceTrack | null;
  setSubscribed?: (subscribed: boolean) => void;
  mute?: () => Promise<unknown> | unknown;
  unmute?: () => Promise<unknown> | unknown;
}
export interface VoiceParticipant {
  identity: string;
  audioTrackPublications: Map<string, VoicePublication>;
}
/** A microphone track made but not yet published (a LiveKit LocalAudioTrack). */
export interface VoiceLocalTrack {
  mute(): Promise<unknown> | unknown;
  stop(): void;
}
export interface ListenerPermission {
  participantIdentity: string;
  allowAll: boolean;
}
export interface VoiceRoom {
  connect(url: string, token: string, options: { autoSubscribe: boolean }): Promise<unknown>;
  disconnect(): Promise<unknown> | unknown;
  on(event: string, handler: (...args: any[]) => void): unknown;
  localParticipant: {
    audioTrackPublications: Map<string, VoicePublication>;
    createTracks(options: { audio: object }): Promise<VoiceLocalTrack[]>;
    publishTrack(track: VoiceLocalTrack): Promise<unknown>;
    setTrackSubscriptionPermissions(allParticipantsAllowed: boolean, permissions: ListenerPermission[]): void;
  };
  remoteParticipants: Map<string, VoiceParticipant>;
}
export type VoiceRoomFactory = () => VoiceRoom | Promise<VoiceRoom>;

/** The LiveKit room events relied on (their values in livekit-client). */
export const ROOM_EVENTS = {
  TrackSubscribed: "trackSubscribed",
  TrackUnsubscribed: "trackUnsubscribed",
  TrackPublished: "trackPublished",
  ParticipantConnected: "participantConnected",
  Disconnected: "disconnected",
} as const;

const livekitRoom: VoiceRoomFactory = async () => {
  const { Room } = await import("livekit-client");
  return new Room({ adaptiveStream: true, dynacast: true }) as unknown as VoiceRoom;
};

export const MODE_STORAGE_KEY = "vaelmorcorvan-voice-mode";
export const VAD_THRESHOLD = 0.035;
export const VAD_QUIET_TICKS = 4;
const VAD_TICK_MS = 100;
const RANGES: readonly RangeId[] = ["near", "normal", "far"];

const REASONS: Readonly<Record<string, string>> = {
  STEAM_REQUIRED: "voice.reason.steam_required",
  STEAM_NOT_VERIFIED: "voice.reason.steam_not_verified",
  PLAYER_NOT_IN_GAME: "voice.reason.not_in_game",
  POSITION_STALE: "voice.reason.position_stale",
  VOICE_NOT_CONFIGURED: "voice.reason.not_configured",
  LOGIN_REQUIRED: "voice.reason.login",
  UNAUTHORIZED: "voice.reason.login",
  GUILD_MEMBERSHIP_REQUIRED: "voice.reason.guild",
};

/** The text of a reason code; an unknown code is named in the generic text. */
export function voiceReasonText(code: string): string {
  const key = Object.prototype.hasOwnProperty.call(REASONS, code) ? REASONS[code] : undefined;
  return key ? t(key) : t("voice.reason.other", { code });
}

/** A range's label, with its radius in whole metres when the config names it. */
export function rangeLabel(
  id: string,
  config: VoiceConfig | null,
  translate: (key: string, params?: Record<string, string | number>) => string = t,
): string {
  const name = translate(`voice.range.${RANGES.includes(id as RangeId) ? id : "normal"}`);
  const entry = Array.isArray(config?.ranges) ? config.ranges.find((r) => r && r.id === id) : undefined;
  if (!entry || typeof entry.radius !== "number" || !Number.isFinite(entry.radius)) return name;
  return `${name} · ${Math.round(entry.radius / 100)} m`;
}

/** The minutes of a share refusal: rounded up, with the singular for exactly one. */
export function shareDeniedText(retryInMs: unknown): string {
  const ms = typeof retryInMs === "number" && Number.isFinite(retryInMs) ? retryInMs : 0;
  const n = Math.ceil(ms / 60000);
  return t(n === 1 ? "voice.share_denied_one" : "voice.share_denied", { n });
}

/** The loudness of one analyser frame of unsigned bytes around 128. */
export function frameRms(bytes: ArrayLike<number>): number {
  if (bytes.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < bytes.length; i++) {
    const v = ((bytes[i] as number) - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / bytes.length);
}

export interface VadState {
  speaking: boolean;
  quiet: number;
}
/** One detection tick: true when speaking starts, false when it stops, null for no change.
 *  Speaking starts on the first loud tick and stops on the fourth quiet one in a row. */
export function vadTick(s: VadState, rms: number): boolean | null {
  if (rms > VAD_THRESHOLD) {
    s.quiet = 0;
    if (s.speaking) return null;
    s.speaking = true;
    return true;
  }
  s.quiet += 1;
  if (s.speaking && s.quiet >= VAD_QUIET_TICKS) {
    s.speaking = false;
    return false;
  }
  return null;
}

function storedMode(): VoiceMode {
  try {
    const v = localStorage.getItem(MODE_STORAGE_KEY);
    return v === "vad" || v === "open" ? v : "ptt";
  } catch {
    return "ptt";
  }
}

function initialStore(): VoiceStore {
  return {
    available: false,
    active: false,
    connecting: false,
    status: t("voice.checking"),
    mode: storedMode(),
    muted: false,
    deafened: false,
    transmitting: false,
    neighbors: [],
    config: null,
    range: "normal",
    pttKey: VOICE_FALLBACKS.ptt_key,
    pttButtons: [],
    privacy: {
      cooldownMs: 300000,
      shareName: { enabled: false, lockedForMs: 0 },
      shareSpecies: { enabled: false, lockedForMs: 0 },
    },
  };
}

export const voice = $state<VoiceStore>(initialStore());
export const shareDenied = $state<{ text: string | null }>({ text: null });

// ---- module state for the page's lifetime
let roomFactory: VoiceRoomFactory = livekitRoom;
let room: VoiceRoom | null = null;
let highestSequence = 0;
let allowedListeners: string[] = [];
let initialised = false;
let audioContainer: HTMLElement | null = null;
let vad: { timer: ReturnType<typeof setInterval>; tracks: MediaStreamTrack[]; context: AudioContext | null; state: VadState } | null =
  null;

/** The voice room maker (tests give their own; null restores the LiveKit room). */
export function setVoiceRoomFactory(factory: VoiceRoomFactory | null): void {
  roomFactory = factory ?? livekitRoom;
}

/** Back to the state of a fresh page (tests only). */
export function resetVoiceClient(): void {
  stopVoiceActivity();
  Object.assign(voice, initialStore());
  shareDenied.text = null;
  room = null;
  highestSequence = 0;
  allowedListeners = [];
  initialised = false;
  audioContainer?.remove();
  audioContainer = null;
}

const obj = (v: unknown): JsonObject | null =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? (v as JsonObject) : null;
const reasonOf = (e: unknown) => voiceReasonText(stripErrorPrefix(errorText(e)));

function container(): HTMLElement {
  if (!audioContainer) {
    audioContainer = document.createElement("div");
    audioContainer.hidden = true;
    audioContainer.dataset.voiceAudio = "";
    document.body.appendChild(audioContainer);
  }
  return audioContainer;
}

function applySettings(settings: unknown): void {
  const range = groupOf(settings, "voice").range;
  voice.range = typeof range === "string" && RANGES.includes(range as RangeId) ? (range as RangeId) : "normal";
  voice.pttKey = pttKeyOf(settings);
}

function readConfig(v: Json | undefined): VoiceConfig | null {
  const c = obj(v);
  return c ? (c as VoiceConfig) : null;
}

function readPrivacy(v: Json | undefined): Privacy | null {
  const p = obj(v);
  if (!p) return null;
  const share = (s: Json | undefined): ShareState => {
    const o = obj(s);
    const locked = o?.lockedForMs;
    return { enabled: o?.enabled === true, lockedForMs: typeof locked === "number" && Number.isFinite(locked) ? locked : 0 };
  };
  const cooldown = p.cooldownMs;
  return {
    cooldownMs: typeof cooldown === "number" && Number.isFinite(cooldown) ? cooldown : voice.privacy.cooldownMs,
    shareName: share(p.shareName),
    shareSpecies: share(p.shareSpecies),
  };
}

function readNeighbors(v: Json | undefined): Neighbor[] {
  if (!Array.isArray(v)) return [];
  const out: Neighbor[] = [];
  for (const item of v) {
    const n = obj(item);
    if (!n || typeof n.identity !== "string") continue;
    out.push({
      identity: n.identity,
      name: typeof n.name === "string" ? n.name : "",
      species: typeof n.species === "string" ? n.species : "",
      distance: typeof n.distance === "number" ? n.distance : null,
      gain: typeof n.gain === "number" && Number.isFinite(n.gain) ? n.gain : 0,
    });
  }
  return out;
}

/** Takes one "voice://state": ignored unless its sequence is greater than any taken so far
 *  (a missing or non-numeric sequence is ignored too). */
export function applyVoiceState(payload: unknown): void {
  const p = obj(payload);
  const seq = p?.sequence;
  if (!p || typeof seq !== "number" || !(seq > highestSequence)) return;
  highestSequence = seq;
  allowedListeners = Array.isArray(p.allowedListeners)
    ? p.allowedListeners.filter((x): x is string => typeof x === "string")
    : [];
  voice.neighbors = readNeighbors(p.neighbors);
  if (p.config !== undefined) voice.config = readConfig(p.config);
  const privacy = p.privacy !== undefined ? readPrivacy(p.privacy) : null;
  if (privacy) voice.privacy = privacy;
  applyListenerPermissions();
  applyAllAudio();
}

export function applyShareDenied(payload: unknown): void {
  const p = obj(payload);
  const privacy = p && p.privacy !== undefined ? readPrivacy(p.privacy) : null;
  if (privacy) voice.privacy = privacy;
  shareDenied.text = shareDeniedText(p?.retryInMs);
}

export async function initVoiceClient(): Promise<void> {
  if (initialised) return;
  initialised = true;
  try {
    applySettings(await getSettings());
  } catch {
    applySettings(null);
  }
  await onSettingsChanged(applySettings);
  await onVoicePtt((pressed) => {
    if (voice.active && voice.mode === "ptt" && !voice.muted) void setTransmitting(pressed === true).catch(() => {});
  });
  await onVoiceState(applyVoiceState);
  await onVoiceShareDenied(applyShareDenied);
  await refreshPttButtons();
  await refreshVoiceAvailability();
}

/** Asks the host which mouse buttons push-to-talk can read; none when it cannot say. */
export async function refreshPttButtons(): Promise<void> {
  try {
    const names = await voicePttButtons();
    voice.pttButtons = Array.isArray(names) ? names.filter((n): n is string => typeof n === "string") : [];
  } catch {
    voice.pttButtons = [];
  }
}

export async function refreshVoiceAvailability(): Promise<void> {
  if (voice.active || voice.connecting) return;
  try {
    const answer = obj(await friendsApi("GET", "/auth/voice"));
    const config = readConfig(answer?.config);
    voice.available = config?.enabled === true && answer?.eligible === true;
    voice.config = config;
    const reason = answer?.reason;
    voice.status = voice.available
      ? t("voice.available")
      : typeof reason === "string" && reason !== ""
        ? voiceReasonText(reason)
        : t("voice.unavailable");
  } catch (e) {
    voice.available = false;
    voice.status = reasonOf(e);
  }
}

function firstLocalAudio(): VoicePublication | null {
  if (!room) return null;
  for (const pub of room.localParticipant.audioTrackPublications.values()) return pub;
  return null;
}

const MIC_OPTIONS = { echoCancellation: true, noiseSuppression: true, autoGainControl: true } as const;

/** Publishes the microphone muted, so that it carries nothing until the mode opens it. */
async function publishMutedMicrophone(r: VoiceRoom): Promise<void> {
  const tracks = await r.localParticipant.createTracks({ audio: { ...MIC_OPTIONS } });
  try {
    for (const track of tracks) {
      await track.mute();
      await r.localParticipant.publishTrack(track);
    }
  } catch (e) {
    // A track that is not published would keep the microphone open.
    for (const track of tracks) track.stop();
    throw e;
  }
}

function applyListenerPermissions(): void {
  if (!room) return;
  room.localParticipant.setTrackSubscriptionPermissions(
    false,
    allowedListeners.map((identity) => ({ participantIdentity: identity, allowAll: true })),
  );
}

function applyParticipantAudio(p: VoiceParticipant): void {
  const neighbor = voice.neighbors.find((n) => n.identity === p.identity);
  const heard = neighbor !== undefined && !voice.deafened;
  for (const pub of p.audioTrackPublications.values()) {
    pub.setSubscribed?.(heard);
    if (heard && pub.track && typeof pub.track.setVolume === "function") pub.track.setVolume(neighbor.gain);
  }
}

function applyAllAudio(): void {
  if (!room) return;
  for (const p of room.remoteParticipants.values()) applyParticipantAudio(p);
}

function registerHandlers(r: VoiceRoom): void {
  r.on(ROOM_EVENTS.TrackSubscribed, (track: VoiceTrack, _pub: VoicePublication, p: VoiceParticipant) => {
    if (track?.kind !== "audio" || typeof track.attach !== "function") return;
    const el = track.attach();
    el.setAttribute("data-voice-identity", p.identity);
    container().appendChild(el);
    applyParticipantAudio(p);
  });
  r.on(ROOM_EVENTS.TrackUnsubscribed, (track: VoiceTrack) => {
    for (const el of track?.detach?.() ?? []) el.remove();
  });
  r.on(ROOM_EVENTS.TrackPublished, (_pub: VoicePublication, p: VoiceParticipant) => applyParticipantAudio(p));
  r.on(ROOM_EVENTS.ParticipantConnected, (p: VoiceParticipant) => applyParticipantAudio(p));
  r.on(ROOM_EVENTS.Disconnected, () => {
    // A room already replaced or left says nothing.
    if (room === r) void leaveVoice(t("voice.disconnected_rejoin"));
  });
}

export async function joinVoice(): Promise<void> {
  if (room || voice.connecting) return;
  voice.connecting = true;
  voice.status = t("voice.connecting");
  try {
    const answer = obj(await friendsApi("POST", "/auth/voice/token"));
    const url = answer?.url;
    const token = answer?.token;
    if (typeof url !== "string" || url === "" || typeof token !== "string" || token === "")
      throw new Error(t("voice.no_authorisation"));
    const r = await roomFactory();
    registerHandlers(r);
    room = r; // so that a failed connection is still disconnected by the leave below
    await r.connect(url, token, { autoSubscribe: false });
    // Nobody may subscribe until the room server's listeners are applied below.
    r.localParticipant.setTrackSubscriptionPermissions(false, []);
    await voiceSetPresence(true, voice.range);
    await publishMutedMicrophone(r);
    await voiceTrackReady();
    voice.active = true;
    voice.connecting = false;
    voice.status = t("voice.connected");
    applyListenerPermissions();
    await applyMicMode();
    applyAllAudio();
  } catch (e) {
    await leaveVoice(t("voice.connect_failed", { reason: reasonOf(e) }));
  }
}

export async function leaveVoice(text: string = t("voice.disconnected")): Promise<void> {
  stopVoiceActivity();
  const old = room;
  room = null;
  allowedListeners = [];
  try {
    await voiceSetPresence(false, null);
  } catch {
    // Leaving never fails.
  }
  if (old) {
    try {
      await old.disconnect();
    } catch {
      // Nor does a disconnect that went wrong.
    }
  }
  audioContainer?.replaceChildren();
  voice.active = false;
  voice.connecting = false;
  voice.transmitting = false;
  voice.neighbors = [];
  voice.status = text;
  await refreshVoiceAvailability();
  voice.status = text;
}

export async function setTransmitting(on: boolean): Promise<void> {
  if (!room || voice.muted) on = false;
  const pub = firstLocalAudio();
  if (!pub) return;
  if (on) await pub.unmute?.();
  else await pub.mute?.();
  voice.transmitting = on;
}

async function applyMicMode(): Promise<void> {
  if (!room) return;
  stopVoiceActivity();
  if (voice.mode === "open") {
    await setTransmitting(true);
    return;
  }
  await setTransmitting(false);
  if (voice.mode === "vad") startVoiceActivity();
}

function startVoiceActivity(): void {
  stopVoiceActivity();
  const media = firstLocalAudio()?.track?.mediaStreamTrack;
  if (!media) throw new Error(t("voice.no_mic_track"));
  const clone = media.clone();
  clone.enabled = true;
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  analyser.fftSize = 512;
  context.createMediaStreamSource(new MediaStream([clone])).connect(analyser);
  const buffer = new Uint8Array(512);
  const state: VadState = { speaking: false, quiet: 0 };
  const timer = setInterval(() => {
    analyser.getByteTimeDomainData(buffer);
    const change = vadTick(state, frameRms(buffer));
    if (change !== null) void setTransmitting(change).catch(() => {});
  }, VAD_TICK_MS);
  vad = { timer, tracks: [clone], context, state };
}

function stopVoiceActivity(): void {
  if (!vad) return;
  clearInterval(vad.timer);
  for (const track of vad.tracks) track.stop();
  void vad.context?.close().catch(() => {});
  vad.state.speaking = false;
  vad = null;
}

export async function setVoiceMode(mode: VoiceMode): Promise<void> {
  try {
    localStorage.setItem(MODE_STORAGE_KEY, mode);
  } catch {
    // The mode then lasts for this page only.
  }
  voice.mode = mode;
  await applyMicMode();
}

export async function setVoiceRange(range: RangeId): Promise<void> {
  voice.range = range;
  await patchSettings({ voice: { range } });
  await voiceSetRange(range);
}

export async function setPttKey(spec: string): Promise<void> {
  voice.pttKey = spec;
  await patchSettings({ voice: { ptt_key: spec } });
}

export async function setVoiceShare(field: ShareField, enabled: boolean): Promise<void> {
  shareDenied.text = null;
  await voiceSetShare(field, enabled);
}

export async function toggleMute(): Promise<void> {
  voice.muted = !voice.muted;
  if (voice.muted) await setTransmitting(false);
  else await applyMicMode();
}

export function toggleDeafen(): void {
  voice.deafened = !voice.deafened;
  applyAllAudio();
}
