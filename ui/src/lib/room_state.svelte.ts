// The map-room state a page shows, held once for every screen of it that shows the room (the
// map's room layer, the room panel, the minimap): read when the first follower comes, kept
// current by "maproom://state", read again after the bridge's connection came back, and let
// go with the last follower. A read that answers after a newer state is dropped.

import type { Unlisten } from "./host/bridge";
import { followMaproomState, maproomState, type MaproomState } from "./host/maproom";

export interface RoomStateLease {
  /** The first state this follower is handed; rejects when the first read failed. */
  readonly ready: Promise<MaproomState>;
  /** Stops following; the state is let go with its last follower. */
  release: Unlisten;
}

interface Follower {
  onState: (state: MaproomState) => void;
  onError: (e: unknown) => void;
}

interface Run {
  first: Promise<MaproomState>;
  stop: Promise<Unlisten>;
  /** The removal, once the listener is registered. */
  off: Unlisten | null;
}

export class RoomState {
  /** The latest state, reactive; null until read. */
  current = $state.raw<MaproomState | null>(null);

  private followers = new Set<Follower>();
  private run: Run | null = null;
  /** Counts the states handed on: a read begun before one is older than it. */
  private version = 0;

  /** Hands `onState` the state (the one held, or the first read) and every later one;
   *  `onError` gets each failed read. */
  follow(onState: (state: MaproomState) => void, onError: (e: unknown) => void = () => {}): RoomStateLease {
    const follower: Follower = { onState, onError };
    this.followers.add(follower);
    const held = this.current;
    let ready: Promise<MaproomState>;
    if (this.run === null) ready = (this.run = this.start()).first;
    else if (held === null) ready = this.run.first;
    else {
      // Handed on after this call returns, as a first read is; by then a newer state may be held.
      ready = Promise.resolve().then(() => {
        const state = this.current ?? held;
        if (this.followers.has(follower)) follower.onState(state);
        return state;
      });
    }
    return { ready, release: () => this.leave(follower) };
  }

  /** Reads the state again (after a command that changed it) and hands it on, unless a
   *  newer state arrived meanwhile. Rejects with the read's failure. */
  async refresh(): Promise<void> {
    const run = this.run;
    const seen = this.version;
    const state = await maproomState();
    if (run !== null && this.run === run && this.version === seen) this.publish(state);
  }

  private start(): Run {
    let resolveFirst: (s: MaproomState) => void = () => {};
    let rejectFirst: (e: unknown) => void = () => {};
    const first = new Promise<MaproomState>((ok, no) => {
      resolveFirst = ok;
      rejectFirst = no;
    });
    // A follower that does not wait for the first state must not make its failure unhandled.
    first.catch(() => {});
    const run: Run = { first, stop: Promise.resolve(() => {}), off: null };
    const live = () => this.run === run;
    const fail = (e: unknown) => {
      if (!live()) return;
      rejectFirst(e);
      for (const f of [...this.followers]) f.onError(e);
    };
    run.stop = followMaproomState((s) => {
      if (!live()) return;
      this.publish(s);
      resolveFirst(s);
    }, fail);
    run.stop.then(
      (off) => (run.off = off),
      (e) => {
        // Not listening: the next follower starts again.
        fail(e);
        if (live()) this.run = null;
      },
    );
    return run;
  }

  private publish(state: MaproomState): void {
    this.version++;
    this.current = state;
    for (const f of [...this.followers]) f.onState(state);
  }

  private leave(follower: Follower): void {
    if (!this.followers.delete(follower)) return;
    const run = this.run;
    if (this.followers.size > 0 || run === null) return;
    this.run = null;
    this.current = null;
    this.version++;
    if (run.off) run.off();
    else
      void run.stop.then(
        (off) => off(),
        () => {},
      );
  }
}

export const roomState = new RoomState();
