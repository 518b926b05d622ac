// Keys for a keyed list over outside data. Svelte throws on a repeated key, in production too,
// and the error takes the whole tab down; outside data may repeat an id or leave it out. Each
// entry gets its id (or "none") with the count of earlier entries of the same id: unique by
// construction, and the first entry of an id keeps the same key from one answer to the next.

export interface Keyed<T> {
  key: string;
  item: T;
}

export function keyed<T>(items: readonly T[], idOf: (item: T) => unknown): Keyed<T>[] {
  const seen = new Map<string, number>();
  return items.map((item) => {
    const id = idOf(item);
    const base = typeof id === "string" || typeof id === "number" ? `${typeof id}:${id}` : "none";
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return { key: JSON.stringify([base, n]), item };
  });
}
