// Map data of the myvornmap site: point records in world units, zones in the SVG frame.
window.MAP_DATA = {
  version: "0.21.7",
  points: [
    { id: 101, key: "saltrock", name: "Salt Rock", ueX: 100, ueY: 200, z: 5 },
    { id: 102, key: "mudwallow",
      ueX: -15000.5,
      ueY: 32000.25 },
    { id: 103, key: "water", ueX: 5, ueY: 6 },
    { id: 104, key: "saltrock", ueX: 1.2.3, ueY: 7 },
    { id: 105, key: "saltrock", ueX: .5, ueY: 5. },
    { id: 106, key: "mudwallow", ueX: 12, ueY: ٣ },
    { id: 107, key: "saltrock", ueX: -231654.353, ueY: 52099.673 },
  ],
  sanctuary: {
    color: "#3a7",
    shapes: [
      { type: "circle", cx: 500, cy: 501.5, r: 10, label: "Old Grove" },
      { type: "polygon", points: "0,0 1000,1003 500,500", label: "Valley" },
      { type: "circle", cx: 100, cy: 200, r: ., label: "Skipped" },
      { type: "circle", cx: 250, cy: 250, r: 5, label: "" },
    ],
  },
  migration: {
    shapes: [
      { type: "circle", cx: 600, cy: 400, r: 20, label: "Herd Route" },
      { type: "polygon", points: "10,10 20,20 30,10 nan,5", label: "Lake MMZs" },
    ],
  },
  patrol: {
    shapes: [
      { type: "polygon", points: "12 1,2,3", label: "Nothing" },
      { type: "polygon", points: "100,100", label: "Lone" },
    ],
  },
};
