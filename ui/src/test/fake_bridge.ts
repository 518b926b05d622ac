// A scriptable stand-in for the bridge the window shell installs in its pages.
import type { VoBridge } from "../lib/host/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends VoBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  emitted: { event: string; payload: unknown }[];
  handlers: Map<string, Handler>;
  /** Delivers a host event to the page's listeners. */
  fire(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  /** As the loopback bridge does when its dropped connection is back. */
  reconnect(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const reconnected = new Set<() => void>();
  const fake: FakeBridge = {
    label: "main",
    calls: [],
    emitted: [],
    handlers: new Map(Object.entries(handlers)),
    async invoke(cmd, args) {
      const a = args as Record<string, unknown>;
      fake.calls.push({ cmd, args: a });
      const h = fake.handlers.get(cmd);
      if (!h) throw `Command ${cmd} not found`;
      return await h(a);
    },
    async listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const wrapped = (p: unknown) => handler(p);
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
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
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
