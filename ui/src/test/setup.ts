import { afterEach } from "vitest";
import { cleanup } from "@testing-library/svelte";

afterEach(() => {
  cleanup();
  delete window.__VO_BRIDGE__;
  window.location.hash = "";
});
