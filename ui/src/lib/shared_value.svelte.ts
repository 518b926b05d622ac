// One value the host owns, held once per page for every screen that reads it: read with
// its command when the first reader comes, kept current by its event while anyone reads it,
// and let go when the last reader leaves (a later reader reads it again).

import type { On, Unlisten } from "./host/bridge";

export interface Lease<T> {
  /** The value: the one held, or the host's answer; rejects with the read's failure. */
  readonly ready: Promise<T>;
  /** Stops reading; the value is let go with its last reader. */
  release: Unlisten;
}

type Change<T> = (value: T) => void;

export class SharedValue<T> {
  /** The latest value, reactive; null until read. */
  current = $state.raw<T | null>(null);

  private readers = new Set<{ onChange: Change<T> | undefined }>();
  private loading: Promise<T> | null = null;
  /** The start under way or done; a stop ends it. */
  private run: object | null = null;
  private unlisten: Unlisten | null = null;
  /** Counts values set since the last read began: an answer older than one is dropped. */
  private generation = 0;

  constructor(
    private readonly read: () => Promise<T>,
    private readonly follow: On<T>,
  ) {}

  /** Reads the value while the lease is held. `onChange` sees each value after the one
   *  `ready` gives: the host's events, the answers of `set` and of `refresh`. */
  use(onChange?: Change<T>): Lease<T> {
    const reader = { onChange };
    this.readers.add(reader);
    const ready = this.loading ?? this.start();
    let released = false;
    return {
      ready,
      release: () => {
        if (released) return;
        released = true;
        this.readers.delete(reader);
        if (this.readers.size === 0) this.stop();
      },
    };
  }

  /** A value newer than the held one, such as the answer of a command that changed it. */
  set(value: T): void {
    this.generation++;
    this.current = value;
    for (const r of [...this.readers]) r.onChange?.(value);
  }

  /** Reads the value again, unless a newer one arrives meanwhile. */
  async refresh(): Promise<T | null> {
    const seen = this.generation;
    const value = await this.read();
    if (this.generation === seen && this.readers.size > 0) this.set(value);
    return this.current;
  }

  private start(): Promise<T> {
    const run = {};
    this.run = run;
    const live = () => this.run === run;
    const loading = (async (): Promise<T> => {
      const off = await this.follow((v) => {
        if (live()) this.set(v);
      });
      // Every reader may have left while the listener was being registered.
      if (live()) this.unlisten = off;
      else off();
      const seen = this.generation;
      const value = await this.read();
      // A value announced meanwhile is newer than this answer.
      if (this.generation === seen && live()) this.current = value;
      return live() ? (this.current as T) : value;
    })();
    this.loading = loading;
    // A failed start lets the next reader try again.
    loading.catch(() => {
      if (live()) this.stop();
    });
    return loading;
  }

  private stop(): void {
    this.run = null;
    this.loading = null;
    this.unlisten?.();
    this.unlisten = null;
    this.current = null;
    this.generation++;
  }
}
