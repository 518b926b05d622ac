// What a window picture ({ width, height, rgb }, see x_display.mjs) shows, in numbers.

const at = (img, x, y) => {
  const i = (y * img.width + x) * 3;
  return [img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]];
};

/** How many colours the picture holds: 1 for a blank window, hundreds where text is drawn
 *  (its edges are smoothed). */
export function colourCount(img) {
  const seen = new Set();
  for (let i = 0; i < img.rgb.length; i += 3) seen.add((img.rgb[i] << 16) | (img.rgb[i + 1] << 8) | img.rgb[i + 2]);
  return seen.size;
}

/** The first `w` × `h` box of the picture whose every pixel is light (each channel above
 *  `floor`): where a light control would stand on a dark page. Null when there is none. */
export function lightBox(img, w, h, floor = 200) {
  // A summed-area table of the light pixels.
  const W = img.width + 1;
  const sums = new Uint32Array(W * (img.height + 1));
  for (let y = 0; y < img.height; y++) {
    let row = 0;
    for (let x = 0; x < img.width; x++) {
      const [r, g, b] = at(img, x, y);
      row += r > floor && g > floor && b > floor ? 1 : 0;
      sums[(y + 1) * W + x + 1] = sums[y * W + x + 1] + row;
    }
  }
  for (let y = h; y <= img.height; y++) {
    for (let x = w; x <= img.width; x++) {
      const n = sums[y * W + x] - sums[(y - h) * W + x] - sums[y * W + x - w] + sums[(y - h) * W + x - w];
      if (n === w * h) return { left: x - w, top: y - h, width: w, height: h };
    }
  }
  return null;
}

/**
 * The runs of columns between `left` and `right` in the rows `top`..`bottom` that hold a
 * pixel of another colour than the one at (`left`, `top`), apart by more than `gap` columns:
 * the words of a line of text (or the items of a bar) from left to right, as
 * [{ left, right }].
 */
export function inkRuns(img, { left, right, top, bottom, gap }) {
  const ground = at(img, left, top).join();
  const runs = [];
  let last = -Infinity;
  for (let x = left; x < right; x++) {
    let ink = false;
    for (let y = top; y <= bottom && !ink; y++) ink = at(img, x, y).join() !== ground;
    if (!ink) continue;
    if (x - last > gap) runs.push({ left: x, right: x });
    runs[runs.length - 1].right = x;
    last = x;
  }
  return runs;
}
