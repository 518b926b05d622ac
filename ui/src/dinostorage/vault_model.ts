// The vault tab's rules: slot cards, the species match and recall point of a stored
// creature, grave waits, and the charge transfer with its polling.
import { friendsApi } from "../lib/host/maproom";
import type { Json } from "../lib/host/bridge";

export interface Slot {
  slot: string;
  species?: string | null;
  classPath?: string | null;
  growth?: number | null;
  isFemale?: boolean | null;
  isPrime?: boolean | null;
  label?: string | null;
  protected?: boolean | null;
  dinosaur?: { location?: { x?: unknown; y?: unknown } | null } | null;
}
export interface Storage {
  capacity?: unknown;
  slots?: Slot[] | null;
  inGame?: boolean;
  liveSpecies?: string | null;
  stale?: boolean | null;
  message?: string | null;
}

export const MAX_CARDS = 32;

/** Growth as a whole percent, clamped to 0..100; none when it is not a finite number. */
export function growthPercent(v: unknown): number | null {
  if (typeof v !== "number" || !Number.isFinite(v)) return null;
  return Math.round(Math.min(1, Math.max(0, v)) * 100);
}

/** One card per slot number 1..capacity (at most 32), each with the record of that slot. */
export function slotCards(storage: Storage): { n: number; slot: Slot | null }[] {
  const cap = typeof storage.capacity === "number" && Number.isFinite(storage.capacity) ? storage.capacity : 0;
  const n = Math.max(0, Math.min(MAX_CARDS, Math.floor(cap)));
  const slots = Array.isArray(storage.slots) ? storage.slots : [];
  return Array.from({ length: n }, (_, i) => ({
    n: i + 1,
    slot: slots.find((s) => s && String(s.slot) === String(i + 1)) ?? null,
  }));
}

const letters = (s: string | null | undefined) => (s ?? "").replace(/[^A-Za-z0-9]/g, "").toLowerCase();

export function speciesMatch(storage: Storage, slot: Slot): boolean {
  if (!storage.inGame) return false;
  const stored = letters(slot.species || slot.classPath);
  const live = letters(storage.liveSpecies);
  return stored !== "" && live !== "" && stored === live;
}

export function hasRecallPoint(slot: Slot): boolean {
  const loc = slot.dinosaur?.location;
  const x = loc?.x;
  const y = loc?.y;
  return typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y) && !(x === 0 && y === 0);
}

/** A wait in seconds as the key and parameters of its text. */
export function remainingText(seconds: number): { key: string; params: Record<string, number> } {
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  if (minutes >= 60) {
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    return m === 0
      ? { key: "dinostorage.remaining_hours", params: { hours: h } }
      : { key: "dinostorage.remaining_hours_minutes", params: { hours: h, minutes: m } };
  }
  return { key: "dinostorage.remaining_minutes", params: { minutes } };
}

export interface Grave {
  graveId: string;
  species?: string | null;
  classPath?: string | null;
  growth?: number | null;
  revivals?: number | null;
  availableAt?: number | null;
  capturedAt?: number | null;
  cause?: string | null;
}

/** The cemetery as the platform answers it. */
export interface Graveyard {
  graves: Grave[];
  serverTime?: number;
  capacity?: number;
  reviveCooldownSeconds?: number;
  maxRevivals?: number;
  vaultUsed?: number;
  vaultCapacity?: number;
}

export function graveState(grave: Grave, maxRevivals: number, serverNowS: number) {
  const used = Math.min(maxRevivals, Math.max(0, grave.revivals ?? 0));
  return { used, exhausted: used >= maxRevivals, wait: Math.max(0, (grave.availableAt ?? 0) - serverNowS) };
}

// --- charge transfer ---

export interface TransferOutcome {
  pending: boolean;
  ok: boolean;
  error: string | null;
  status: string | null;
  recipientAvailable: unknown;
}

interface TransferAnswer {
  pending?: boolean;
  ok?: boolean;
  error?: string | null;
  recipientAvailable?: unknown;
  transfer?: { status?: string; message?: string | null } | null;
}

function fromAnswer(a: TransferAnswer, polled: boolean): TransferOutcome {
  const status = a.transfer?.status ?? null;
  if (!polled) {
    return { pending: a.pending === true, ok: a.ok === true, error: a.error ?? null, status, recipientAvailable: a.recipientAvailable };
  }
  return {
    pending: status === "pending",
    ok: status === "succeeded",
    error: status === "failed" ? (a.transfer?.message ?? "TRANSFER_FAILED") : (a.error ?? null),
    status,
    recipientAvailable: a.recipientAvailable,
  };
}

export const TRANSFER_POLLS = 15;
export const TRANSFER_POLL_MS = 2000;

/** Posts the transfer and polls it while it is pending, at most 15 times, 2 s apart. */
export async function runTransfer(
  recipientDiscordId: string,
  command: string,
  requestId: string,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<TransferOutcome> {
  const body: Json = { recipientDiscordId, command, requestId };
  let outcome = fromAnswer((await friendsApi("POST", "/api/me/charge-transfers", body)) as TransferAnswer, false);
  for (let i = 0; i < TRANSFER_POLLS && outcome.pending; i++) {
    await sleep(TRANSFER_POLL_MS);
    const a = (await friendsApi("GET", `/api/me/charge-transfers/${encodeURIComponent(requestId)}`)) as TransferAnswer;
    outcome = fromAnswer(a, true);
  }
  return outcome;
}

/** The key and parameters of a finished transfer's text; `error` says which line shows it. */
export function transferMessage(
  o: TransferOutcome,
  command: string,
  recipient: string,
): { error: boolean; key: string; params: Record<string, string | number> } {
  if (o.pending) return { error: false, key: "dinostorage.transfer_pending", params: {} };
  if (o.ok && o.status !== "failed") return { error: false, key: "dinostorage.transfer_done", params: { command, recipient } };
  switch (o.error) {
    case "RECIPIENT_HAS_CHARGES":
      return Number.isInteger(o.recipientAvailable)
        ? { error: true, key: "dinostorage.transfer_recipient_balance", params: { command, count: o.recipientAvailable as number, recipient } }
        : { error: true, key: "dinostorage.transfer_recipient_balance_unknown", params: { command, recipient } };
    case "DAILY_LIMIT":
      return { error: true, key: "dinostorage.transfer_limit", params: {} };
    case "INSUFFICIENT_CHARGES":
      return { error: true, key: "dinostorage.transfer_sender_balance", params: {} };
    case "SERVER_VISIT_REQUIRED":
      return { error: true, key: "dinostorage.transfer_visit_required", params: {} };
    default:
      return { error: true, key: "dinostorage.transfer_error", params: {} };
  }
}

export function recipientsPath(query: string, command: string): string {
  return `/api/me/charge-transfers/recipients?q=${encodeURIComponent(query.trim())}&command=${encodeURIComponent(command)}`;
}
