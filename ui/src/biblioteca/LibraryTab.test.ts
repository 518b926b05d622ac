import { beforeEach, describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import LibraryTab from "./LibraryTab.svelte";
import { installFakeBridge } from "../test/fake_bridge";
import { applySettingsLanguage } from "../lib/i18n";

const flush = async () => {
  for (let i = 0; i < 6; i++) {
    await new Promise((r) => setTimeout(r, 0));
    await tick();
  }
};

// The catalogue and its pages come from the platform: ids may repeat or be missing.
const catalog = {
  categories: [
    {
      id: "fauna",
      title: "Fauna",
      sections: [
        { id: "rex", title: "Rex" },
        { id: "rex", title: "Rex bis" },
        { title: "Sin id" },
      ],
    },
    { id: "fauna", title: "Fauna bis" },
    { title: "Categoría sin id" },
  ],
};
const page = {
  title: "Rex",
  body: "<p>texto</p>",
  images: [
    { src: "/img/a.png", caption: "uno" },
    { src: "/img/a.png", caption: "dos" },
    { src: "/img/b.png", caption: "tres" },
  ],
};

beforeEach(() => {
  applySettingsLanguage({});
  installFakeBridge({ pergaminos_catalog: () => catalog, pergaminos_page: () => page });
});

describe("LibraryTab over repeated or missing ids", () => {
  it("shows every category, every entry and every image of a page", async () => {
    render(LibraryTab);
    await flush();
    const cards = [...document.querySelectorAll(".bib-card strong")].map((e) => e.textContent);
    expect(cards).toEqual(["Fauna", "Fauna bis", "Categoría sin id"]);

    await fireEvent.click(screen.getByText("Fauna"));
    await flush();
    expect([...document.querySelectorAll(".bib-row-title")].map((e) => e.textContent)).toEqual(["Rex", "Rex bis", "Sin id"]);

    await fireEvent.click(screen.getByText("Rex"));
    await flush();
    expect([...document.querySelectorAll(".bib-gallery figcaption")].map((e) => e.textContent)).toEqual(["uno", "dos", "tres"]);
  });
});
