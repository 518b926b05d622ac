// How the room panel's screens show a refused command.

import { errorText, stripErrorPrefix } from "../lib/host/bridge";
import { t } from "../lib/i18n";

/** Screens show a rejection without "Error: "; an invalid code gets its own words. */
export function roomErrorText(e: unknown): string {
  const text = stripErrorPrefix(errorText(e));
  return text.includes("invalid-room") ? t("room.invalid_code") : text;
}
