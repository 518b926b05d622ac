// The skin viewer's data: the species that have a 3D model and the viewer's default
// palette. The viewer itself fills in the models.

export const skinModels: readonly string[] = [
  "Allosaurus", "Beipiaosaurus", "Carnotaurus", "Ceratosaurus", "Deinosuchus", "Diabloceratops", "Dilophosaurus",
  "Dryosaurus", "Gallimimus", "Herrerasaurus", "Hypsilophodon", "Kentrosaurus", "Maiasaura", "Omniraptor",
  "Pachycephalosaurus", "Pteranodon", "Stegosaurus", "Tenontosaurus", "Triceratops", "Troodon", "Tyrannosaurus",
];

/** A species name has a model when it is one of the names above, exactly. */
export function isSkinSpecies(name: string | null | undefined): name is string {
  return typeof name === "string" && skinModels.includes(name);
}

export type SkinPalette = Record<string, string>;

export const defaultSkinPalette: Readonly<SkinPalette> = {
  body: "#6f8d44",
  markings: "#364725",
  flank: "#7b6a42",
  underbelly: "#b2b08e",
  detail: "#71815d",
  display: "#d5f38f",
  eyes: "#ffd76b",
  teeth: "#e8e2d0",
  mouth: "#7a3b3b",
  claws: "#3a3a3a",
};
