// A private X display for the desktop shell's end-to-end test: Xvfb on a free display number,
// windows found and clicked and typed into with xdotool, and window pictures taken with
// ImageMagick's import, read back as RGB pixels.

import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const XVFB_TIMEOUT_MS = 20_000;

/** Xvfb on the display number it picks itself (told through -displayfd). Resolves with the
 *  display name, `tool(program, args)` to run an X client on it, and `stop`. */
export async function startXServer(screen = "1600x1000x24") {
  const child = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  let timer;
  const number = await new Promise((resolve, reject) => {
    let text = "";
    timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`Xvfb told no display within ${XVFB_TIMEOUT_MS} ms\n${stderr}`));
    }, XVFB_TIMEOUT_MS);
    child.on("error", (e) => reject(new Error(`Xvfb could not start (install the xvfb package): ${e.message}`)));
    child.on("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it told its display\n${stderr}`)));
    child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
  }).finally(() => clearTimeout(timer));
  const display = `:${number}`;
  return {
    display,
    async tool(program, args) {
      const { stdout } = await run(program, args, { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20, encoding: "buffer" });
      return stdout;
    },
    async stop() {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/** The visible top-level windows of process `pid` with their size: [{ id, width, height }]. */
export async function windowsOf(x, pid) {
  let ids;
  try {
    ids = String(await x.tool("xdotool", ["search", "--onlyvisible", "--pid", String(pid)])).split(/\s+/).filter(Boolean);
  } catch {
    return []; // xdotool ends with 1 while it finds none
  }
  const out = [];
  for (const id of ids) {
    const g = /Geometry: (\d+)x(\d+)/.exec(String(await x.tool("xdotool", ["getwindowgeometry", id])));
    if (g) out.push({ id, width: Number(g[1]), height: Number(g[2]) });
  }
  return out;
}

/** A click with the left button at (`left`, `top`) of window `id`. */
export async function clickAt(x, id, left, top) {
  await x.tool("xdotool", ["mousemove", "--window", id, String(Math.round(left)), String(Math.round(top)), "click", "1"]);
}

/** Keys pressed one after another, to the window that has the focus ("Tab", "Return"). */
export async function pressKeys(x, ...keys) {
  await x.tool("xdotool", ["key", "--delay", "50", ...keys]);
}

/** The picture of window `id` as it is on the screen, written as PNG to `file`; resolves
 *  with its pixels: { width, height, rgb } (3 bytes a pixel, row by row). */
export async function captureWindow(x, id, file) {
  await x.tool("import", ["-window", id, file]);
  const [width, height] = String(await x.tool("identify", ["-format", "%w %h", file])).trim().split(" ").map(Number);
  const rgb = await x.tool("convert", [file, "-depth", "8", "rgb:-"]);
  if (rgb.length !== width * height * 3) throw new Error(`${file}: ${rgb.length} bytes of pixels for ${width}x${height}`);
  return { width, height, rgb };
}
