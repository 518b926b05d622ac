// Loading the minimap's images. Decoding goes through a loader so that the page can be
// driven without a browser's image decoder.

import type { Picture } from "./draw";

export interface LoadedPicture extends Picture {
  /** Frees the decoded pixels. */
  release(): void;
}

/** Fetches and decodes an image, scaled to `width` pixels wide when given. */
export type ImageLoader = (url: string, width: number | null) => Promise<LoadedPicture>;

export const browserImageLoader: ImageLoader = async (url, width) => {
  const res = await fetch(url);
  if (!res.ok) throw new Error(`image ${res.status}`);
  const blob = await res.blob();
  const bitmap = await createImageBitmap(
    blob,
    width !== null && width > 0 ? { resizeWidth: Math.round(width), resizeQuality: "high" } : { resizeQuality: "high" },
  );
  return { image: bitmap, width: bitmap.width, height: bitmap.height, release: () => bitmap.close() };
};
