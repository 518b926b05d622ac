// What the application shell shows inside its tabs. The screens are built in their own
// folders and handed to the shell here; a tab whose screen is not given shows an empty body.

import type { Component } from "svelte";
import type { AuthState } from "../lib/host/kestrova";

export interface ShellContent {
  MapView?: Component<{ visible: boolean }>;
  FirstRunDownload?: Component<{ oncomplete: () => void }>;
  SettingsScreen?: Component;
  LiveDinoTab?: Component;
  DinoStorageTab?: Component;
  SkinsTab?: Component;
  LibraryTab?: Component;
  ServerOnlyNotice?: Component<{ auth: AuthState | null }>;
}
