// Where the map room's shapes draw. Its lines and marks lie on SVG renderers of their own, over
// the trails and waypoints, each holding at most `ROOM_CHUNK` shapes in the order they came: a
// room state that adds, moves or removes a shape makes the page paint again only the renderer
// that holds it, not every shape of the room and the trail with them. SVG rather than a canvas:
// the page's engine hands every canvas of the map over again whole at each frame, whatever
// changed, so a canvas more would cost every frame of the map, not only the room's.

import L from "leaflet";
import { ensurePane, keepingSvg } from "./renderers";

/** The pane of the room's lines and marks: over the trails and waypoints. */
export const ROOM_PANE = "voRoom";
/** The pane of the other players' dots and of the line being drawn: over the room's shapes. */
export const ROOM_TOP_PANE = "voRoomTop";
/** The most shapes one renderer of the room holds. Each renderer is a layer the page hands
 *  over at every frame: with the trails on renderers of their own, a room of 500 marks and 100
 *  lines costs the page least on one renderer (measured against 64 shapes each, about 3 ms a
 *  state less); past this many, a change repaints only the newest part of a larger room. */
export const ROOM_CHUNK = 1024;

interface Chunk {
  renderer: L.Renderer;
  /** The shapes it was given that are not off the map. */
  shapes: number;
}

export class RoomRenderers {
  /** The renderer of the players' dots and the line being drawn. */
  readonly top: L.Renderer;
  private chunks: Chunk[] = [];

  constructor(
    private readonly map: L.Map,
    private readonly size = ROOM_CHUNK,
  ) {
    ensurePane(map, ROOM_PANE, 455);
    ensurePane(map, ROOM_TOP_PANE, 456);
    this.top = keepingSvg({ pane: ROOM_TOP_PANE });
  }

  /** Gives a shape not yet on the map the newest renderer, or a new one when that is full: a
   *  shape that comes later lies over those before it, as in one renderer. */
  overlay<T extends L.Path>(shape: T): T {
    let chunk = this.chunks.at(-1);
    if (!chunk || chunk.shapes >= this.size) {
      chunk = { renderer: keepingSvg({ pane: ROOM_PANE }), shapes: 0 };
      this.chunks.push(chunk);
    }
    const held = chunk;
    held.shapes++;
    shape.options.renderer = held.renderer;
    // Counted from now until it leaves the map, and again when it comes back.
    let counted = true;
    shape.on("add", () => {
      if (!counted) this.back(held);
      counted = true;
    });
    shape.on("remove", () => {
      counted = false;
      this.left(held);
    });
    return shape;
  }

  /** Gives a shape the renderer over the room's shapes. */
  onTop<T extends L.Path>(shape: T): T {
    shape.options.renderer = this.top;
    return shape;
  }

  /** The renderers holding shapes, oldest first, with how many each holds. */
  counts(): number[] {
    return this.chunks.map((c) => c.shapes);
  }

  private back(chunk: Chunk): void {
    chunk.shapes++;
    // A renderer let go takes its place again under the newest; the map adds it back.
    if (!this.chunks.includes(chunk)) this.chunks.splice(Math.max(0, this.chunks.length - 1), 0, chunk);
  }

  private left(chunk: Chunk): void {
    chunk.shapes--;
    // An emptied renderer is let go, but the newest, which takes the next shape.
    if (chunk.shapes > 0 || chunk === this.chunks.at(-1)) return;
    this.chunks = this.chunks.filter((c) => c !== chunk);
    this.map.removeLayer(chunk.renderer);
  }
}
