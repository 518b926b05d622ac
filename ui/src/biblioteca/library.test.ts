import { describe, expect, it } from "vitest";
import { markdownToHtml } from "./markdown";
import { back, type Place } from "./nav";
import { pageBody, sanitizePageHtml, webAddress } from "./page";
import { applyTableTools, compareKeys, rowMatches, sortedRows, sortKey } from "./table_tools";

describe("the Markdown subset", () => {
  const goldens: [string, string, string][] = [
    ["blocks split at two or more line feeds", "uno\n\n\ndos", "<p>uno</p><p>dos</p>"],
    ["one line feed is a line break", "uno\r\ndos", "<p>uno<br>dos</p>"],
    ["strong and emphasis", "**fuerte** y *suave*", "<p><strong>fuerte</strong> y <em>suave</em></p>"],
    ["tags are text", "<b>x</b> & y", "<p>&lt;b&gt;x&lt;/b&gt; &amp; y</p>"],
    ["bulleted list", "- uno\n• dos", "<ul><li>uno</li><li>dos</li></ul>"],
    ["numbered list", "1. uno\n2. **dos**", "<ol><li>uno</li><li><strong>dos</strong></li></ol>"],
    ["mixed lines stay a paragraph", "- uno\ndos", "<p>- uno<br>dos</p>"],
    ["headings", "### Tres\n\n## Dos\n\n# Uno", "<h3>Tres</h3><h2>Dos</h2><h1>Uno</h1>"],
    ["no heading without white space", "#uno", "<p>#uno</p>"],
    [
      "figure with caption",
      '![Mapa "x"](/img/a.png)\n\nno es pie',
      '<figure class="bib-fig"><img src="/img/a.png" alt="Mapa &quot;x&quot;" loading="lazy"></figure><p>no es pie</p>',
    ],
    [
      "figure with title and caption lines",
      '![A](/a.png "Título")\nPie *aquí*',
      '<figure class="bib-fig"><img src="/a.png" alt="A" loading="lazy"><figcaption>Pie <em>aquí</em></figcaption></figure>',
    ],
    [
      "figure with title only",
      '![A](/a.png "Título")',
      '<figure class="bib-fig"><img src="/a.png" alt="A" loading="lazy"><figcaption>Título</figcaption></figure>',
    ],
    ["a header and separator alone are a paragraph", "| a | b |\n|---|---|", "<p>| a | b |<br>|---|---|</p>"],
    [
      "plain table",
      "| Nombre | Peso |\n| :--- | ---: |\n| Rex | 8000 |",
      '<div class="bib-table-wrap"><table class="scroll-rank-table is-sortable"><thead><tr>' +
        '<th role="columnheader" data-sort="num">Nombre</th><th role="columnheader" data-sort="text">Peso</th>' +
        "</tr></thead><tbody><tr><td>Rex</td><td>8000</td></tr></tbody></table></div>",
    ],
    [
      "ranking table with tier badges",
      "# | Tier | Mutation | Diet | Notes\n---|---|---|---|---\n1 | s | Hemomania | Carne | **top**\n2 | X | Otra | Todas | -",
      '<div class="scroll-rank-wrap"><table class="scroll-rank-table is-sortable" data-rank="1"><thead><tr>' +
        '<th role="columnheader" data-sort="num">#</th><th role="columnheader" data-sort="tier">Tier</th>' +
        '<th role="columnheader" data-sort="text">Mutation</th><th role="columnheader" data-sort="text">Diet</th>' +
        '<th role="columnheader" data-sort="text">Notes</th></tr></thead><tbody>' +
        '<tr class="is-tier-s"><td>1</td><td><span class="scroll-tier" data-tier="S">S</span></td><td>Hemomania</td>' +
        "<td>Carne</td><td><strong>top</strong></td></tr>" +
        "<tr><td>2</td><td>X</td><td>Otra</td><td>Todas</td><td>-</td></tr></tbody></table></div>",
    ],
  ];
  it.each(goldens)("%s", (_name, md, html) => {
    expect(markdownToHtml(md)).toBe(html);
  });
});

function tableOf(rows: string[][], header = ["#", "Tier", "Mutation", "Diet", "Notes"]): HTMLElement {
  const md = [header.join(" | "), header.map(() => "---").join(" | "), ...rows.map((r) => r.join(" | "))].join("\n");
  const root = document.createElement("div");
  root.innerHTML = markdownToHtml(md);
  document.body.appendChild(root);
  applyTableTools(root, "Filtrar tabla…", "Clic en la columna para ordenar");
  return root;
}
const column = (root: HTMLElement, i: number) =>
  Array.from(root.querySelectorAll("tbody tr")).map((tr) => (tr as HTMLTableRowElement).cells[i]!.textContent);
const click = (root: HTMLElement, i: number) => (root.querySelectorAll("th")[i] as HTMLElement).click();

describe("sorting", () => {
  it("reads numbers with a comma decimal and compares them as numbers", () => {
    const root = tableOf([["10", "A", "x", "", ""], ["9", "A", "y", "", ""], ["2,5", "A", "z", "", ""]]);
    click(root, 0);
    expect(column(root, 0)).toEqual(["2,5", "9", "10"]);
    click(root, 0);
    expect(column(root, 0)).toEqual(["10", "9", "2,5"]);
    expect(root.querySelectorAll("th")[0]!.getAttribute("data-dir")).toBe("desc");
  });

  it("orders tiers S A B C, then anything else, keeping equal rows in their order", () => {
    const root = tableOf([
      ["1", "C", "c1", "", ""],
      ["2", "?", "q", "", ""],
      ["3", "a", "a1", "", ""],
      ["4", "S", "s1", "", ""],
      ["5", "A", "a2", "", ""],
      ["6", "B", "b1", "", ""],
    ]);
    click(root, 1);
    expect(column(root, 2)).toEqual(["s1", "a1", "a2", "b1", "c1", "q"]);
    click(root, 0);
    expect(root.querySelectorAll("th")[1]!.hasAttribute("data-dir")).toBe(false);
  });

  it("collates text numerically and keys start as the column says", () => {
    expect(sortedRows(["Item 10", "item 9", "Item 2"], (s) => s.toLowerCase(), false)).toEqual(["Item 2", "item 9", "Item 10"]);
    expect(compareKeys(2.5, 10)).toBeLessThan(0);
    const td = document.createElement("td");
    td.textContent = "  abc ";
    expect(sortKey("num", td)).toBe(0);
    td.textContent = " 3,75 kg";
    expect(sortKey("num", td)).toBe(3.75);
    expect(sortedRows([{ k: 1, n: "a" }, { k: 1, n: "b" }, { k: 0, n: "c" }], (r) => r.k, true).map((r) => r.n)).toEqual(["a", "b", "c"]);
  });
});

describe("the filter", () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => [String(i + 1), "A", `Mut ${i + 1}`, "Carne", ""]);
  it("appears from six body rows on, once", () => {
    expect(tableOf(rows(5)).querySelector(".bib-table-tools")).toBeNull();
    const root = tableOf(rows(6));
    applyTableTools(root, "f", "h");
    expect(root.querySelectorAll(".bib-table-tools").length).toBe(1);
    const input = root.querySelector<HTMLInputElement>(".bib-table-filter")!;
    expect(input.placeholder).toBe("Filtrar tabla…");
    expect(root.querySelector(".bib-table-hint")!.textContent).toBe("Clic en la columna para ordenar");
    input.value = "  MUT 6 ";
    input.dispatchEvent(new Event("input"));
    const shown = Array.from(root.querySelectorAll("tbody tr")).filter((tr) => !(tr as HTMLElement).hidden);
    expect(shown.map((tr) => (tr as HTMLTableRowElement).cells[2]!.textContent)).toEqual(["Mut 6"]);
    input.value = "";
    input.dispatchEvent(new Event("input"));
    expect(Array.from(root.querySelectorAll("tbody tr")).every((tr) => !(tr as HTMLElement).hidden)).toBe(true);
  });
  it("matches lower-cased text", () => {
    expect(rowMatches("Hemomania Carne", " carne ")).toBe(true);
    expect(rowMatches("Hemomania", "agua")).toBe(false);
  });
});

describe("the page", () => {
  it("opens only paths on the platform's own host", () => {
    const base = "https://kestrova.gg";
    const cases: [unknown, string | null][] = [
      ["/pergaminos/a", "https://kestrova.gg/pergaminos/a"],
      ["@other.host", null],
      ["//other.host/x", null],
      ["/\\other.host", null],
      ["pergaminos/a", null],
      ["https://other.host/", null],
      ["", null],
      [null, null],
    ];
    for (const [href, want] of cases) expect(webAddress(base, href)).toBe(want);
  });

  it("loses scripts, event handlers and javascript: links", () => {
    (window as unknown as { __ran?: boolean }).__ran = false;
    const html = sanitizePageHtml(
      '<p id="keep">Texto</p><script>window.__ran = true</script>' +
        '<img src="x" onerror="window.__ran = true"><a href="javascript:window.__ran = true">l</a>' +
        '<a href="/ok" onclick="x()">ok</a><iframe src="https://x"></iframe>',
    );
    const root = document.createElement("div");
    root.innerHTML = html;
    expect(root.querySelector("#keep")?.textContent).toBe("Texto");
    expect(root.querySelector("script, iframe")).toBeNull();
    expect(root.querySelector("img")?.hasAttribute("onerror")).toBe(false);
    expect(root.querySelectorAll("a")[0]!.getAttribute("href")).toBeNull();
    expect(root.querySelectorAll("a")[1]!.getAttribute("href")).toBe("/ok");
    expect(root.querySelectorAll("a")[1]!.hasAttribute("onclick")).toBe(false);
  });

  it("keeps the table markup of Markdown pages and prefers html when set", () => {
    const body = pageBody({ markdown: "| # | Tier | Mut | D | N |\n|---|---|---|---|---|\n| 1 | a | m | d | n |" });
    expect(body).toContain('data-rank="1"');
    expect(body).toContain('data-tier="A"');
    expect(body).toContain('role="columnheader"');
    expect(pageBody({ html: "<p>h</p>", markdown: "m" })).toBe("<p>h</p>");
    expect(pageBody({})).toBe("");
  });
});

describe("going back", () => {
  const at = (p: Partial<Place>): Place => ({ cat: "c", section: null, entry: null, pageOpen: false, ...p });
  it.each([
    ["an entry's page returns to its hub", at({ section: "hub", entry: "e", pageOpen: true }), at({ section: "hub" })],
    ["a section's page returns to the category", at({ section: "s", pageOpen: true }), at({})],
    ["a hub returns to the category", at({ section: "hub" }), at({})],
    ["a category returns to the list", at({}), { cat: null, section: null, entry: null, pageOpen: false }],
  ])("%s", (_n, from, to) => {
    expect(back(from)).toEqual(to);
  });
});
