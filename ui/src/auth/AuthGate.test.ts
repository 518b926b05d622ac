import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { createRawSnippet, tick } from "svelte";
import AuthGate from "./AuthGate.svelte";
import ServerOnlyNotice from "./ServerOnlyNotice.svelte";
import { installFakeBridge, type FakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";
import { platformBaseUrl, PLATFORM_BASE_URL_DEFAULT, syncPlatformFromHost } from "../lib/platform";
import type { AuthState } from "../lib/host/kestrova";

const flush = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

const children = createRawSnippet(() => ({ render: () => `<div data-testid="app">app</div>` }));

const user = (steamVerified: boolean) => ({ id: "u1", displayName: "Rexa", steamVerified });
const state = (over: Partial<AuthState> = {}): AuthState => ({
  loggedIn: true,
  guildMember: true,
  onKestrovaServer: false,
  user: user(true),
  error: null,
  ...over,
});
const signedOut = state({ loggedIn: false, guildMember: false, user: null });

let bridge: FakeBridge;
let answer: () => Promise<AuthState>;

beforeEach(() => {
  applySettingsLanguage({});
  platformBaseUrl.set(PLATFORM_BASE_URL_DEFAULT);
  answer = async () => signedOut;
  bridge = installFakeBridge({
    kestrova_auth_state: () => answer(),
    kestrova_login_url: () => "https://platform.test/discord/login?next=%2Fauth%2Fdesktop%2Fdone",
    kestrova_platform_base_url: () => "http://127.0.0.1:4100",
    "plugin:opener|open_url": () => null,
  });
});

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
const opened = () => calls("plugin:opener|open_url").map((c) => c.args.url);

describe("AuthGate", () => {
  it("shows only the loading mark until the first answer, forcing the account request", async () => {
    answer = () => new Promise(() => {});
    render(AuthGate, { children });
    await flush();
    expect(screen.getByText("…")).toBeTruthy();
    expect(screen.queryByTestId("app")).toBeNull();
    expect(screen.queryByText("Entrar con Discord")).toBeNull();
    expect(calls("kestrova_auth_state").map((c) => c.args)).toEqual([{ forceRefresh: true }]);
  });

  it.each([
    { name: "signed out", s: signedOut, guildLine: false },
    { name: "signed in outside the guild", s: state({ guildMember: false }), guildLine: false },
    { name: "refused by the guild", s: state({ loggedIn: false, guildMember: false, user: null, error: "guild-required" }), guildLine: true },
    { name: "an expired session", s: state({ loggedIn: false, guildMember: false, user: null, error: "session-expired" }), guildLine: false },
  ])("shows the sign-in screen when $name", async ({ s, guildLine }) => {
    answer = async () => s;
    render(AuthGate, { children });
    await flush();
    expect(screen.queryByTestId("app")).toBeNull();
    expect(screen.getByText("Inicia sesión con Discord")).toBeTruthy();
    expect(screen.getByText("Entrar con Discord")).toBeTruthy();
    expect(screen.queryByText("Debes unirte al Discord de Vaelmor Corvan para continuar.") !== null).toBe(guildLine);
  });

  it("lets the content through when signed in and a guild member", async () => {
    answer = async () => state();
    render(AuthGate, { children });
    await flush();
    expect(screen.getByTestId("app")).toBeTruthy();
    expect(screen.queryByText("Entrar con Discord")).toBeNull();
  });

  it("shows the login address with a copy button when the browser cannot be started, and not otherwise", async () => {
    const login = "https://platform.test/discord/login?next=%2Fauth%2Fdesktop%2Fdone";
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void written.push(text) },
    });
    let refuse = true;
    bridge.handlers.set("plugin:opener|open_url", () => {
      if (refuse) throw "xdg-open ended with exit code 4";
      return null;
    });
    render(AuthGate, { children });
    await flush();
    await fireEvent.click(screen.getByText("Entrar con Discord"));
    await flush();
    expect(opened()).toEqual([login]);
    const shown = screen.getByTestId("login-address");
    expect(shown.querySelector("code")!.textContent).toBe(login);
    expect(shown.textContent).toContain("No se pudo abrir el navegador.");
    await fireEvent.click(screen.getByText("Copiar dirección"));
    await flush();
    expect(written).toEqual([login]);
    expect(screen.getByText("Copiada")).toBeTruthy();
    // A later press that starts the browser takes the address away again.
    refuse = false;
    await fireEvent.click(screen.getByText("Entrar con Discord"));
    await flush();
    expect(screen.queryByTestId("login-address")).toBeNull();
  });

  it("opens the login address and waits for auth://changed, which lets the content in and out", async () => {
    render(AuthGate, { children });
    await flush();
    await fireEvent.click(screen.getByText("Entrar con Discord"));
    await flush();
    expect(opened()).toEqual(["https://platform.test/discord/login?next=%2Fauth%2Fdesktop%2Fdone"]);
    expect(screen.queryByTestId("app")).toBeNull();
    bridge.fire("auth://changed", state());
    await flush();
    expect(screen.getByTestId("app")).toBeTruthy();
    // The refresh thread's next answer refuses the guild: the screen is back, with its line.
    bridge.fire("auth://changed", state({ loggedIn: false, guildMember: false, user: null, error: "guild-required" }));
    await flush();
    expect(screen.queryByTestId("app")).toBeNull();
    expect(screen.getByText("Debes unirte al Discord de Vaelmor Corvan para continuar.")).toBeTruthy();
  });

  it.each([
    { name: "the answer", first: "event", last: "answer" },
    { name: "the event", first: "answer", last: "event" },
  ])("an event before the first answer: $name, coming last, decides", async ({ last }) => {
    let resolve!: (s: AuthState) => void;
    answer = () => new Promise((r) => (resolve = r));
    render(AuthGate, { children });
    await flush();
    if (last === "answer") {
      bridge.fire("auth://changed", state());
      await flush();
      expect(screen.getByTestId("app")).toBeTruthy();
      resolve(signedOut);
      await flush();
      expect(screen.queryByTestId("app")).toBeNull();
      expect(screen.getByText("Entrar con Discord")).toBeTruthy();
    } else {
      resolve(signedOut);
      await flush();
      bridge.fire("auth://changed", state());
      await flush();
      expect(screen.getByTestId("app")).toBeTruthy();
    }
  });

  it("speaks English when the setting says so, and leaves its listener when it goes", async () => {
    applySettingsLanguage({ language: "en" });
    const view = render(AuthGate, { children });
    await flush();
    expect(screen.getByText("Sign in with Discord", { selector: "h1" })).toBeTruthy();
    expect(screen.getByText("Sign in with Discord", { selector: "button" })).toBeTruthy();
    expect(bridge.listenerCount("auth://changed")).toBe(1);
    view.unmount();
    await flush();
    expect(bridge.listenerCount("auth://changed")).toBe(0);
  });
});

describe("ServerOnlyNotice", () => {
  const steamLine = /Enlaza y verifica tu cuenta de Steam/;
  const joinLine = "Steam enlazado. Entra al servidor de juego Vaelmor Corvan — la detección se actualiza cada ~15 s mientras el juego está abierto.";

  it.each([
    { name: "no state", auth: null, steam: false, join: false },
    { name: "no user", auth: state({ user: null }), steam: false, join: false },
    { name: "Steam not verified", auth: state({ user: user(false) }), steam: true, join: false },
    { name: "verified, off the server", auth: state(), steam: false, join: true },
    { name: "verified, on the server", auth: state({ onKestrovaServer: true }), steam: false, join: false },
  ])("with $name", async ({ auth, steam, join }) => {
    render(ServerOnlyNotice, { auth });
    await flush();
    expect(screen.getByText("Solo en el servidor Vaelmor Corvan")).toBeTruthy();
    expect(screen.getByText("Visitar Vaelmor Corvan")).toBeTruthy();
    expect(screen.queryByText(steamLine) !== null).toBe(steam);
    expect(screen.queryByText("Enlazar Steam en el panel") !== null).toBe(steam);
    expect(screen.queryByText(joinLine) !== null).toBe(join);
  });

  it("opens the platform the host names, and its account page", async () => {
    await syncPlatformFromHost();
    expect(calls("kestrova_login_url")).toEqual([]);  // no sign-in begun for the address
    render(ServerOnlyNotice, { auth: state({ user: user(false) }) });
    await flush();
    expect(screen.getAllByText(/127\.0\.0\.1:4100/).length).toBe(2);  // the body and the Steam line
    await fireEvent.click(screen.getByText("Enlazar Steam en el panel"));
    await fireEvent.click(screen.getByText("Visitar Vaelmor Corvan"));
    await flush();
    expect(opened()).toEqual(["http://127.0.0.1:4100/panel/settings", "http://127.0.0.1:4100"]);
  });

  it("keeps the built-in address when the host's answer is no base address", async () => {
    bridge.handlers.set("kestrova_platform_base_url", () => "https://evil.test/path");
    await syncPlatformFromHost();
    render(ServerOnlyNotice, { auth: null });
    await flush();
    await fireEvent.click(screen.getByText("Visitar Vaelmor Corvan"));
    await flush();
    expect(opened()).toEqual([PLATFORM_BASE_URL_DEFAULT]);
  });
});
