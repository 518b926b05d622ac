// What the library tab makes of a page: its body as safe rich text, its gallery, and the
// address on the platform site that "Abrir en ..." opens.
import DOMPurify from "dompurify";
import { markdownToHtml } from "./markdown";

/** The page body without scripts, event handlers, `javascript:` links or other active
 *  content: library pages are remote text shown in a page that can call the host. */
export function sanitizePageHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select", "iframe", "object", "embed", "base", "meta", "link"],
    FORBID_ATTR: ["style", "srcset", "formaction", "action"],
  });
}

export interface PageDoc {
  title?: string | null;
  hint?: string | null;
  href?: string | null;
  html?: string | null;
  markdown?: string | null;
  image?: string | null;
  images?: { src?: string | null; alt?: string | null; caption?: string | null }[] | null;
  pending?: boolean | null;
  awaiting?: boolean | null;
}

export function pageBody(page: PageDoc): string {
  const raw = page.html ? page.html : markdownToHtml(typeof page.markdown === "string" ? page.markdown : "");
  return sanitizePageHtml(raw);
}

export function pageImages(page: PageDoc): { src: string; alt: string; caption: string | null }[] {
  if (!Array.isArray(page.images)) return [];
  return page.images
    .filter((im) => im && typeof im.src === "string" && im.src !== "")
    .map((im) => ({ src: im.src as string, alt: im.alt || page.title || "", caption: im.caption || null }));
}

/** The platform site's address of a page, or null: only a path that begins with one "/"
 *  stays on the platform's host ("@other.host" or "//other.host" would leave it). */
export function webAddress(base: string, href: unknown): string | null {
  if (typeof href !== "string" || !href.startsWith("/") || href.startsWith("//") || href.startsWith("/\\")) return null;
  try {
    const url = new URL(base + href);
    if (url.host !== new URL(base).host) return null;
    return base + href;
  } catch {
    return null;
  }
}
