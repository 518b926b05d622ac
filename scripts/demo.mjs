// `make demo`: the whole product on this machine. Starts the stand-in (every outside service,
// with its fixture world), then the program pointed at it with a fresh data folder, signs the
// user in (the fixture account on the game server, whose live character moves the map's player)
// through the deep link the browser would hand back, and to the companion service (so the
// minimap shows its quest panel). Without a display the headless shell serves the pages, joins
// the scripted second player's room and prints the address to open; with one the GTK shell
// opens, and the room's code is printed to type into the room panel.
// The demo binds no global hotkeys (they would be grabbed on the user's own desktop); with
// VO_DEMO_HOTKEYS=1 it keeps the default ones. Ctrl+C stops everything.
//
//   node scripts/demo.mjs BUILD_DIR
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const build = path.resolve(process.argv[2] ?? "build/demo");
process.env.VO_PROGRAM ??= path.join(build, "vaelmor-overlay");
const { makeFolders, Program, programEnvironment, removeFolders, signIn, startStandin, unboundHotkeys, UI_DIR } = await import(
  "../ui/e2e/harness.mjs"
);

// Every point layer on, so the map shows what the map sites gave.
const DEMO_LAYERS = Object.fromEntries(
  ["patrol", "migration", "sanctuary", "food", "water", "mudwallow", "saltlick", "animal", "landmark", "region"].map((k) => [k, true]),
);
const folders = makeFolders();
fs.mkdirSync(folders.roaming, { recursive: true });
const settings = { layers: DEMO_LAYERS, kestrova: { show_quests_panel: true, use_map_position: true }, vornpilot: { show_quests_panel: true } };
if (process.env.VO_DEMO_HOTKEYS !== "1") settings.hotkeys = unboundHotkeys();
fs.writeFileSync(path.join(folders.roaming, "settings.json"), JSON.stringify(settings));
const standin = await startStandin(path.join(folders.root, "sites"), path.join(UI_DIR, "..", "tests", "mapdata", "fixtures", "cache"));
console.log("stand-in services:");
for (const [name, url] of Object.entries(standin.urls)) console.log(`  ${name.padEnd(10)} ${url}`);
for (const [k, v] of Object.entries(standin.env)) console.log(`export ${k}=${v}`);
console.log(`data folder: ${folders.root}`);

let stopping = false;
let stopProgram = async () => {};

if (process.env.DISPLAY || process.env.WAYLAND_DISPLAY) {
  // The program's own environment (the places it reads the demo's settings from), with the display.
  const env = programEnvironment(folders, standin.env);
  for (const k of ["DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"]) if (process.env[k]) env[k] = process.env[k];
  const child = spawn(process.env.VO_PROGRAM, ["--shell", "gtk"], { cwd: folders.work, env, stdio: "inherit" });
  console.log(`the scripted player's room: ${standin.room} (type it in the room panel over the map)`);
  console.log("the GTK window opens; press the sign-in button and the demo hands the sign-in link over");
  // The GTK shell takes no commands on standard input: the links go the way a browser hands them
  // over, as a second launch (each one raises the window). The sign-in link counts only while a
  // sign-in the user began is pending, so it is handed over every two seconds until the account's
  // token is stored; after three minutes the demo stops trying. The companion's token link counts
  // only for a companion sign-in the user began too, so that one is left to the user: its Steam
  // sign-in window comes straight back from the stand-in, signed in.
  const launch = (link) => spawn(process.env.VO_PROGRAM, [link], { cwd: folders.work, env, stdio: "ignore" });
  const signedIn = () => fs.existsSync(path.join(folders.local, "vaelmorcorvan_auth_token.bin"));
  const timer = setInterval(() => {
    if (!signedIn()) {
      launch("vaelmorcorvan-map://auth?code=player");
      return;
    }
    clearInterval(timer);
    console.log("signed in; press the companion's Steam sign-in to sign in to the companion service");
  }, 2000);
  setTimeout(() => clearInterval(timer), 180_000);
  child.on("exit", () => shutdown());
  stopProgram = async () => {
    clearInterval(timer);
    if (child.exitCode === null) {
      child.kill("SIGTERM");
      await new Promise((r) => child.on("exit", r));
    }
  };
} else {
  const program = new Program({ folders, env: standin.env });
  const serving = await program.serving();
  const auth = await signIn(program, "player");
  console.log(`signed in: ${auth.loggedIn === true}`);
  const companion = await program.call("main", "vornpilot_set_token", { token: standin.token });
  console.log(companion.ok ? "signed in to the companion service" : `the companion sign-in failed: ${JSON.stringify(companion.error)}`);
  const joined = await program.call("main", "maproom_join", { room: standin.room });
  console.log(
    joined.ok
      ? `joined the scripted player's room ${standin.room}`
      : `joining the room ${standin.room} failed (${JSON.stringify(joined.error)}): type it in the room panel over the map`,
  );
  console.log(`open in Chromium: ${serving.url}`);
  console.log(`the minimap page: ${serving.origin}/minimap.html?token=${serving.token}`);
  program.exited.then(() => shutdown());
  stopProgram = () => program.stop();
}
console.log("Ctrl+C stops everything");

async function shutdown() {
  if (stopping) return;
  stopping = true;
  await stopProgram();
  await standin.stop();
  removeFolders(folders);
  process.exit(0);
}
process.on("SIGINT", shutdown);
process.on("SIGTERM", shutdown);
