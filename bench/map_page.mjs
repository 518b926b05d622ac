// The map page at a real map's size, in Chromium against the headless shell: the generated
// cache of about 19,000 items and 7,100 zone labels (ui/e2e/big_map.mjs), every layer and the
// zone labels on. Prints the time from the points' arrival to the first frame that shows
// them, and the page's busy time (Chromium's task duration) of one zoom step each way.
//
//   VO_PROGRAM=build/bench/vaelmor-overlay node bench/map_page.mjs
import { drawTime, startMapWorld, writeBigMapCache, zoomStepPageTime } from "../ui/e2e/big_map.mjs";


const world = await startMapWorld(writeBigMapCache, { width: 1600, height: 900 });
try {
  const { page } = world.view;
  const t = await drawTime(page);
  console.log(`map drawn: built ${t.build.toFixed(0)} ms, shown ${t.shown.toFixed(0)} ms after the points arrived`);
  for (const button of ["in", "out"]) {
    console.log(`zoom step (-${button}): ${(await zoomStepPageTime(page, button)).toFixed(0)} ms of page time`);
  }
} finally {
  await world.stop();
}
