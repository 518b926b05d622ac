// The library's place: the chosen category, section (or hub) and entry, and whether a page
// is open. Plain functions over one record, so the back rule can be checked alone.

export interface Item {
  id: string;
  title?: string;
  kind?: string | null;
  hint?: string | null;
  image?: string | null;
  pending?: boolean | null;
  awaiting?: boolean | null;
  items?: Item[] | null;
}

export interface Category {
  id: string;
  title?: string;
  kicker?: string | null;
  blurb?: string | null;
  image?: string | null;
  sections?: Item[] | null;
}

export interface Place {
  cat: string | null;
  section: string | null;
  entry: string | null;
  pageOpen: boolean;
}

export const START: Place = { cat: null, section: null, entry: null, pageOpen: false };

export function currentCategory(categories: readonly Category[] | null | undefined, p: Place): Category | null {
  return (categories ?? []).find((c) => c.id === p.cat) ?? null;
}

export function currentSection(cat: Category | null, p: Place): Item | null {
  return (cat?.sections ?? []).find((s) => s.id === p.section) ?? null;
}

/** The rows of the list view. */
export function listItems(cat: Category | null, section: Item | null, p: Place): Item[] {
  if (!cat) return [];
  if (p.section !== null) {
    if (section?.kind === "hub" && !p.pageOpen) return section.items ?? [];
    return [];
  }
  return cat.sections ?? [];
}

/** What a click on a list row does: open a hub, or load a page (category, section, entry). */
export type Choice = { open: "hub"; place: Place } | { open: "page"; cat: string; section: string; entry: string | null };

export function choose(cat: Category, section: Item | null, p: Place, item: Item): Choice {
  if (section?.kind === "hub" && p.section === section.id) {
    return { open: "page", cat: cat.id, section: section.id, entry: item.id };
  }
  if (item.kind === "hub") return { open: "hub", place: { cat: cat.id, section: item.id, entry: null, pageOpen: false } };
  return { open: "page", cat: cat.id, section: item.id, entry: null };
}

/** One step back: an entry's page to its hub, a section's page to the category, a hub to
 *  the category, a category to the list of categories. */
export function back(p: Place): Place {
  if (p.pageOpen && p.entry !== null) return { ...p, entry: null, pageOpen: false };
  if (p.pageOpen) return { ...p, section: null, pageOpen: false };
  if (p.section !== null || p.entry !== null) return { ...p, section: null, entry: null, pageOpen: false };
  return START;
}
