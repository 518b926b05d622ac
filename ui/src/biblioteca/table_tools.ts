// The tools laid over a rendered library page's tables: a filter for long tables and sorting
// by a click on a column's header.

export type SortKey = number | string;

const TIER_RANK: Record<string, number> = { S: 0, A: 1, B: 2, C: 3 };

/** A cell's key for its column's sort kind. */
export function sortKey(kind: string, cell: Element): SortKey {
  const text = cell.textContent ?? "";
  if (kind === "tier") {
    const letter = cell.querySelector("[data-tier]")?.getAttribute("data-tier") ?? text.trim();
    return TIER_RANK[letter.toUpperCase()] ?? 99;
  }
  if (kind === "num") {
    const t = text.replace(/\s+/g, " ").trim().replace(",", ".");
    const m = /^[-+]?(\d+\.?\d*|\.\d+)/.exec(t);
    return m ? Number(m[0]) : 0;
  }
  return text.toLowerCase();
}

const collator = new Intl.Collator(undefined, { numeric: true });

export function compareKeys(a: SortKey, b: SortKey): number {
  if (typeof a === "number" && typeof b === "number") return a - b;
  return collator.compare(String(a), String(b));
}

/** Rows in the order of their keys; equal keys keep their order. */
export function sortedRows<T>(rows: readonly T[], key: (row: T) => SortKey, descending: boolean): T[] {
  const keyed = rows.map((row, i) => ({ row, key: key(row), i }));
  keyed.sort((x, y) => {
    const c = compareKeys(x.key, y.key);
    return (descending ? -c : c) || x.i - y.i;
  });
  return keyed.map((k) => k.row);
}

export const FILTER_MIN_ROWS = 6;

export function rowMatches(rowText: string, filter: string): boolean {
  const f = filter.trim().toLowerCase();
  return f === "" || rowText.toLowerCase().includes(f);
}

function sortBy(table: HTMLTableElement, th: HTMLTableCellElement) {
  const body = table.tBodies[0];
  if (!body) return;
  const descending = th.getAttribute("data-dir") === "asc";
  for (const other of table.querySelectorAll("th[data-sort]")) {
    if (other !== th) {
      other.removeAttribute("data-dir");
      other.removeAttribute("aria-sort");
    }
  }
  th.setAttribute("data-dir", descending ? "desc" : "asc");
  th.setAttribute("aria-sort", descending ? "descending" : "ascending");
  const col = th.cellIndex;
  const kind = th.getAttribute("data-sort") ?? "text";
  const rows = sortedRows(
    Array.from(body.rows),
    (row) => {
      const cell = row.cells[col];
      return cell ? sortKey(kind, cell) : kind === "text" ? "" : 99;
    },
    descending,
  );
  for (const row of rows) body.appendChild(row);
}

/** Lays the tools over every wrapped table inside `root`, each once. */
export function applyTableTools(root: HTMLElement, placeholder: string, hint: string): void {
  for (const table of root.querySelectorAll<HTMLTableElement>(".scroll-rank-wrap > table, .bib-table-wrap > table")) {
    if (table.dataset.tools === "1") continue;
    table.dataset.tools = "1";
    for (const th of table.querySelectorAll<HTMLTableCellElement>("th[data-sort]")) {
      th.style.cursor = "pointer";
      th.addEventListener("click", () => sortBy(table, th));
    }
    const body = table.tBodies[0];
    if (!body || body.rows.length < FILTER_MIN_ROWS) continue;
    const tools = document.createElement("div");
    tools.className = "bib-table-tools";
    const input = document.createElement("input");
    input.type = "search";
    input.className = "bib-table-filter";
    input.placeholder = placeholder;
    input.addEventListener("input", () => {
      for (const row of Array.from(body.rows)) row.hidden = !rowMatches(row.textContent ?? "", input.value);
    });
    const hintEl = document.createElement("span");
    hintEl.className = "bib-table-hint";
    hintEl.textContent = hint;
    tools.append(input, hintEl);
    table.parentElement?.before(tools);
  }
}
