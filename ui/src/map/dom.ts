// The HTML of the map's markers and tooltips. Every text that comes from data (labels,
// names, notes, player and creature names) is inserted as a text node, and colours from
// data are set through the style object, so nothing from outside is ever parsed as HTML.

import { COLORS } from "../lib/constants";

const SVG_NS = "http://www.w3.org/2000/svg";

/** A span holding `text` as text. */
export function textSpan(text: string, className?: string): HTMLSpanElement {
  const s = document.createElement("span");
  if (className) s.className = className;
  s.textContent = text;
  return s;
}

/** A room note's icon: 📝 in a span bordered with the owner's colour. */
export function noteIconContent(ownerColor: string): HTMLSpanElement {
  const s = textSpan("📝", "room-note-icon");
  s.style.borderColor = ownerColor;
  return s;
}

/** A room player's tooltip: the name in bold and, when known, a line with the creature. */
export function playerTooltipContent(name: string, dinosaur: string | null): HTMLDivElement {
  const d = document.createElement("div");
  const b = document.createElement("b");
  b.textContent = name;
  d.appendChild(b);
  if (dinosaur) {
    d.appendChild(document.createElement("br"));
    d.appendChild(document.createTextNode(dinosaur));
  }
  return d;
}

export const ARROW_PATH = "M14 2 L24 24 L14 18 L4 24 Z";

function svgEl<K extends keyof SVGElementTagNameMap>(tag: K, attrs: Record<string, string>): SVGElementTagNameMap[K] {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  return el;
}

export interface PlayerArrow {
  /** The marker's content; stays the same element for the life of the marker. */
  readonly element: HTMLDivElement;
  /** Rotates to the heading and shows the arrow, or shows the dot without a heading. */
  setHeading(headingDeg: number | null): void;
  setColors(colors: { arrow: string; point: string }): void;
}

/** The player's marker: an arrow (with a heading) and a dot (without), each drawn twice: a
 *  dark outline under a light stroke. */
export function createPlayerArrow(colors: { arrow: string; point: string }): PlayerArrow {
  const element = document.createElement("div");
  element.className = "player-arrow-inner no-heading";
  element.dataset.testid = "player-arrow";
  const svg = svgEl("svg", { width: "28", height: "28", viewBox: "0 0 28 28" });
  const arrow = svgEl("g", { class: "arrow-glyph" });
  const arrowFills: SVGElement[] = [];
  for (const [stroke, width] of [
    [COLORS.playerArrowOutline, "3"],
    ["rgba(255,255,255,0.9)", "1.2"],
  ] as const) {
    const p = svgEl("path", { d: ARROW_PATH, stroke, "stroke-width": width, "stroke-linejoin": "round", fill: colors.arrow });
    arrowFills.push(p);
    arrow.appendChild(p);
  }
  const dot = svgEl("g", { class: "dot-glyph" });
  const dotFills: SVGElement[] = [];
  for (const [stroke, width] of [
    [COLORS.playerArrowOutline, "3"],
    ["rgba(255,255,255,0.9)", "1.5"],
  ] as const) {
    const c = svgEl("circle", { cx: "14", cy: "14", r: "6.5", stroke, "stroke-width": width, "stroke-linejoin": "round", fill: colors.point });
    dotFills.push(c);
    dot.appendChild(c);
  }
  svg.appendChild(arrow);
  svg.appendChild(dot);
  element.appendChild(svg);

  // The heading last shown: a sample that keeps it touches nothing, as every write to the
  // element's class, style or attributes costs the page a style pass in the next frame.
  let shown: string | undefined;
  return {
    element,
    setHeading(headingDeg) {
      const heading = headingDeg === null ? "" : String(headingDeg);
      if (heading === shown) return;
      shown = heading;
      if (headingDeg === null || !Number.isFinite(headingDeg)) {
        element.classList.add("no-heading");
        element.style.transform = "";
      } else {
        element.classList.remove("no-heading");
        element.style.transform = `rotate(${headingDeg}deg)`;
      }
      element.dataset.heading = heading;
    },
    setColors(c) {
      for (const p of arrowFills) p.setAttribute("fill", c.arrow);
      for (const p of dotFills) p.setAttribute("fill", c.point);
    },
  };
}
