// The main window's page.
import { mount } from "svelte";
import "./app.css";
import AppShell from "./app/AppShell.svelte";
import type { ShellContent } from "./app/content";
import { installErrorReporting } from "./lib/host/core";
import { initLanguage } from "./lib/i18n";
import { syncPlatformFromHost } from "./lib/platform";
import { applyTheme } from "./lib/theme";
import SettingsScreen from "./settings/SettingsScreen.svelte";
import MapView from "./map/MapView.svelte";

installErrorReporting("main");
applyTheme();
void initLanguage().catch(() => {});
void syncPlatformFromHost();

// The screens of the tabs join here as they are built.
const content: ShellContent = {
  SettingsScreen,
  MapView,
};

const target = document.getElementById("app");
if (target) mount(AppShell, { target, props: { content } });
