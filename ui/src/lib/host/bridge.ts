// The pages' one road to the host: commands, events and the shell's file addresses. It
// speaks only to the bridge object the window shell installs before any page script runs
// (window.__VO_BRIDGE__), whether that bridge is the desktop's message handler or the
// loopback WebSocket of the headless shell. The subsystem modules beside this file hold
// one typed wrapper per command and one listener per event.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export type Unlisten = () => void;

export interface VoBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  /** With `appends`, the handler gets the event's whole message (an EventDelivery). */
  listen(event: string, handler: (payload: unknown) => void, options?: { appends?: boolean }): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  /** Only where the connection can drop (the loopback WebSocket): called each time it is
   *  back, with the page's listeners registered again; returns the removal. */
  onReconnect?(handler: () => void): () => void;
  /** Asks the host for the event's last payload whole, for listeners that take appends. */
  resync?(event: string): void;
  label: string;
}

declare global {
  interface Window {
    __VO_BRIDGE__?: VoBridge;
  }
}

function bridge(): VoBridge {
  const b = typeof window !== "undefined" ? window.__VO_BRIDGE__ : undefined;
  if (!b) throw new Error("host bridge unavailable");
  return b;
}

/** The text of a rejection: the host rejects with its error text; anything else is made text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

/** Screens show a rejection without a leading "Error: ". */
export function stripErrorPrefix(text: string): string {
  return text.startsWith("Error: ") ? text.slice("Error: ".length) : text;
}

/** Calls a host command (or a shell command "plugin:NAME|cmd") with camelCase arguments.
 *  Resolves with the JSON result; rejects with the error text. */
export async function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  let b: VoBridge;
  try {
    b = bridge();
  } catch (e) {
    throw errorText(e);
  }
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/** Registers a handler for one event; resolves, once registered, with its removal function. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const off = await bridge().listen(event, (payload) => handler(payload as T));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
  };
}

// ---------------------------------------------------------------------------------------
// Payloads sent as appends

/** One event message as a listener that takes appends gets it: the payload whole, or, when
 *  it only appends to the one numbered `base`, those appends. */
export interface EventDelivery {
  seq?: number;
  payload?: unknown;
  base?: number;
  appends?: unknown;
}

/** Items added at the end of the array that `path` leads to (keys and indices from the root). */
export interface Append {
  path: (string | number)[];
  items: unknown[];
}

type Container = Record<string, unknown> | unknown[];
const isContainer = (v: unknown): v is Container => typeof v === "object" && v !== null;

/** `base` with the appends made, in new arrays and objects along their paths (whatever holds
 *  `base` sees no change); undefined when an append does not fit `base`. */
export function withAppends(base: unknown, appends: unknown): unknown {
  if (!isContainer(base) || !Array.isArray(appends)) return undefined;
  const made = new Set<Container>();
  const copy = (v: Container): Container => {
    if (made.has(v)) return v;
    const c = Array.isArray(v) ? v.slice() : { ...v };
    made.add(c);
    return c;
  };
  const root = copy(base);
  for (const a of appends as Partial<Append>[]) {
    if (!isContainer(a) || !Array.isArray(a.path) || !Array.isArray(a.items)) return undefined;
    let at = root;
    for (const step of a.path) {
      let child: unknown;
      if (Array.isArray(at)) {
        if (!Number.isInteger(step) || (step as number) < 0 || (step as number) >= at.length) return undefined;
        child = at[step as number];
      } else {
        if (typeof step !== "string" || step === "__proto__" || !Object.hasOwn(at, step)) return undefined;
        child = at[step];
      }
      if (!isContainer(child)) return undefined;
      const mine = copy(child);
      (at as Record<string | number, unknown>)[step] = mine;
      at = mine;
    }
    if (!Array.isArray(at)) return undefined;
    for (const item of a.items) at.push(item);
  }
  return root;
}

/** Per event, the last payload this page put together and its number, or `asked` once the
 *  host was asked for the whole payload (until it comes). */
const appended = new Map<string, { seq: number; payload: unknown } | "asked">();
const appendListeners = new Map<string, number>();

function received(b: VoBridge, event: string, d: EventDelivery): { payload: unknown } | null {
  if (!isContainer(d)) return null;
  const kept = appended.get(event);
  const seq = typeof d.seq === "number" ? d.seq : null;
  // Another listener of this page took the same message first.
  if (kept && kept !== "asked" && seq !== null && kept.seq === seq) return { payload: kept.payload };
  if ("payload" in d) {
    if (seq === null) appended.delete(event);
    else appended.set(event, { seq, payload: d.payload });
    return { payload: d.payload };
  }
  if (kept === "asked") return null;
  const payload = kept && seq !== null && d.base === kept.seq ? withAppends(kept.payload, d.appends) : undefined;
  if (payload === undefined) {
    // Not what this page holds: no listener gets a wrong payload, and the whole one is on its way.
    appended.set(event, "asked");
    b.resync?.(event);
    return null;
  }
  appended.set(event, { seq: seq!, payload });
  return { payload };
}

function releaseAppends(event: string): void {
  const n = (appendListeners.get(event) ?? 0) - 1;
  if (n > 0) {
    appendListeners.set(event, n);
    return;
  }
  appendListeners.delete(event);
  appended.delete(event);
}

/** As `listen`, for an event whose payload grows at the end of its lists: the host may send
 *  only what was appended, and the handler gets the whole payload put together, in new
 *  containers along what changed and the same values elsewhere. A handler must not change
 *  the payload it gets (the next one is made from it). */
export async function listenAppending<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  appendListeners.set(event, (appendListeners.get(event) ?? 0) + 1);
  let off: () => void;
  try {
    off = await b.listen(
      event,
      (d) => {
        const got = received(b, event, d as EventDelivery);
        if (got) handler(got.payload as T);
      },
      { appends: true },
    );
  } catch (e) {
    releaseAppends(event);
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    releaseAppends(event);
    off();
  };
}

/** Sends an event with a payload to the host's event bus. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await bridge().emit(event, payload);
}

/** A local file path as an address the page can load through the shell's asset protocol. */
export function convertFileSrc(path: string): string {
  return bridge().convertFileSrc(path);
}

/** Calls `handler` each time the bridge's connection came back after a drop (events sent
 *  meanwhile were missed: the page reads its state again). A bridge that cannot drop never
 *  calls it. */
export function onBridgeReconnect(handler: () => void): Unlisten {
  const b = typeof window !== "undefined" ? window.__VO_BRIDGE__ : undefined;
  if (!b?.onReconnect) return () => {};
  const off = b.onReconnect(handler);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    off();
  };
}

/** The label of the window this page lives in ("main", "minimap"). */
export function windowLabel(): string {
  return bridge().label;
}

/** An event listener as the subsystem modules export it. */
export type On<T> = (handler: (payload: T) => void) => Promise<Unlisten>;

/** An optional argument left out is sent as null, which the host reads as "none". */
export const opt = <T>(v: T | null | undefined): T | null => (v === undefined ? null : v);

// ---------------------------------------------------------------------------------------
// Disposer

export type Removal = Unlisten | Promise<Unlisten> | PromiseLike<Unlisten>;

/** Collects removal functions, also promised ones. dispose() calls each exactly once; a
 *  removal that arrives after dispose() is called at once. */
export class Disposer {
  private pending: Unlisten[] = [];
  private disposed = false;

  get isDisposed(): boolean {
    return this.disposed;
  }

  add(removal: Removal): void {
    if (typeof removal === "function") {
      this.take(removal);
      return;
    }
    Promise.resolve(removal).then(
      (fn) => {
        if (typeof fn === "function") this.take(fn);
      },
      () => {
        // A registration that failed has nothing to remove.
      },
    );
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    const fns = this.pending;
    this.pending = [];
    for (const fn of fns) runQuietly(fn);
  }

  private take(fn: Unlisten): void {
    let called = false;
    const once = () => {
      if (called) return;
      called = true;
      fn();
    };
    if (this.disposed) runQuietly(once);
    else this.pending.push(once);
  }
}

function runQuietly(fn: () => void): void {
  try {
    fn();
  } catch {
    // One failing removal must not keep the others from running.
  }
}
