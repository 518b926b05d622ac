// The main window's tabs, one line each. A tab is a screen in its own folder and its line
// here; the shell draws the tab bar, counts the switch, applies the gate, keeps the screen
// mounted as asked and loads it when it is first shown. The fragment of the page address
// names the open tab.

import type { Component } from "svelte";

/** A screen loaded when it is first needed. Every screen is given `visible`. */
export type LazyScreen = () => Promise<{ default: Component<any> }>;

/** What a tab waits for before its screen shows: the map data, or a signed-in user. */
export type GateId = "map-data" | "signed-in";

/** "always": mounted from the start, hidden while another tab shows; "opened": kept once
 *  shown; "shown": mounted only while shown. */
export type KeepMounted = "always" | "opened" | "shown";

export interface TabEntry {
  id: string;
  /** Text key of the tab bar's label. */
  label: string;
  /** The feature counted when the user switches to the tab. */
  feature: string;
  gate?: GateId;
  keep: KeepMounted;
  /** The text shown in place of a screen that failed, and whether it offers a retry. */
  crashed?: { text: string; retry: boolean };
  /** Null while the screen is not built. */
  screen: LazyScreen | null;
}

const TAB_CRASHED = { text: "dino.crashed", retry: true };

export const TABS: readonly TabEntry[] = [
  { id: "map", label: "tab.map", feature: "fullmap_open", gate: "map-data", keep: "always", crashed: { text: "map.crashed", retry: false }, screen: () => import("../map/MapView.svelte") },
  { id: "dino", label: "tab.dino", feature: "dino_tab_open", gate: "signed-in", keep: "shown", crashed: TAB_CRASHED, screen: null },
  { id: "dinostorage", label: "tab.dinostorage", feature: "dino_tab_open", gate: "signed-in", keep: "opened", crashed: TAB_CRASHED, screen: () => import("../dinostorage/DinoStorageTab.svelte") },
  { id: "skins", label: "tab.skins", feature: "dino_tab_open", gate: "signed-in", keep: "opened", crashed: TAB_CRASHED, screen: () => import("../skins/SkinsTab.svelte") },
  { id: "biblioteca", label: "tab.biblioteca", feature: "guide_open", keep: "shown", crashed: TAB_CRASHED, screen: () => import("../biblioteca/LibraryTab.svelte") },
  { id: "settings", label: "tab.settings", feature: "settings_open", keep: "shown", screen: () => import("../settings/SettingsScreen.svelte") },
];

/** What a closed gate shows in place of the tab's screen: the first-run download (given
 *  `oncomplete`) and the server notice (given `auth`). Null while it is not built. */
export const GATE_SCREENS: Readonly<Record<GateId, LazyScreen | null>> = {
  "map-data": null,
  "signed-in": () => import("../auth/ServerOnlyNotice.svelte"),
};

/** The tab a fragment names ("#settings", "settings"); the first tab for anything else. */
export function tabFromHash(hash: string, tabs: readonly TabEntry[] = TABS): string {
  const name = hash.startsWith("#") ? hash.slice(1) : hash;
  return tabs.some((t) => t.id === name) ? name : (tabs[0]?.id ?? "");
}

/** The hotkey banner's list: each failure as its combination and the action's label. */
export function hotkeyFailureList(
  failures: readonly { action: string; spec: string }[],
  label: (key: string) => string,
): string {
  return failures.map((f) => `${f.spec} (${label(`hotkey.${f.action}`)})`).join(", ");
}
