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
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  /** Only where the connection can drop (the loopback WebSocket): called each time it is
   *  back, with the page's listeners registered again; returns the removal. */
  onReconnect?(handler: () => void): () => void;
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
