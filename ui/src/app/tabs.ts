// The main window's tabs, chosen by the fragment of the page address.

export const TABS = ["map", "dino", "dinostorage", "skins", "biblioteca", "settings"] as const;
export type Tab = (typeof TABS)[number];

export const DEFAULT_TAB: Tab = "map";

/** The platform tabs: shown only to a signed-in user. */
export const PLATFORM_TABS: readonly Tab[] = ["dino", "dinostorage", "skins"];

/** The feature counted when the user switches to a tab. */
export const TAB_FEATURE: Readonly<Record<Tab, string>> = {
  map: "fullmap_open",
  dino: "dino_tab_open",
  dinostorage: "dino_tab_open",
  skins: "dino_tab_open",
  biblioteca: "guide_open",
  settings: "settings_open",
};

/** The tab a fragment names ("#settings", "settings"); the default for anything else. */
export function tabFromHash(hash: string): Tab {
  const name = hash.startsWith("#") ? hash.slice(1) : hash;
  return (TABS as readonly string[]).includes(name) ? (name as Tab) : DEFAULT_TAB;
}

/** The hotkey banner's list: each failure as its combination and the action's label. */
export function hotkeyFailureList(
  failures: readonly { action: string; spec: string }[],
  label: (key: string) => string,
): string {
  return failures.map((f) => `${f.spec} (${label(`hotkey.${f.action}`)})`).join(", ");
}
