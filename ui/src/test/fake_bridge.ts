// A scriptable stand-in for the bridge the window shell installs in its pages.
import type { VoBridge } from "../lib/host/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends VoBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  emitted: { event: string; payload: unknown }[];
  handlers: Map<string, Handler>;
  /** Delivers a host event to the page's listeners. */
  fire(event: string, payload: unknown): void;
  /** Delivers one event message as the shell's bridge does: whole to listeners that take
   *  appends, its payload (when it has one) to the others. */
  deliver(event: string, message: Record<string, unknown>): void;
  /** The events the page asked the host to send whole again. */
  resyncs: string[];
  listenerCount(event: string): number;
  /** As the loopback bridge does when its dropped connection is back. */
  reconnect(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const listeners = new Map<string, Set<(m: Record<string, unknown>) => void>>();
  const reconnected = new Set<() => void>();
  const fake: FakeBridge = {
    label: "main",
    calls: [],
    emitted: [],
    resyncs: [],
    handlers: new Map(Object.entries(handlers)),
    async invoke(cmd, args) {
      const a = args as Record<string, unknown>;
      fake.calls.push({ cmd, args: a });
      const h = fake.handlers.get(cmd);
      if (!h) throw `Command ${cmd} not found`;
      return await h(a);
    },
    async listen(event, handler, options) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const whole = options?.appends === true;
      const wrapped = (m: Record<string, unknown>) => {
        if (whole) handler(m);
        else if ("payload" in m) handler(m.payload);
      };
      set.add(wrapped);
      return () => set.delete(wrapped);
    },
    async emit(event, payload) {
      fake.emitted.push({ event, payload });
    },
    convertFileSrc(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
    fire(event, payload) {
      fake.deliver(event, { event, payload });
    },
    deliver(event, message) {
      for (const h of [...(listeners.get(event) ?? [])]) h(message);
    },
    resync(event) {
      fake.resyncs.push(event);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    onReconnect(handler) {
      const once = () => handler();
      reconnected.add(once);
      return () => reconnected.delete(once);
    },
    reconnect() {
      for (const h of [...reconnected]) h();
    },
  };
  window.__VO_BRIDGE__ = fake;
  return fake;
}
