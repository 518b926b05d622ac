// Web addresses of the maker and of the Kestrova platform.
//
// The platform's base address is a setting of the host (a built-in default that the
// environment can override for test servers). The pages start from the same built-in
// default and take the host's value, so that pages and host always name the same site. They
// ask for the address alone: asking for the sign-in address would begin a sign-in.

import { derived, get, writable } from "svelte/store";
import { kestrovaPlatformBaseUrl } from "./host/kestrova";

/** The version of the program, as the pages show it ("v0.2.40") and as the
 *  "X-Overlay-Version" header carries it. */
export const APP_VERSION = "0.2.40";

export const MAKER_SITE_URL = "https://vaelmorcorvan.com";
export const MAKER_SITE_DOMAIN = "vaelmorcorvan.com";

export const PLATFORM_BASE_URL_DEFAULT = "https://kestrova.gg";

/** The fixed path and query the host appends to the base address for the sign-in page. */
export const LOGIN_PATH = "/discord/login?next=%2Fauth%2Fdesktop%2Fdone";

/** The host name of a base address ("https://host" or "http://host:port"), or "" when it is none. */
export function hostOf(baseUrl: string): string {
  try {
    return new URL(baseUrl).host;
  } catch {
    return "";
  }
}

/** A base address as the host answers it ("https://host" or "http://host:port", no path),
 *  or null for anything else. */
export function checkedBase(base: unknown): string | null {
  if (typeof base !== "string" || !/^https?:\/\/[^/?#\s]+$/.test(base)) return null;
  return base;
}

/** The base address inside a sign-in address, or null when it does not have the expected form. */
export function baseFromLoginUrl(loginUrl: string): string | null {
  if (typeof loginUrl !== "string" || !loginUrl.endsWith(LOGIN_PATH)) return null;
  const base = loginUrl.slice(0, -LOGIN_PATH.length);
  if (!/^https?:\/\/[^/?#\s]+$/.test(base)) return null;
  return base;
}

export const platformBaseUrl = writable<string>(PLATFORM_BASE_URL_DEFAULT);
export const platformHost = derived(platformBaseUrl, (b) => hostOf(b));

export function currentPlatformBaseUrl(): string {
  return get(platformBaseUrl);
}

export function currentPlatformHost(): string {
  return hostOf(get(platformBaseUrl));
}

/** An address on the platform site: the base followed by a path that begins with "/". */
export function platformUrl(path = ""): string {
  return get(platformBaseUrl) + path;
}

/** Takes the platform address the host is configured with. Keeps the current one when the
 *  host's answer cannot be read. */
export async function syncPlatformFromHost(): Promise<void> {
  try {
    const base = checkedBase(await kestrovaPlatformBaseUrl());
    if (base) platformBaseUrl.set(base);
  } catch {
    // The default stays.
  }
}
