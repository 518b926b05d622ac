import { describe, expect, it } from "vitest";
import { installErrorText, phaseAfterFailedInstall, requiredBodyParams, versionLine, wantsInstall } from "./gate";
import type { UpdateStatus } from "../lib/host/core";

const status = (over: Partial<UpdateStatus> = {}): UpdateStatus => ({
  currentVersion: "0.2.40",
  latestVersion: "0.2.41",
  minVersion: "0.2.0",
  updateRequired: false,
  updateAvailable: true,
  downloadUrl: "https://dl.example/overlay.exe",
  notes: null,
  error: null,
  ...over,
});

describe("update gate rules", () => {
  it.each([
    [status({ updateRequired: true, updateAvailable: true }), true],
    [status({ updateRequired: false, updateAvailable: true }), true],
    [status({ updateRequired: true, updateAvailable: false }), true],
    [status({ updateRequired: false, updateAvailable: false }), false],
    [status({ updateAvailable: false, error: "fetch-failed: timeout", latestVersion: null }), false],
    [null, false],
  ])("%j installs: %s", (s, want) => {
    expect(wantsInstall(s)).toBe(want);
  });

  it.each([
    [status({ updateRequired: true }), "blocked"],
    [status({ updateRequired: false }), "ready"],
    [null, "ready"],
  ])("a failed install of %j leads to %s", (s, phase) => {
    expect(phaseAfterFailedInstall(s)).toBe(phase);
  });

  it.each([
    ["Error: download-not-exe", "download-not-exe"],
    ["no-download-url", "no-download-url"],
    ["Error:download", "Error:download"],
    [new Error("rename-new: denied"), "rename-new: denied"],
  ])("install error %j shows %j", (reason, text) => {
    expect(installErrorText(reason)).toBe(text);
  });

  it.each([
    [status(), { current: "0.2.40", latest: "0.2.41" }],
    [status({ latestVersion: null, minVersion: "0.3.0" }), { current: "0.2.40", latest: "0.3.0" }],
    [status({ latestVersion: null, minVersion: null }), { current: "0.2.40", latest: "?" }],
    [null, { current: "?", latest: "?" }],
  ])("body values of %j", (s, params) => {
    expect(requiredBodyParams(s)).toEqual(params);
  });

  it.each([
    [status(), "0.2.40 → 0.2.41"],
    [status({ latestVersion: null }), null],
  ])("version line of %j", (s, line) => {
    expect(versionLine(s)).toBe(line);
  });
});
