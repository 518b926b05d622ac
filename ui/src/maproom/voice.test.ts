import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import {
  applyShareDenied,
  applyVoiceState,
  frameRms,
  initVoiceClient,
  joinVoice,
  leaveVoice,
  MODE_STORAGE_KEY,
  rangeLabel,
  refreshVoiceAvailability,
  resetVoiceClient,
  ROOM_EVENTS,
  setTransmitting,
  setVoiceRoomFactory,
  shareDenied,
  shareDeniedText,
  toggleDeafen,
  toggleMute,
  vadTick,
  voice,
  voiceReasonText,
  type ListenerPermission,
  type VadState,
  type VoicePublication,
  type VoiceLocalTrack,
  type VoiceRoom,
} from "./voice.svelte";

const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

// A voice room of the LiveKit shape: it records what the client asked of it.
class FakeRemotePublication implements VoicePublication {
  subscribed: boolean | null = null;
  volume: number | null = null;
  track = { kind: "audio", setVolume: (v: number) => (this.volume = v) };
  setSubscribed(on: boolean) {
    this.subscribed = on;
  }
}
class FakeRoom implements VoiceRoom {
  connected: { url: string; token: string; options: { autoSubscribe: boolean } } | null = null;
  disconnected = 0;
  handlers = new Map<string, ((...a: any[]) => void)[]>();
  permissions: { all: boolean; list: ListenerPermission[] }[] = [];
  // The microphone track as made: open until muted, as a LiveKit track is.
  mic = { muted: false, stopped: false };
  micOptions: object | undefined;
  localPublications = new Map<string, VoicePublication>();
  remoteParticipants = new Map<string, { identity: string; audioTrackPublications: Map<string, VoicePublication> }>();
  localParticipant = {
    audioTrackPublications: this.localPublications,
    createTracks: async (options: { audio: object }): Promise<VoiceLocalTrack[]> => {
      this.micOptions = options.audio;
      return [
        {
          mute: async () => void (this.mic.muted = true),
          stop: () => void (this.mic.stopped = true),
        },
      ];
    },
    publishTrack: async () => {
      this.log.push(this.mic.muted ? "publish muted" : "publish open");
      this.localPublications.set("mic", {
        track: { kind: "audio", mediaStreamTrack: fakeMediaTrack() },
        mute: async () => void (this.mic.muted = true),
        unmute: async () => {
          this.log.push("unmute");
          this.mic.muted = false;
        },
      });
    },
    setTrackSubscriptionPermissions: (all: boolean, list: ListenerPermission[]) => {
      this.permissions.push({ all, list });
      this.log.push(`listeners ${all ? "all" : list.map((p) => p.participantIdentity).join(",") || "none"}`);
    },
  };
  // What was asked of the room, in order, together with the host commands of `callLog`.
  log: string[] = callLog;
  async connect(url: string, token: string, options: { autoSubscribe: boolean }) {
    this.connected = { url, token, options };
    this.log.push("connect");
  }
  async disconnect() {
    this.disconnected += 1;
  }
  on(event: string, handler: (...a: any[]) => void) {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    return this;
  }
  fire(event: string, ...args: unknown[]) {
    for (const h of this.handlers.get(event) ?? []) h(...args);
  }
  addRemote(identity: string) {
    const pub = new FakeRemotePublication();
    this.remoteParticipants.set(identity, { identity, audioTrackPublications: new Map([["a", pub]]) });
    return pub;
  }
  lastPermissions() {
    return this.permissions[this.permissions.length - 1];
  }
}

// A microphone track whose clone voice detection can listen to.
const fakeMediaTrack = () => ({ clone: () => ({ enabled: false, stop: () => {} }) }) as unknown as MediaStreamTrack;
let callLog: string[] = [];

let bridge: FakeBridge;
let rooms: FakeRoom[];
let sequence = 100;
const nextSeq = () => (sequence += 1);

function hostWith(over: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  bridge = installFakeBridge({
    get_settings: () => ({ voice: { ptt_key: "F8", range: "normal" } }),
    patch_settings: (a) => a.patch,
    friends_api: (a) => {
      if (a.path === "/auth/voice") return { config: { enabled: true, maxNeighbors: 8, ranges: [{ id: "near", radius: 2500 }] }, eligible: true };
      if (a.path === "/auth/voice/token") return { url: "wss://voice.example", token: "voice-token" };
      throw "REQUEST_FAILED";
    },
    voice_set_presence: (a) => {
      callLog.push(`voice_set_presence ${a.active}`);
      return null;
    },
    voice_set_range: () => null,
    voice_set_share: () => null,
    voice_track_ready: () => {
      callLog.push("voice_track_ready");
      return null;
    },
    ...over,
  });
}

/** Voice rooms made with one of their operations changed. */
function roomsAltered(alter: (r: FakeRoom) => void): void {
  setVoiceRoomFactory(() => {
    const r = new FakeRoom();
    alter(r);
    rooms.push(r);
    return r;
  });
}

async function joined(): Promise<FakeRoom> {
  await initVoiceClient();
  await joinVoice();
  const room = rooms[rooms.length - 1] as FakeRoom;
  expect(voice.active).toBe(true);
  return room;
}

beforeEach(() => {
  applySettingsLanguage({});
  localStorage.clear();
  resetVoiceClient();
  rooms = [];
  callLog = [];
  setVoiceRoomFactory(() => {
    const r = new FakeRoom();
    rooms.push(r);
    return r;
  });
  hostWith();
});

afterEach(() => {
  setVoiceRoomFactory(null);
});

describe("joining", () => {
  it("connects with automatic subscription off and announces presence, then the track", async () => {
    const room = await joined();
    expect(room.connected).toEqual({ url: "wss://voice.example", token: "voice-token", options: { autoSubscribe: false } });
    expect(room.micOptions).toEqual({ echoCancellation: true, noiseSuppression: true, autoGainControl: true });
    const order = bridge.calls.map((c) => c.cmd).filter((c) => c.startsWith("voice_") && c !== "voice_ptt_buttons");
    expect(order).toEqual(["voice_set_presence", "voice_track_ready"]);
    expect(bridge.calls.find((c) => c.cmd === "voice_set_presence")?.args).toEqual({ active: true, range: "normal" });
    expect(voice.status).toBe("Voz conectada. Solo oirás jugadores cercanos.");
    // Nobody may listen before the server names the listeners.
    expect(room.lastPermissions()).toEqual({ all: false, list: [] });
    // Push-to-talk mode starts muted.
    expect(room.mic.muted).toBe(true);
  });

  it.each([
    ["ptt", ["publish muted", "voice_track_ready", "listeners ana"]],
    ["vad", ["publish muted", "voice_track_ready", "listeners ana"]],
    ["open", ["publish muted", "voice_track_ready", "listeners ana", "unmute"]],
  ])("in %s mode nobody may listen and the microphone is muted until the rules and the mode apply", async (mode, rest) => {
    localStorage.setItem(MODE_STORAGE_KEY, mode);
    resetVoiceClient();
    vi.stubGlobal(
      "AudioContext",
      class {
        createAnalyser = () => ({ fftSize: 0, getByteTimeDomainData: () => {} });
        createMediaStreamSource = () => ({ connect: () => {} });
        close = async () => {};
      },
    );
    vi.stubGlobal("MediaStream", class {});
    // The room server named its listeners before the join.
    applyVoiceState({ sequence: nextSeq(), allowedListeners: ["ana"], neighbors: [] });
    const room = await joined();
    expect(room.log).toEqual(["connect", "listeners none", "voice_set_presence true", ...rest]);
    expect(room.mic.muted).toBe(mode !== "open");
    await leaveVoice();
    vi.unstubAllGlobals();
  });

  it("a microphone that cannot be published is stopped", async () => {
    roomsAltered((r) => {
      r.localParticipant.publishTrack = async () => {
        throw new Error("publish timed out");
      };
    });
    await initVoiceClient();
    await joinVoice();
    expect(voice.active).toBe(false);
    expect(rooms[0]?.mic.stopped).toBe(true);
  });

  it("an answer without url or token leaves with the reason and sets presence off", async () => {
    hostWith({ friends_api: (a) => (a.path === "/auth/voice/token" ? { url: "wss://x" } : { config: { enabled: true }, eligible: true }) });
    await initVoiceClient();
    await joinVoice();
    expect(voice.active).toBe(false);
    expect(voice.status).toBe("No se pudo conectar la voz: Voz no disponible (No se recibió autorización de voz.).");
    expect(rooms).toHaveLength(0);
    const presence = bridge.calls.filter((c) => c.cmd === "voice_set_presence").map((c) => c.args);
    expect(presence).toEqual([{ active: false, range: null }]);
  });

  it("a refused connection disconnects the room it made", async () => {
    roomsAltered((r) => {
      r.connect = async () => {
        throw new Error("could not establish signal connection");
      };
    });
    await initVoiceClient();
    await joinVoice();
    expect(voice.active).toBe(false);
    expect(rooms[0]?.disconnected).toBe(1);
    expect(voice.status).toBe("No se pudo conectar la voz: Voz no disponible (could not establish signal connection).");
  });

  it("a Disconnected of the current room leaves; one of a replaced room is ignored", async () => {
    const first = await joined();
    await leaveVoice();
    await joinVoice();
    const second = rooms[1] as FakeRoom;
    first.fire(ROOM_EVENTS.Disconnected);
    await flush();
    expect(voice.active).toBe(true);
    second.fire(ROOM_EVENTS.Disconnected);
    await flush();
    expect(voice.active).toBe(false);
    expect(voice.status).toBe("Voz desconectada. Vuelve a entrar para reconectar.");
  });
});

describe("the voice state", () => {
  it("opens the user's track only to the allowed listeners of the latest state", async () => {
    const room = await joined();
    applyVoiceState({ sequence: nextSeq(), allowedListeners: ["ana", "bo"], neighbors: [] });
    expect(room.lastPermissions()).toEqual({
      all: false,
      list: [
        { participantIdentity: "ana", allowAll: true },
        { participantIdentity: "bo", allowAll: true },
      ],
    });
    applyVoiceState({ sequence: nextSeq(), allowedListeners: ["bo"], neighbors: [] });
    expect(room.lastPermissions()).toEqual({ all: false, list: [{ participantIdentity: "bo", allowAll: true }] });
    applyVoiceState({ sequence: nextSeq(), allowedListeners: "everyone", neighbors: [] });
    expect(room.lastPermissions()).toEqual({ all: false, list: [] });
  });

  it("ignores a state whose sequence is not greater, also across a rejoin", async () => {
    await joined();
    const s = nextSeq();
    applyVoiceState({ sequence: s, neighbors: [{ identity: "ana", name: "Ana", gain: 1 }] });
    applyVoiceState({ sequence: s, neighbors: [] });
    applyVoiceState({ sequence: s - 1, neighbors: [] });
    applyVoiceState({ neighbors: [] });
    applyVoiceState({ sequence: "999999", neighbors: [] });
    expect(voice.neighbors.map((n) => n.identity)).toEqual(["ana"]);
    await leaveVoice();
    await joinVoice();
    applyVoiceState({ sequence: s, neighbors: [{ identity: "bo", gain: 1 }] });
    expect(voice.neighbors).toEqual([]);
  });

  it("the first state with sequence 0 is ignored", () => {
    applyVoiceState({ sequence: 0, neighbors: [{ identity: "ana", gain: 1 }] });
    expect(voice.neighbors).toEqual([]);
  });

  it.each([
    [0.5, true, 0.5],
    ["loud", true, 0],
    [undefined, true, 0],
  ])("a neighbour with gain %j is subscribed at volume %j", async (gain, subscribed, volume) => {
    const room = await joined();
    const pub = room.addRemote("ana");
    applyVoiceState({ sequence: nextSeq(), neighbors: [{ identity: "ana", gain } as never] });
    expect(pub.subscribed).toBe(subscribed);
    expect(pub.volume).toBe(volume);
  });

  it("a participant missing from the neighbours is unsubscribed; deafened, nobody is", async () => {
    const room = await joined();
    const ana = room.addRemote("ana");
    const bo = room.addRemote("bo");
    applyVoiceState({ sequence: nextSeq(), neighbors: [{ identity: "ana", gain: 1 }] });
    expect([ana.subscribed, bo.subscribed]).toEqual([true, false]);
    toggleDeafen();
    expect([ana.subscribed, bo.subscribed]).toEqual([false, false]);
    toggleDeafen();
    expect(ana.subscribed).toBe(true);
  });

  it("keeps config and privacy when the state has none", async () => {
    await joined();
    const privacy = { cooldownMs: 60000, shareName: { enabled: true, lockedForMs: 5000 }, shareSpecies: { enabled: false, lockedForMs: 0 } };
    applyVoiceState({ sequence: nextSeq(), neighbors: [], privacy });
    applyVoiceState({ sequence: nextSeq(), neighbors: [] });
    expect(voice.privacy).toEqual(privacy);
    expect(voice.config?.maxNeighbors).toBe(8);
  });
});

describe("push-to-talk", () => {
  it("the host's key transmits only while active, in ptt mode and not muted", async () => {
    const room = await joined();
    bridge.fire("voice://ptt", true);
    await flush();
    expect(room.mic.muted).toBe(false);
    expect(voice.transmitting).toBe(true);
    bridge.fire("voice://ptt", false);
    await flush();
    expect(voice.transmitting).toBe(false);
    await toggleMute();
    bridge.fire("voice://ptt", true);
    await flush();
    expect(room.mic.muted).toBe(true);
    expect(voice.transmitting).toBe(false);
    await setTransmitting(true); // the on-screen button while muted
    expect(voice.transmitting).toBe(false);
  });
});

describe("texts and rules", () => {
  it.each([
    [90000, "Aún no puedes desactivarlo. Vuelve a intentarlo en 2 minutos."],
    [60000, "Aún no puedes desactivarlo. Vuelve a intentarlo en 1 minuto."],
    [60001, "Aún no puedes desactivarlo. Vuelve a intentarlo en 2 minutos."],
    [undefined, "Aún no puedes desactivarlo. Vuelve a intentarlo en 0 minutos."],
  ])("a share refusal after %j ms", (retryInMs, text) => {
    expect(shareDeniedText(retryInMs)).toBe(text);
  });

  it("a share refusal replaces privacy and shows its text", () => {
    const privacy = { cooldownMs: 300000, shareName: { enabled: true, lockedForMs: 90000 }, shareSpecies: { enabled: false, lockedForMs: 0 } };
    applyShareDenied({ retryInMs: 90000, privacy });
    expect(shareDenied.text).toBe("Aún no puedes desactivarlo. Vuelve a intentarlo en 2 minutos.");
    expect(voice.privacy.shareName.lockedForMs).toBe(90000);
  });

  it("the voice-activity rule starts on the first loud tick and stops on the fourth quiet one", () => {
    const s: VadState = { speaking: false, quiet: 0 };
    const loud = 0.2;
    const quiet = 0.01;
    const changes = [loud, quiet, quiet, quiet, loud, quiet, quiet, quiet, quiet, quiet].map((r) => vadTick(s, r));
    expect(changes).toEqual([true, null, null, null, null, null, null, null, false, null]);
  });

  it("measures a frame's loudness around 128", () => {
    expect(frameRms(new Uint8Array(512).fill(128))).toBe(0);
    expect(frameRms(Uint8Array.from([0, 255]))).toBeCloseTo(Math.sqrt((1 + (127 / 128) ** 2) / 2));
    expect(frameRms(new Uint8Array(512).fill(133))).toBeGreaterThan(0.035);
  });

  it.each([
    ["POSITION_STALE", "Esperando una posición reciente del servidor."],
    ["LOGIN_REQUIRED", "Inicia sesión con Discord."],
    ["UNAUTHORIZED", "Inicia sesión con Discord."],
    ["SOMETHING_NEW", "Voz no disponible (SOMETHING_NEW)."],
    ["toString", "Voz no disponible (toString)."],
  ])("reason %s reads %s", (code, text) => {
    expect(voiceReasonText(code)).toBe(text);
  });

  it("range labels name the radius in whole metres when the config has it", () => {
    const config = { ranges: [{ id: "near", radius: 2549 }, { id: "far", radius: "x" as never }] };
    expect(rangeLabel("near", config)).toBe("Cerca · 25 m");
    expect(rangeLabel("normal", config)).toBe("Normal");
    expect(rangeLabel("far", config)).toBe("Lejos");
  });
});

describe("availability and settings", () => {
  it("an ineligible answer shows its reason and leaves voice unavailable", async () => {
    hostWith({ friends_api: () => ({ config: { enabled: true }, eligible: false, reason: "POSITION_STALE" }) });
    await refreshVoiceAvailability();
    expect(voice.available).toBe(false);
    expect(voice.status).toBe("Esperando una posición reciente del servidor.");
  });

  it("a failure gives the reason text of its error", async () => {
    hostWith({
      friends_api: () => {
        throw "Error: LOGIN_REQUIRED";
      },
    });
    await refreshVoiceAvailability();
    expect(voice.status).toBe("Inicia sesión con Discord.");
  });

  it("does nothing while active", async () => {
    await joined();
    const before = bridge.calls.length;
    await refreshVoiceAvailability();
    expect(bridge.calls.length).toBe(before);
  });

  it.each([
    [{ voice: { range: "far", ptt_key: "Ctrl+F9" } }, "far", "Ctrl+F9"],
    [{ voice: { range: "FAR", ptt_key: "" } }, "normal", "F8"],
    [{}, "normal", "F8"],
  ])("settings %j give range %s and key %s", async (settings, range, key) => {
    hostWith({ get_settings: () => settings });
    await initVoiceClient();
    expect([voice.range, voice.pttKey]).toEqual([range, key]);
  });

  it.each([
    ["open", "open"],
    ["vad", "vad"],
    ["OPEN", "ptt"],
    [null, "ptt"],
  ])("a stored mode of %j starts as %s", (stored, mode) => {
    if (stored !== null) localStorage.setItem(MODE_STORAGE_KEY, stored);
    resetVoiceClient();
    expect(voice.mode).toBe(mode);
  });

  it("open mode transmits as soon as joined", async () => {
    localStorage.setItem(MODE_STORAGE_KEY, "open");
    resetVoiceClient();
    const room = await joined();
    expect(room.mic.muted).toBe(false);
    expect(voice.transmitting).toBe(true);
  });
});

describe("attached audio", () => {
  it("puts subscribed audio in the hidden container and takes it out again", async () => {
    const room = await joined();
    const pub = room.addRemote("ana");
    applyVoiceState({ sequence: nextSeq(), neighbors: [{ identity: "ana", gain: 0.25 }] });
    const el = document.createElement("audio");
    const track = { kind: "audio", attach: () => el, detach: () => [el], setVolume: vi.fn() };
    room.fire(ROOM_EVENTS.TrackSubscribed, track, pub, room.remoteParticipants.get("ana"));
    expect(el.getAttribute("data-voice-identity")).toBe("ana");
    expect(el.isConnected).toBe(true);
    room.fire(ROOM_EVENTS.TrackUnsubscribed, track, pub, room.remoteParticipants.get("ana"));
    expect(el.isConnected).toBe(false);
  });
});
