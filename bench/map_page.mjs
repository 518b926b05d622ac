// The map page at a real map's size, in Chromium against the headless shell: the generated
// cache of about 19,000 items and 7,100 zone labels (ui/e2e/big_map.mjs), every layer and the
// zone labels on. Prints the time from the points' arrival to the first frame that shows
// them, and the page's busy time (Chromium's task duration) of one zoom step.
//
//   VO_PROGRAM=build/bench/vaelmor-overlay node bench/map_page.mjs
import { drawTime, startMapWorld, writeBigMapCache } from "../ui/e2e/big_map.mjs";


const world = await startMapWorld(writeBigMapCache, { width: 1600, height: 900 });
try {
  const { page } = world.view;
  const t = await drawTime(page);
  console.log(`map drawn: built ${t.build.toFixed(0)} ms, shown ${t.shown.toFixed(0)} ms after the points arrived`);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  for (const button of [".leaflet-control-zoom-in", ".leaflet-control-zoom-out"]) {
    await page.waitForTimeout(500);
    const before = await busy();
    await page.click(button);
    await page.waitForTimeout(600);
    console.log(`zoom step (${button.slice(21)}): ${((await busy()) - before) * 1000 | 0} ms of page time`);
  }
} finally {
  await world.stop();
}
