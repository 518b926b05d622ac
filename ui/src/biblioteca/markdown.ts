// The small Markdown subset the library's pages are written in: paragraphs with line
// breaks, strong and emphasised text, bulleted and numbered lists, figures, three heading
// levels and tables, of which ranking tables get tier badges and sortable columns. Every
// piece of the source is escaped before it becomes markup.

export function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function escapeAttr(text: string): string {
  return escapeText(text).replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

/** Escapes, then "**strong**", then "*emphasis*" (shortest non-empty spans). */
export function inline(text: string): string {
  return escapeText(text)
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/\*(.+?)\*/g, "<em>$1</em>");
}

export function isTableRow(line: string): boolean {
  const t = line.trim();
  if (!t.includes("|")) return false;
  if (t.startsWith("|")) return true;
  const first = t.indexOf("|");
  return t.indexOf("|", first + 1) > first;
}

const SEPARATOR = /^\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)+\|?$/;
export function isSeparatorRow(line: string): boolean {
  return SEPARATOR.test(line.trim());
}

export function splitCells(row: string): string[] {
  let t = row.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|")) t = t.slice(0, -1);
  return t.split("|").map((c) => c.trim());
}

export type SortKind = "num" | "tier" | "text";
const TIERS = ["S", "A", "B", "C"];

function paragraph(lines: string[]): string {
  return `<p>${lines.map(inline).join("<br>")}</p>`;
}

function table(lines: string[]): string {
  const rows = lines.filter((l) => !isSeparatorRow(l)).map(splitCells);
  if (rows.length < 2) return paragraph(lines);
  const header = rows[0] ?? [];
  const body = rows.slice(1);
  const ranking =
    header.length >= 5 && (header[1] ?? "").toLowerCase().includes("tier") && (header[2] ?? "").toLowerCase().includes("mut");
  const kinds: SortKind[] = header.map((cell, i) =>
    i === 0 ? "num" : cell.toLowerCase().includes("tier") ? "tier" : "text",
  );
  const head = header
    .map((cell, i) => `<th role="columnheader" data-sort="${kinds[i]}">${inline(cell)}</th>`)
    .join("");
  const bodyRows = body
    .map((cells) => {
      const second = (cells[1] ?? "").toUpperCase();
      const tier = ranking && TIERS.includes(second) ? second : null;
      const tds = cells
        .map((cell, i) =>
          tier && i === 1
            ? `<td><span class="scroll-tier" data-tier="${tier}">${tier}</span></td>`
            : `<td>${inline(cell)}</td>`,
        )
        .join("");
      return tier ? `<tr class="is-tier-${tier.toLowerCase()}">${tds}</tr>` : `<tr>${tds}</tr>`;
    })
    .join("");
  const attrs = ranking ? ` data-rank="1"` : "";
  const wrap = ranking ? "scroll-rank-wrap" : "bib-table-wrap";
  return `<div class="${wrap}"><table class="scroll-rank-table is-sortable"${attrs}><thead><tr>${head}</tr></thead><tbody>${bodyRows}</tbody></table></div>`;
}

const IMAGE = /^!\[([^\]]*)\]\(([^\s)]+)(?:\s+"([^"]*)")?\)(?:\n+([\s\S]*))?$/;

function block(text: string): string {
  const lines = text.split("\n");
  if (lines.length >= 2) {
    const rows = lines.filter(isTableRow).length;
    if (rows >= 2 && lines.some(isSeparatorRow)) return table(lines);
  }
  if (lines.every((l) => /^[-•]\s/.test(l))) {
    return `<ul>${lines.map((l) => `<li>${inline(l.replace(/^[-•]\s+/, ""))}</li>`).join("")}</ul>`;
  }
  if (lines.every((l) => /^\d+\.\s/.test(l))) {
    return `<ol>${lines.map((l) => `<li>${inline(l.replace(/^\d+\.\s+/, ""))}</li>`).join("")}</ol>`;
  }
  const image = IMAGE.exec(text);
  if (image) {
    const [, alt = "", src = "", title, caption] = image;
    const captionText = caption?.trim() ? caption.trim() : title;
    const figcaption = captionText ? `<figcaption>${inline(captionText)}</figcaption>` : "";
    return `<figure class="bib-fig"><img src="${escapeAttr(src)}" alt="${escapeAttr(alt)}" loading="lazy">${figcaption}</figure>`;
  }
  for (const level of [3, 2, 1]) {
    const m = new RegExp(`^#{${level}}\\s+([\\s\\S]*)$`).exec(text);
    if (m) return `<h${level}>${inline(m[1] ?? "")}</h${level}>`;
  }
  return paragraph(lines);
}

export function markdownToHtml(markdown: string): string {
  return markdown
    .replace(/\r\n/g, "\n")
    .split(/\n{2,}/)
    .map((b) => b.trim())
    .filter((b) => b !== "")
    .map(block)
    .join("");
}
