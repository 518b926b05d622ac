// The update gate's decisions: whether a status calls for an install, what the screens
// show of it, and where a failed install leaves the user.

import { errorText, stripErrorPrefix } from "../lib/host/bridge";
import type { UpdateStatus } from "../lib/host/core";

export type Phase = "checking" | "installing" | "blocked" | "ready";

/** Every available or required update is installed before the application shows. */
export function wantsInstall(status: UpdateStatus | null): boolean {
  return status?.updateRequired === true || status?.updateAvailable === true;
}

/** Where a failed install leaves the user. Only a required update keeps the application
 *  hidden; an optional one that cannot be installed must not lock the user out. */
export function phaseAfterFailedInstall(status: UpdateStatus | null): Phase {
  return status?.updateRequired === true ? "blocked" : "ready";
}

/** The text of a failed install: the rejection without a leading "Error: ". */
export function installErrorText(reason: unknown): string {
  return stripErrorPrefix(errorText(reason));
}

/** The values of the blocked screen's body. */
export function requiredBodyParams(status: UpdateStatus | null): { current: string; latest: string } {
  return {
    current: status?.currentVersion || "?",
    latest: status?.latestVersion || status?.minVersion || "?",
  };
}

/** The installing screen's version line, or null when the status names no newer version. */
export function versionLine(status: UpdateStatus | null): string | null {
  if (!status?.latestVersion) return null;
  return `${status.currentVersion ?? ""} → ${status.latestVersion}`;
}
