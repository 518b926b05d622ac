import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import DinoStorageTab from "./DinoStorageTab.svelte";
import {
  graveState,
  growthPercent,
  hasRecallPoint,
  recipientsPath,
  remainingText,
  runTransfer,
  slotCards,
  speciesMatch,
  transferMessage,
  TRANSFER_POLLS,
} from "./vault_model";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";

describe("vault cards", () => {
  it("show one card per slot number up to 32, each with its own record", () => {
    expect(slotCards({ capacity: 40 }).length).toBe(32);
    expect(slotCards({ capacity: 0 }).length).toBe(0);
    expect(slotCards({ capacity: "5" }).length).toBe(0);
    const cards = slotCards({ capacity: 4, slots: [{ slot: "3", species: "Rex" }, { slot: "9" }, { slot: "x" }, { slot: "03" }] });
    expect(cards.map((c) => c.slot?.species ?? null)).toEqual([null, null, "Rex", null]);
  });

  it.each([
    [1.2, 100],
    [0.824, 82],
    [-1, 0],
    [null, null],
    [Number.NaN, null],
  ])("growth %s shows %s", (v, want) => expect(growthPercent(v)).toBe(want));

  it("match species by their letters and digits only, whole", () => {
    const storage = { inGame: true, liveSpecies: "Carnotaurus" };
    expect(speciesMatch(storage, { slot: "1", species: "carno-taurus" })).toBe(true);
    expect(speciesMatch({ ...storage, liveSpecies: "BP_Carnotaurus_C" }, { slot: "1", species: "Carnotaurus" })).toBe(false);
    expect(speciesMatch({ ...storage, inGame: false }, { slot: "1", species: "Carnotaurus" })).toBe(false);
    expect(speciesMatch(storage, { slot: "1", classPath: "Carnotaurus" })).toBe(true);
    expect(speciesMatch({ inGame: true, liveSpecies: "" }, { slot: "1", species: "" })).toBe(false);
  });

  it("need a recall point that is not 0, 0", () => {
    expect(hasRecallPoint({ slot: "1", dinosaur: { location: { x: 0, y: 0 } } })).toBe(false);
    expect(hasRecallPoint({ slot: "1", dinosaur: { location: { x: 0, y: 5 } } })).toBe(true);
    expect(hasRecallPoint({ slot: "1", dinosaur: { location: { x: "1", y: 5 } } })).toBe(false);
    expect(hasRecallPoint({ slot: "1" })).toBe(false);
  });
});

describe("graves", () => {
  it.each([
    [61, "dinostorage.remaining_minutes", { minutes: 2 }],
    [3600, "dinostorage.remaining_hours", { hours: 1 }],
    [3660, "dinostorage.remaining_hours_minutes", { hours: 1, minutes: 1 }],
    [1, "dinostorage.remaining_minutes", { minutes: 1 }],
  ])("a wait of %d s reads %s", (s, key, params) => expect(remainingText(s)).toEqual({ key, params }));

  it("count revivals and waits from the server's clock", () => {
    expect(graveState({ graveId: "g", revivals: 5, availableAt: 100 }, 3, 100)).toEqual({ used: 3, exhausted: true, wait: 0 });
    expect(graveState({ graveId: "g", revivals: null, availableAt: 160 }, 3, 100)).toEqual({ used: 0, exhausted: false, wait: 60 });
  });
});

describe("the charge transfer", () => {
  let bridge: FakeBridge;
  let polls: unknown[];
  const settle = async () => {
    for (let i = 0; i < 6; i++) {
      await vi.advanceTimersByTimeAsync(0);
      await tick();
    }
  };
  const searchFor = async (text: string) => {
    const input = screen.getByPlaceholderText("Nombre de Discord") as HTMLInputElement;
    input.value = text;
    input.dispatchEvent(new Event("input"));
    screen.getByText("Buscar").click();
    await settle();
  };
  beforeEach(() => {
    polls = [];
    bridge = installFakeBridge({
      friends_api: (a) => {
        if (a.method === "POST") return { pending: true };
        return polls.length > 0 ? polls.shift() : { transfer: { status: "pending" } };
      },
    });
  });

  it("polls every 2 s while pending, at most 15 times, and then says it is still pending", async () => {
    const waits: number[] = [];
    const outcome = await runTransfer("d-1", "food", "req 1", async (ms) => void waits.push(ms));
    expect(waits).toEqual(Array(TRANSFER_POLLS).fill(2000));
    const gets = bridge.calls.filter((c) => c.args.method === "GET");
    expect(gets.length).toBe(15);
    expect(gets[0]!.args.path).toBe("/api/me/charge-transfers/req%201");
    expect(bridge.calls[0]!.args).toEqual({
      method: "POST",
      path: "/api/me/charge-transfers",
      body: { recipientDiscordId: "d-1", command: "food", requestId: "req 1" },
    });
    expect(transferMessage(outcome, "food", "Ankylo")).toEqual({ error: false, key: "dinostorage.transfer_pending", params: {} });
  });

  it("stops at the first settled answer and maps failures to their texts", async () => {
    polls = [{ transfer: { status: "pending" } }, { transfer: { status: "failed" } }];
    const outcome = await runTransfer("d-1", "protein", "r", async () => {});
    expect(bridge.calls.filter((c) => c.args.method === "GET").length).toBe(2);
    expect(outcome.error).toBe("TRANSFER_FAILED");
    expect(transferMessage(outcome, "protein", "A").key).toBe("dinostorage.transfer_error");
    const base = { pending: false, ok: false, status: null, recipientAvailable: 2 };
    expect(transferMessage({ ...base, error: "RECIPIENT_HAS_CHARGES" }, "food", "A")).toEqual({
      error: true,
      key: "dinostorage.transfer_recipient_balance",
      params: { command: "food", count: 2, recipient: "A" },
    });
    expect(transferMessage({ ...base, error: "RECIPIENT_HAS_CHARGES", recipientAvailable: 1.5 }, "food", "A").key).toBe(
      "dinostorage.transfer_recipient_balance_unknown",
    );
    expect(transferMessage({ ...base, error: "DAILY_LIMIT" }, "food", "A").key).toBe("dinostorage.transfer_limit");
    expect(transferMessage({ ...base, ok: true, error: null, status: "succeeded" }, "food", "A").key).toBe("dinostorage.transfer_done");
    expect(recipientsPath("  ana maría ", "food")).toBe("/api/me/charge-transfers/recipients?q=ana%20mar%C3%ADa&command=food");
  });

  it("in the tab, recipients and history events that repeat or lack their id are all listed", async () => {
    vi.useFakeTimers();
    try {
      applySettingsLanguage({});
      bridge.handlers.set("kestrova_refresh_storage", () => ({ capacity: 2, slots: [], inGame: false }));
      const event = (id: string | undefined, species: string) => ({ id, eventType: "death", species, occurredAt: 0 });
      bridge.handlers.set("kestrova_graveyard", (a) =>
        a.history
          ? { events: [event("e1", "Rex"), event("e1", "Rex bis"), event(undefined, "Ptera"), event(undefined, "Trike")] }
          : { graves: [], serverTime: 0, maxRevivals: 3 },
      );
      bridge.handlers.set("friends_api", () => ({
        recipients: [
          { discordId: "d-1", displayName: "Ankylo", available: 0 },
          { discordId: "d-1", displayName: "Ankylo bis", available: 0 },
          { displayName: "Sin id", available: 0 },
        ],
      }));
      render(DinoStorageTab);
      await settle();
      await searchFor("an");
      const options = Array.from(screen.getByRole("listbox").querySelectorAll("button")).map((o) => o.textContent!);
      expect(options.map((o) => ["Ankylo bis", "Ankylo", "Sin id"].find((n) => o.includes(n)))).toEqual(["Ankylo", "Ankylo bis", "Sin id"]);
      screen.getByText("Ver historial").click();
      await settle();
      const events = Array.from(document.querySelectorAll(".history li strong")).map((e) => e.textContent!.split(" · ")[1]);
      expect(events).toEqual(["Rex", "Rex bis", "Ptera", "Trike"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("in the tab, the gift form waits for the server and reports the outcome", async () => {
    vi.useFakeTimers();
    try {
      applySettingsLanguage({});
      polls = [{ transfer: { status: "pending" } }, { transfer: { status: "succeeded" } }];
      bridge.handlers.set("kestrova_refresh_storage", () => ({ capacity: 2, slots: [], inGame: false }));
      bridge.handlers.set("kestrova_graveyard", () => ({ graves: [], serverTime: 0, maxRevivals: 3 }));
      bridge.handlers.set("plugin:dialog|message", () => "Yes");
      const api = bridge.handlers.get("friends_api")!;
      bridge.handlers.set("friends_api", (a) =>
        String(a.path).startsWith("/api/me/charge-transfers/recipients")
          ? { recipients: [{ discordId: "d-1", displayName: "Ankylo", available: 0 }, { discordId: "d-2", displayName: "Bronto", available: 2 }] }
          : api(a),
      );
      render(DinoStorageTab);
      await settle();
      await searchFor("a");
      expect(screen.getByRole("alert").textContent).toBe("Escribe al menos 2 caracteres para buscar.");
      await searchFor("an");
      const options = Array.from(screen.getByRole("listbox").querySelectorAll("button"));
      expect(options.map((o) => o.disabled)).toEqual([false, true]);
      options[0]!.click();
      await settle();
      screen.getByText("Confirmar transferencia").click();
      await settle();
      expect(screen.getAllByText("Esperando confirmación del servidor…").length).toBeGreaterThan(0);
      await vi.advanceTimersByTimeAsync(2000);
      await settle();
      await vi.advanceTimersByTimeAsync(2000);
      await settle();
      expect(screen.getByText("Se transfirió 1 /food a Ankylo.")).toBeTruthy();
      // Another charge type clears the choice and searches again for that type.
      const select = screen.getByRole("combobox") as HTMLSelectElement;
      select.value = "protein";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await settle();
      const searches = bridge.calls.filter((c) => String(c.args.path).startsWith("/api/me/charge-transfers/recipients"));
      expect(searches.at(-1)!.args.path).toBe("/api/me/charge-transfers/recipients?q=an&command=protein");
      expect(bridge.calls.filter((c) => c.cmd === "friends_api" && c.args.method === "GET" && String(c.args.path).startsWith("/api/me/charge-transfers/") && !String(c.args.path).includes("recipients")).length).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
