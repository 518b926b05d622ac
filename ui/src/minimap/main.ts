// The minimap window's page. It announces itself with "minimap://ready" once it has
// started, also when the start failed, so the host's supervisor does not wait for it.
import { mount } from "svelte";
import Minimap from "./Minimap.svelte";
import { emitMinimapReady, installErrorReporting, logError } from "../lib/host";
import { initLanguage } from "../lib/i18n";
import { applyTheme } from "../lib/theme";

installErrorReporting("minimap");

async function start(): Promise<void> {
  try {
    applyTheme();
    await initLanguage();
    const target = document.getElementById("minimap");
    if (target) mount(Minimap, { target });
  } catch (e) {
    void logError(`[minimap] start failed: ${e instanceof Error ? e.message : String(e)}`).catch(() => {});
  } finally {
    void emitMinimapReady().catch(() => {});
  }
}

void start();
