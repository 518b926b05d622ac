// Who made the program, as the footer names it. The maker's own site comes from the
// frontend foundation (lib/platform.ts).

export const DEVELOPER_NAME = "Corvan";
export const DEVELOPER_SITE_URL = "https://vaelmorcorvan.com/about";

/** The left group of the footer: the build tag and the reload hint. */
export function buildLine(version: string, reloadHint: string): string {
  return `v${version} · ${reloadHint}`;
}
