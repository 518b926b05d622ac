// Both pages carry one Content-Security-Policy, and it limits scripts and images to the
// program's own schemes and the services' hosts.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";

function policyOf(page: string): Map<string, string[]> {
  const html = readFileSync(join(dirname(__dirname), page), "utf8");
  const doc = new DOMParser().parseFromString(html, "text/html");
  const metas = doc.querySelectorAll('meta[http-equiv="Content-Security-Policy"]');
  expect(metas.length, page).toBe(1);
  const out = new Map<string, string[]>();
  for (const part of (metas[0]?.getAttribute("content") ?? "").split(";")) {
    const [name, ...sources] = part.trim().split(/\s+/);
    if (name) out.set(name, sources);
  }
  return out;
}

describe("page policy", () => {
  const main = policyOf("index.html");
  const minimap = policyOf("minimap.html");

  it("is the same on both pages", () => {
    expect([...minimap.entries()]).toEqual([...main.entries()]);
  });

  it("admits images only from the program and named hosts", () => {
    const img = main.get("img-src") ?? [];
    expect(img.length).toBeGreaterThan(0);
    for (const needed of ["'self'", "vo-asset:", "asset:", "data:", "blob:", "http://127.0.0.1:*"]) expect(img).toContain(needed);
    for (const source of img) {
      expect(["*", "http:", "https:", "ws:", "wss:"]).not.toContain(source);
      if (source.startsWith("http")) expect(source, source).toMatch(/^(https:\/\/(\*\.)?[a-z0-9.-]+\.[a-z]+|http:\/\/(127\.0\.0\.1|localhost):\*)$/);
    }
    expect(main.get("script-src")).toEqual(["'self'", "vo:"]);
    expect(main.get("object-src")).toEqual(["'none'"]);
  });
});
