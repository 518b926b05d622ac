import { beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import MapRoomPanel from "./MapRoomPanel.svelte";
import { installFakeBridge, type FakeBridge, type Handler } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import { resetVoiceClient, voice } from "./voice.svelte";
import type { JsonObject } from "../lib/host/bridge";
import { roomState as pageRoom } from "../lib/room_state.svelte";

const flush = async () => {
  for (let i = 0; i < 6; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const inRoomState = (over: JsonObject = {}): JsonObject => ({
  connected: true,
  room: "AB12CD",
  playerId: "me",
  players: [
    { id: "me", name: "Rexa", color: "#c8e476", px: 10, py: 20, dinosaur: null },
    { id: "p2", name: "Bo", color: null, px: null, py: null, dinosaur: null },
    { id: "p3", name: "Cy", color: "#e07a5f", px: 1, py: 2, dinosaur: "Troodon" },
  ],
  marks: [
    { id: "m1", px: 100, py: 200, label: "base", playerId: "me", profileId: null },
    { id: "m2", px: 1, py: 1, label: "old", playerId: "me", profileId: "p-old" },
    { id: "m3", px: 5, py: 5, label: "theirs", playerId: "p2" },
  ],
  notes: [{ id: "n1", px: 300, py: 400, text: "agua", playerId: "me" }],
  lines: [{ id: "l1", color: "#d5a858", points: [{ px: 1, py: 2 }, { px: 3, py: 4 }], playerId: "me" }],
  ownerDiscordId: "u-abc",
  allowSavedOverlays: true,
  error: null,
  status: null,
  ...over,
});
const outState: JsonObject = { connected: true, room: null, playerId: null, players: [], marks: [], notes: [], lines: [], status: null, error: null };

let bridge: FakeBridge;
let roomState: JsonObject;

function host(over: Record<string, Handler> = {}) {
  bridge = installFakeBridge({
    maproom_state: () => roomState,
    get_settings: () => ({ voice: { ptt_key: "F8", range: "normal" } }),
    patch_settings: (a) => a.patch,
    kestrova_auth_state: () => ({ loggedIn: true, guildMember: true, onKestrovaServer: false, user: { id: "u-abc" } }),
    friends_api: (a) => {
      if (a.path === "/auth/voice") return { config: { enabled: true, maxNeighbors: 8 }, eligible: true };
      if (a.path === "/auth/profiles" && a.method === "GET") return { profiles: [] };
      throw "REQUEST_FAILED";
    },
    maproom_join: (a) => {
      if (String(a.room).trim().length !== 6) throw "invalid-room";
      return roomState;
    },
    maproom_leave: () => null,
    maproom_set_profile_loaded: () => null,
    // The host's pair: world x (the room's lat) from the vertical position, then world y
    // (its long) from the horizontal one.
    maproom_px_to_world: (a) => [Number(a.py) * 100, Number(a.px) * 10],
    voice_set_share: () => null,
    voice_ptt_buttons: () => ["Mouse1", "Mouse2", "Mouse3"],
    "plugin:dialog|message": () => "No",
    ...over,
  });
}

function mount(tool = "none") {
  const onsettool = vi.fn();
  const view = render(MapRoomPanel, { tool, onsettool } as never);
  return { onsettool, view };
}

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  applySettingsLanguage({});
  localStorage.clear();
  sessionStorage.clear();
  resetVoiceClient();
  roomState = outState;
  host();
});

describe("room tab", () => {
  it("a five-letter code and Enter shows the code rule", async () => {
    mount();
    await flush();
    const field = screen.getByPlaceholderText("CÓDIGO") as HTMLInputElement;
    await fireEvent.input(field, { target: { value: "abcde" } });
    await fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    expect(screen.getByTestId("room-error").textContent).toBe("El código debe tener 6 caracteres.");
    expect(calls("maproom_join")).toEqual([{ room: "abcde" }]);
  });

  it("lists players with the own line marked and a missing position named", async () => {
    roomState = inRoomState();
    mount();
    await flush();
    expect(pageRoom.current).toEqual(roomState);
    const lines = [...document.querySelectorAll(".players li")].map((li) => li.textContent?.replace(/\s+/g, " ").trim());
    expect(lines).toEqual(["Rexa (tú)", "Bo sin posición", "Cy Troodon"]);
    expect(screen.getByText("3 jugadores · 3 marcas · 1 notas · 1 líneas")).toBeTruthy();
    expect(document.body.textContent).toContain("Sala AB12CD");
  });

  it("a tool button toggles its tool; leaving resets the tool first", async () => {
    roomState = inRoomState();
    const { onsettool, view } = mount();
    await flush();
    await fireEvent.click(screen.getByText("📍 Marca"));
    expect(onsettool).toHaveBeenLastCalledWith("mark");
    await view.rerender({ tool: "mark" });
    expect(screen.getByText("Haz clic en el mapa para colocarla. Esc para salir.")).toBeTruthy();
    await fireEvent.click(screen.getByText("📍 Marca"));
    expect(onsettool).toHaveBeenLastCalledWith("none");
    await fireEvent.click(screen.getByText("✏️ Línea"));
    expect(onsettool).toHaveBeenLastCalledWith("line");
    await view.rerender({ tool: "line" });
    onsettool.mockClear();
    await fireEvent.click(screen.getByText("Salir de la sala"));
    await flush();
    expect(onsettool).toHaveBeenCalledWith("none");
    expect(calls("maproom_leave")).toHaveLength(1);
  });

  it("a change announced while the first state is read is shown, not the older read", async () => {
    const older = outState;
    const newer = inRoomState();
    host({
      maproom_state: () => {
        // The room changes right after the host answered the read.
        roomState = newer;
        bridge.fire("maproom://state", newer);
        return older;
      },
    });
    mount();
    await flush();
    expect(pageRoom.current).toEqual(newer);
    expect(document.body.textContent).toContain("Sala AB12CD");
  });

  it("a room state without a room empties the loaded profiles", async () => {
    roomState = inRoomState();
    host({
      friends_api: (a) =>
        a.path === "/auth/profiles" ? { profiles: [{ id: "p1", name: "Base", marks: 1, lines: 0, notes: 0 }] } : { config: {}, eligible: false },
    });
    mount();
    await flush();
    await fireEvent.click(screen.getByText("Perfiles"));
    await flush();
    const box = document.querySelector(".profiles input[type=checkbox]") as HTMLInputElement;
    await fireEvent.click(box);
    await flush();
    expect(box.checked).toBe(true);
    bridge.fire("maproom://state", outState);
    await flush();
    expect((document.querySelector(".profiles input[type=checkbox]") as HTMLInputElement).checked).toBe(false);
  });
});

describe("voice tab", () => {
  async function openVoice() {
    const m = mount();
    await flush();
    await fireEvent.click(screen.getByText("Voz"));
    await flush();
    return m;
  }
  const keycap = () => screen.getByTestId("keycap");
  const storedKeys = () => calls("patch_settings").map((a) => (a.patch as { voice: { ptt_key?: string } }).voice.ptt_key);

  it("captures Ctrl+Mouse1, Shift+Numpad8, and keeps the old key on Escape", async () => {
    await openVoice();
    await fireEvent.click(keycap());
    expect(keycap().textContent?.trim()).toBe("Pulsa una tecla…");
    await fireEvent.keyDown(keycap(), { key: "Control", code: "ControlLeft", ctrlKey: true });
    expect(keycap().textContent?.trim()).toBe("Pulsa una tecla…");
    await fireEvent.keyDown(keycap(), { key: "Escape", code: "Escape" });
    expect(keycap().textContent?.trim()).toBe("F8");
    expect(storedKeys()).toEqual([]);

    await fireEvent.click(keycap());
    await fireEvent.mouseDown(keycap(), { button: 0, ctrlKey: true });
    await fireEvent.click(keycap()); // the click of that same press
    await flush();
    expect(storedKeys()).toEqual(["Ctrl+Mouse1"]);
    expect(keycap().textContent?.trim()).toBe("Ctrl+Mouse1");

    await fireEvent.click(keycap());
    await fireEvent.keyDown(keycap(), { key: "8", code: "Numpad8", shiftKey: true });
    await flush();
    expect(storedKeys()).toEqual(["Ctrl+Mouse1", "Shift+VK68"]);
    expect(screen.getByText("Restablecer F8")).toBeTruthy();
  });

  it("captures a side button only when the host can read it", async () => {
    await openVoice();
    await fireEvent.click(keycap());
    await fireEvent.mouseDown(keycap(), { button: 3 });
    await flush();
    expect(keycap().textContent?.trim()).toBe("Pulsa una tecla…"); // still capturing
    expect(storedKeys()).toEqual([]);
    await fireEvent.keyDown(keycap(), { key: "Escape", code: "Escape" });

    bridge.handlers.set("voice_ptt_buttons", () => ["Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"]);
    await fireEvent.click(keycap());
    await flush();
    await fireEvent.mouseDown(keycap(), { button: 3 });
    await flush();
    expect(storedKeys()).toEqual(["Mouse4"]);
  });

  it("neighbours: a nameless third is Player03, the dot follows the gain", async () => {
    await openVoice();
    voice.active = true;
    voice.neighbors = [
      { identity: "a", name: "Ana", species: "Troodon", distance: 10, gain: 1 },
      { identity: "b", name: "Bo", species: "", distance: 20, gain: 0.5 },
      { identity: "c", name: "", species: "", distance: 30, gain: 0 },
    ];
    await flush();
    const names = [...document.querySelectorAll(".neighbours .name")].map((e) => e.textContent);
    expect(names).toEqual(["Ana", "Bo", "Player03"]);
    const opacity = screen.getAllByTestId("neighbour-dot").map((e) => Number((e as HTMLElement).style.opacity));
    expect(opacity).toEqual([1, 0.675, 0.35]);
    expect(screen.getByTestId("neighbour-count").textContent).toBe("3");
    expect(screen.getByText("Jugadores cercanos · 3/8")).toBeTruthy();
  });

  it("ticking a share asks first; no sends nothing and the box stays as the server says", async () => {
    await openVoice();
    const box = screen.getByLabelText("Compartir mi nombre Steam") as HTMLInputElement;
    await fireEvent.click(box);
    await flush();
    expect(box.checked).toBe(false);
    expect(calls("voice_set_share")).toEqual([]);
    const asked = calls("plugin:dialog|message");
    expect(asked).toHaveLength(1);
    expect(asked[0]).toEqual({
      title: "Compartir en voz de proximidad",
      kind: "warning",
      buttons: "YesNo",
      message:
        "¿Mostrar tu nombre de Steam a los jugadores cercanos que también lo compartan?\n\n" +
        "· Solo verás los nombres de quienes también tengan esta opción activa.\n" +
        "· Una vez activada, no podrás desactivarla durante 5 minutos.",
    });

    bridge.handlers.set("plugin:dialog|message", () => "Yes");
    await fireEvent.click(box);
    await flush();
    expect(calls("voice_set_share")).toEqual([{ field: "shareName", enabled: true }]);
    expect(box.checked).toBe(false); // until the server's voice state says otherwise
  });

  it("a locked share is disabled and shows its minutes", async () => {
    voice.privacy = { cooldownMs: 300000, shareName: { enabled: true, lockedForMs: 61000 }, shareSpecies: { enabled: false, lockedForMs: 0 } };
    await openVoice();
    const box = screen.getByLabelText(/Compartir mi nombre Steam/) as HTMLInputElement;
    expect(box.disabled).toBe(true);
    expect(box.checked).toBe(true);
    expect(screen.getByText("2 min")).toBeTruthy();
    expect(screen.getByTestId("reciprocal").textContent?.replace(/\s+/g, " ").trim()).toBe(
      "Compartir es recíproco: solo ves el dato de quien también lo comparte. Al activarlo no podrás desactivarlo durante 5 minutos.",
    );
  });
});

describe("profiles tab", () => {
  it("saves the own items under the trimmed name, leaving out loaded ones and local line copies", async () => {
    const roomLine = { id: "l1", color: "#d5a858", points: [{ px: 1, py: 2 }, { px: 3, py: 4 }], playerId: "me" };
    // The copy shown at once when the line was drawn, beside the room's own copy of it.
    const localCopy = { ...roomLine, id: "local-1b4e28ba-2fa1-11d2-883f-0016d3cca427", profileId: null };
    roomState = inRoomState({ lines: [localCopy, roomLine] });
    let posted: JsonObject | null = null;
    host({
      friends_api: (a) => {
        if (a.path === "/auth/profiles" && a.method === "POST") {
          posted = a.body as JsonObject;
          return { profiles: [{ id: "p9", name: "Base", marks: 1, lines: 1, notes: 1 }] };
        }
        if (a.path === "/auth/profiles") return { profiles: [] };
        return { config: {}, eligible: false };
      },
    });
    mount();
    await flush();
    await fireEvent.click(screen.getByText("Perfiles"));
    await flush();
    expect(screen.getByText("No tienes perfiles guardados.")).toBeTruthy();
    await fireEvent.input(screen.getByPlaceholderText("Nombre del perfil"), { target: { value: "  Base  " } });
    await fireEvent.click(screen.getByText("Guardar"));
    await flush();
    expect(posted).toEqual({
      name: "Base",
      marks: [{ lat: 20000, long: 1000, label: "base" }],
      notes: [{ lat: 40000, long: 3000, text: "agua" }],
      lines: [{ color: "#d5a858", points: [{ lat: 200, long: 10 }, { lat: 400, long: 30 }] }],
    });
    expect(screen.getByTestId("profile-message").textContent).toBe("Perfil “Base” guardado.");
    expect(screen.getByText("1 marcas · 1 líneas · 1 notas")).toBeTruthy();
    expect((screen.getByPlaceholderText("Nombre del perfil") as HTMLInputElement).value).toBe("");
  });

  it("deleting a loaded profile unloads it first; an answer without profiles still drops it", async () => {
    roomState = inRoomState();
    const order: string[] = [];
    host({
      friends_api: (a) => {
        if (a.method === "DELETE") {
          order.push(`delete ${a.path}`);
          return {};
        }
        if (a.path === "/auth/profiles") return { profiles: [{ id: "p1", name: "Base", marks: 2, lines: 0, notes: 0 }, { id: "p2", name: "Otra" }] };
        return { config: {}, eligible: false };
      },
      maproom_set_profile_loaded: (a) => {
        order.push(`loaded ${a.profileId} ${a.loaded}`);
        return null;
      },
    });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    mount();
    await flush();
    await fireEvent.click(screen.getByText("Perfiles"));
    await flush();
    await fireEvent.click(document.querySelector(".profiles input[type=checkbox]") as HTMLInputElement);
    await flush();
    await fireEvent.click(screen.getAllByLabelText("Eliminar")[0] as HTMLElement);
    await flush();
    expect(window.confirm).toHaveBeenCalledWith("¿Eliminar el perfil “Base”?");
    expect(order).toEqual(["loaded p1 true", "loaded p1 false", "delete /auth/profiles/p1"]);
    expect([...document.querySelectorAll(".profiles .name")].map((e) => e.textContent)).toEqual(["Otra"]);
  });

  it("the owner sees the profile switch, others the blocked hint", async () => {
    roomState = inRoomState({ ownerDiscordId: "someone-else", allowSavedOverlays: false });
    mount();
    await flush();
    await fireEvent.click(screen.getByText("Perfiles"));
    await flush();
    expect(screen.queryByText("Permitir que otros carguen perfiles")).toBeNull();
    expect(screen.getByText("El creador de la sala bloqueó los perfiles.")).toBeTruthy();
  });
});

describe("outside data with repeated or missing ids", () => {
  it("lists every player, a repeated id and one without id too", async () => {
    roomState = inRoomState({
      players: [
        { id: "me", name: "Rexa", color: null, px: 1, py: 1, dinosaur: null },
        { id: "p2", name: "Bo", color: null, px: 1, py: 1, dinosaur: null },
        { id: "p2", name: "Bo again", color: null, px: 1, py: 1, dinosaur: null },
        { name: "Nobody", color: null, px: 1, py: 1, dinosaur: null },
      ],
    });
    mount();
    await flush();
    const names = [...document.querySelectorAll(".players li")].map((li) => li.textContent?.replace(/\s+/g, " ").trim());
    expect(names).toEqual(["Rexa (tú)", "Bo", "Bo again", "Nobody"]);
  });

  it("lists every neighbour, a repeated identity and one without identity too", async () => {
    mount();
    await flush();
    await fireEvent.click(screen.getByText("Voz"));
    await flush();
    voice.active = true;
    voice.neighbors = [
      { identity: "a", name: "Ana", species: "", distance: 10, gain: 1 },
      { identity: "a", name: "Ana", species: "", distance: 10, gain: 1 },
      { name: "Cy", species: "", distance: 30, gain: 0 } as never,
    ];
    await flush();
    expect([...document.querySelectorAll(".neighbours .name")].map((e) => e.textContent)).toEqual(["Ana", "Ana", "Cy"]);
  });

  it("lists every profile of an answer that repeats an id", async () => {
    roomState = inRoomState();
    host({
      friends_api: (a) => {
        if (a.path === "/auth/profiles")
          return { profiles: [{ id: "p1", name: "Uno" }, { id: "p1", name: "Uno bis" }, { name: "Sin id" }, { id: 7, name: "Siete" }] };
        return { config: {}, eligible: false };
      },
    });
    mount();
    await flush();
    await fireEvent.click(screen.getByText("Perfiles"));
    await flush();
    const names = [...document.querySelectorAll(".profiles .name, li .name")].map((e) => e.textContent);
    expect(names.filter((n) => n === "Uno" || n === "Uno bis" || n === "Siete")).toEqual(["Uno", "Uno bis", "Siete"]);
  });
});

describe("languages", () => {
  it("shows the English texts when the language is English", async () => {
    applySettingsLanguage({ language: "en" });
    mount();
    await flush();
    expect(screen.getByText("Create new room")).toBeTruthy();
    expect(screen.getByText("Room, tools and voice")).toBeTruthy();
  });
});
