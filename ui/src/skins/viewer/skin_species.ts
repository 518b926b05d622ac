// The creatures the 3D viewer can show: each species' model and textures in the companion
// service's asset store, and how the model is placed. Paths are relative to the store's
// prefix, which the host tells the page (the service's base URL followed by
// "/cdn/skinviewer/").

export interface SkinSpeciesRecord {
  name: string;
  glbModel: string;
  patterns: Record<number, string>;
  patternMasks?: Record<string, string>;
  racMap: string;
  normalMap: string;
  detailScale: number;
  glbScale: number;
  glbPosition: readonly [number, number, number];
  previewClip?: string;
}

type Row = [name: string, folder: string, glb: string, pattern: string, normal: string, rac: string,
  detail: number, scale: number, position: [number, number, number], clip?: string];

const ROWS: Row[] = [
  ["Allosaurus", "Allosaurus", "Allosaurus.glb", "T_Allosaurus_Adult_Pattern_1.png", "T_Allosaurus_N.webp", "T_Allosaurus_RAC.webp", 12, 0.0261, [0, -2.4, 0]],
  ["Beipiaosaurus", "Beipi", "Beipiaosaurus.glb", "T_Beipiaosaurus_Pattern_Adult_1.png", "Beipaosaurus_Adult_Normal.webp", "T_Beipiaosaurus_Adult_RAC.webp", 12, 0.06, [0, -2.4, 0]],
  ["Carnotaurus", "Carno", "Carnotaurus.glb", "T_Carno_Adult_Male_Pattern_1.png", "T_Carno_Default_New_N.webp", "T_Carno_Default_New_RAC.webp", 12, 0.0241, [0, -2.4, 0]],
  ["Ceratosaurus", "Cerato", "Ceratosaurus.glb", "T_Ceratosaurus_Adult_Pattern_1.png", "T_Cerato_Adult_N.webp", "T_Cerato_Adult_RAC.webp", 12, 0.0315, [0, -2.4, 0]],
  ["Deinosuchus", "Deino", "Deinosuchus.glb", "T_Deinosuchus_Adult_Pattern_M.png", "T_Deinosuchus_N.webp", "T_Deinosuchus_RAC.webp", 12, 0.0229, [0, -0.55, 1.5], "Swim_Idle_Surface"],
  ["Diabloceratops", "Dibble", "Diabloceratops.glb", "T_Diabloceratops_Adult_Pattern_1.png", "T_Diablo_Adult_N.webp", "T_Diablo_RAC.webp", 10, 0.03, [0, -2.4, 0]],
  ["Dilophosaurus", "Dilo", "Dilophosaurus.glb", "T_Dilophosaurus_Adult_Pattern_Default.png", "T_Dilo_Base_N.webp", "T_Dilo_Base_RAC.webp", 12, 0.027, [0, -2.4, 0]],
  ["Dryosaurus", "Dryo", "Dryosaurus.glb", "T_Dryosaurus_Adult_Pattern_1.png", "T_Dryosaurus_N.webp", "T_Dryosaurus_RAC.webp", 12, 0.047, [0, -2.4, 0]],
  ["Gallimimus", "Galli", "Gallimimus.glb", "T_Gallimimus_Adult_Pattern_1.png", "T_Galli_Adult_Base_N.webp", "T_Galli_Adult_Base_RAC.webp", 12, 0.03, [0, -2.45, 0.4]],
  ["Herrerasaurus", "Herrera", "Herrerasaurus.glb", "Herrera_Adult_Pattern.png", "T_Herrerasaurus_N.webp", "T_Herrerasaurus_RAC.webp", 12, 0.0574, [0, -2.4, 0]],
  ["Hypsilophodon", "Hypsi", "Hypsilophodon.glb", "T_Hypsilophodon_Adult_Pattern_1_Male.png", "T_Hypsilophodon_N.webp", "T_Hypsilophodon_RAC.webp", 12, 0.085, [0, -2.4, 0]],
  ["Kentrosaurus", "Kentro", "Kentrosaurus.glb", "T_Kentrosaurus_Adult_Pattern_1.png", "T_Kentrosaurus_Normal.webp", "T_Kentrosaurus_Mask_RAC.webp", 12, 0.039, [0, -2.4, 0]],
  ["Maiasaura", "Maiasaura", "Maiasaura.glb", "T_Maiasaura_Pattern_Adult_1.png", "T_Maiasaura_N.webp", "T_Maiasaura_RAC.webp", 12, 0.023, [-2.2, -2.25, 0.85]],
  ["Omniraptor", "Omni", "Omniraptor.glb", "T_Omniraptor_Adult_Pattern_1.png", "T_Omniraptor_N.webp", "T_Omniraptor_RAC.webp", 12, 0.047, [0, -2.4, 0]],
  ["Pachycephalosaurus", "Pachy", "Pachycephalosaurus.glb", "T_Pachycephalosaurus_Adult_Pattern_1.png", "T_Pachy_Default_New_N.webp", "T_Pachy_Default_New_RAC.webp", 12, 0.037, [0, -2.4, 0]],
  ["Pteranodon", "Pter", "Pteranodon.glb", "T_Pteranodon_Adult_Pattern_1.png", "T_Pteranodon_N.webp", "T_Pteranodon_RAC.webp", 12, 0.051, [0, -2.15, 0]],
  ["Stegosaurus", "Stego", "Stegosaurus.glb", "T_Stegosaurus_Adult_Pattern_1.png", "T_Stegosaurus_N.webp", "T_Stegosaurus_RAC.webp", 12, 0.0252, [0, -2.4, 0]],
  ["Tenontosaurus", "Teno", "Tenontosaurus.glb", "T_Tenontosaurus_Adult_Pattern_1.png", "T_Tenontosaurus_N.webp", "T_Tenontosaurus_RAC.webp", 12, 0.0248, [0, -2.4, 0]],
  ["Triceratops", "Triceratops", "Triceratops.glb", "T_Triceratops_Adult_Pattern_1.png", "T_Triceratops_N.webp", "T_Triceratops_RAC.webp", 12, 0.019, [0, -2.4, 0]],
  ["Troodon", "Troodon", "Troodon.glb", "T_Troodon_Adult_Pattern_1.png", "T_Troodon_N.webp", "T_Troodon_RAC.webp", 12, 0.065, [0, -2.4, 0]],
  ["Tyrannosaurus", "Tyrannosaurus", "Tyrannosaurus.glb", "T_Tyrannosaurus_Adult_Pattern_1.png", "T_Tyrannosaurus_N.webp", "T_Tyrannosaurus_RAC.webp", 12, 0.0195, [0, -2.55, 0]],
];

/** The species records, keyed by name, with paths relative to the asset prefix. */
export const skinSpecies: Readonly<Record<string, SkinSpeciesRecord>> = Object.fromEntries(
  ROWS.map(([name, folder, glb, pattern, normal, rac, detailScale, glbScale, glbPosition, previewClip]) => [
    name,
    {
      name,
      glbModel: `${folder}/${glb}`,
      patterns: { 1: `${folder}/${pattern}` },
      racMap: `${folder}/${rac}`,
      normalMap: `${folder}/${normal}`,
      detailScale,
      glbScale,
      glbPosition,
      ...(previewClip ? { previewClip } : {}),
    },
  ]),
);

export const sharedSkinAssets = { detailNormal: "shared/T_DinoSkinDetail_5_N.png" } as const;

/** A species key of the table, exactly (letter case included). */
export const hasSkinSpecies = (name: unknown): name is string =>
  typeof name === "string" && name !== "" && Object.hasOwn(skinSpecies, name);

/** The pattern texture the viewer paints: entry 1, else the first one. */
export function patternPath(record: SkinSpeciesRecord): string | undefined {
  return record.patterns[1] ?? Object.values(record.patterns)[0];
}
