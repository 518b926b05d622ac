// The settings document every screen of a page reads: the host's merged document, kept
// current by "settings://changed" and by the answers of the screens' own patches.

import { getSettings, onSettingsChanged, type Settings } from "./host/core";
import { SharedValue } from "./shared_value.svelte";

export const settingsState = new SharedValue<Settings>(getSettings, onSettingsChanged);
