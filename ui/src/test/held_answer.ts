// A host answer the test gives (or refuses) by hand, to hold a read under way.
export function heldAnswer<T>() {
  let give: (v: T) => void = () => {};
  let fail: (e: unknown) => void = () => {};
  const answer = new Promise<T>((ok, no) => {
    give = ok;
    fail = no;
  });
  return { answer, release: (v: T) => give(v), fail: (e: unknown) => fail(e) };
}
