// The minimap window's page. It announces itself with "minimap://ready" once it has
// started, also when the start failed, so the host's supervisor does not wait for it.
import { mount } from "svelte";
import Minimap from "./Minimap.svelte";
import { errorText } from "../lib/host/bridge";
import { installErrorReporting, logError } from "../lib/host/core";
import { announceReady } from "./page";

installErrorReporting("minimap");

try {
  const target = document.getElementById("minimap-app");
  if (!target) throw new Error("no page root");
  mount(Minimap, { target });
} catch (e) {
  void logError(`[minimap] init failed: ${errorText(e)}`).catch(() => {});
  void announceReady();
}
