// three.js and the add-ons the viewer uses, fetched as separate modules the first time a
// viewer loads, never with the page.

export type ThreeModule = typeof import("three");
export interface ThreeModules {
  THREE: ThreeModule;
  GLTFLoader: typeof import("three/examples/jsm/loaders/GLTFLoader.js").GLTFLoader;
  OrbitControls: typeof import("three/examples/jsm/controls/OrbitControls.js").OrbitControls;
  SkeletonUtils: typeof import("three/examples/jsm/utils/SkeletonUtils.js");
}

let pendingCore: Promise<ThreeModule> | null = null;
let pendingLoader: Promise<ThreeModules["GLTFLoader"]> | null = null;
let pendingRest: Promise<ThreeModules> | null = null;

export function loadThree(): Promise<ThreeModule> {
  pendingCore ??= import("three");
  return pendingCore;
}

export function loadGltfLoader(): Promise<ThreeModules["GLTFLoader"]> {
  pendingLoader ??= import("three/examples/jsm/loaders/GLTFLoader.js").then((m) => m.GLTFLoader);
  return pendingLoader;
}

/** three.js with the orbit controls and skeleton utilities. */
export function loadThreeModules(): Promise<ThreeModules> {
  pendingRest ??= Promise.all([
    loadThree(),
    loadGltfLoader(),
    import("three/examples/jsm/controls/OrbitControls.js"),
    import("three/examples/jsm/utils/SkeletonUtils.js"),
  ]).then(([THREE, GLTFLoader, controls, SkeletonUtils]) => ({
    THREE,
    GLTFLoader,
    OrbitControls: controls.OrbitControls,
    SkeletonUtils,
  }));
  // A failed fetch is tried again by the next viewer.
  pendingRest.catch(() => {
    pendingCore = pendingLoader = pendingRest = null;
  });
  return pendingRest;
}
