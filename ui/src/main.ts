// The main window's page.
import { mount } from "svelte";
import "./app.css";
import AppShell from "./app/AppShell.svelte";
import { installErrorReporting } from "./lib/host/core";
import { initLanguage } from "./lib/i18n";
import { syncPlatformFromHost } from "./lib/platform";
import { applyTheme } from "./lib/theme";

installErrorReporting("main");
applyTheme();
void initLanguage().catch(() => {});
void syncPlatformFromHost();

const target = document.getElementById("app");
if (target) mount(AppShell, { target });
