// The skin viewer's data: the species that have a 3D model and the viewer's default
// palette. The viewer itself fills in the models.

import { hasSkinSpecies, skinSpecies } from "./viewer/skin_species";

export const skinModels: readonly string[] = Object.keys(skinSpecies);

/** A species name has a model when it is one of the viewer's species, exactly. */
export const isSkinSpecies: (name: string | null | undefined) => name is string = hasSkinSpecies;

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
