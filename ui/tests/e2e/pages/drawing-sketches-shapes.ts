// Sketches of the further shape, text, volume and forecasting tools for the drawing tools' test
// page, and the picture the image tool shows there.

import { pictures } from "../../../src/engine/drawings/catalogue/image";
import type { DrawingStyle } from "../../../src/engine/drawings/model";

export interface ShapeSketch {
  type: string;
  /** Points as (bars back from the newest shown, share of the price range); negative is ahead. */
  at: [number, number][];
  style?: Partial<DrawingStyle>;
  seeded?: boolean;
  /** Run the tool's creation step, as finishing a drawing does. */
  created?: boolean;
  /** Bars back the points are dragged to after creation, keeping their prices (a bars pattern's copy stretched elsewhere). */
  movedTo?: number[];
  /** Style changes for the hit test: shading that is not something to pick the drawing by. */
  hitStyle?: Partial<DrawingStyle>;
}

/** A 160 × 100 opaque picture: a gradient with a sun and a mountain, drawn here so nothing is fetched. */
function makePicture(): string {
  const c = document.createElement("canvas");
  c.width = 160;
  c.height = 100;
  const x = c.getContext("2d")!;
  const sky = x.createLinearGradient(0, 0, 0, 100);
  sky.addColorStop(0, "#2b6cb0");
  sky.addColorStop(1, "#f6ad55");
  x.fillStyle = sky;
  x.fillRect(0, 0, 160, 100);
  x.fillStyle = "#fbd38d";
  x.beginPath();
  x.arc(116, 34, 16, 0, Math.PI * 2);
  x.fill();
  x.fillStyle = "#22543d";
  x.beginPath();
  x.moveTo(0, 100);
  x.lineTo(52, 38);
  x.lineTo(92, 78);
  x.lineTo(120, 56);
  x.lineTo(160, 100);
  x.closePath();
  x.fill();
  return c.toDataURL("image/png");
}

export const SHAPE_PICTURE = makePicture();

/** Resolves once the picture is decoded in the cache the image tool paints from. */
export function pictureReady(): Promise<void> {
  return new Promise((resolve) => {
    if (pictures.get(SHAPE_PICTURE)) return resolve();
    const stop = pictures.listen(() => {
      if (pictures.get(SHAPE_PICTURE)) {
        stop();
        resolve();
      }
    });
  });
}

const noFill = { fill: false };
const wave = Array.from({ length: 20 }, (_, i) => [42 - i * 1.6, 0.45 + 0.2 * Math.sin(i / 3)] as [number, number]);

export const shapeSketches: ShapeSketch[] = [
  { type: "avwap", at: [[44, 0.5]], style: { o: { b1: true, b2: true } }, hitStyle: noFill },
  { type: "vprofile", at: [[44, 0.5], [10, 0.5]], style: { o: { valueArea: true } }, hitStyle: noFill },
  { type: "avprofile", at: [[30, 0.5]], hitStyle: noFill },
  { type: "highlighter", at: wave },
  { type: "arrowmarker", at: [[40, 0.3], [16, 0.7]], style: { text: "Buy" } },
  { type: "arrowup", at: [[25, 0.3]], style: { text: "Long" } },
  { type: "arrowdown", at: [[25, 0.75]], style: { text: "Short" } },
  { type: "rotrect", at: [[40, 0.3], [16, 0.55], [30, 0.78]], hitStyle: noFill },
  { type: "path", at: [[44, 0.3], [35, 0.6], [25, 0.4], [12, 0.7]], style: { leftEnd: true } },
  { type: "polyline", at: [[44, 0.3], [35, 0.72], [20, 0.6], [14, 0.25]], hitStyle: noFill },
  { type: "circle", at: [[28, 0.5], [20, 0.72]], style: { text: "Zone" }, hitStyle: noFill },
  { type: "arc", at: [[42, 0.3], [12, 0.3], [27, 0.75]], hitStyle: noFill },
  { type: "curve", at: [[42, 0.3], [12, 0.5], [27, 0.8]], style: { rightEnd: true } },
  { type: "dcurve", at: [[44, 0.3], [34, 0.8], [22, 0.2], [10, 0.7]], style: { rightEnd: true, leftEnd: true } },
  { type: "note", at: [[40, 0.45]], style: { text: "Watch the open" } },
  { type: "pricenote", at: [[36, 0.4], [22, 0.7]], style: { text: "Entry" } },
  { type: "callout", at: [[36, 0.35], [22, 0.62]], style: { text: "Gap fills here", border: true } },
  { type: "comment", at: [[38, 0.35]], style: { text: "Retest" } },
  { type: "signpost", at: [[30, 0.25]], style: { text: "Earnings", o: { pin: true } } },
  { type: "flag", at: [[25, 0.5]] },
  { type: "sticker", at: [[25, 0.5]], style: { o: { angle: 20 } } },
  { type: "sector", at: [[30, 0.4], [12, 0.55], [26, 0.82]], hitStyle: noFill },
  { type: "forecast", at: [[40, 0.35], [18, 0.62]] },
  { type: "table", at: [[44, 0.8]], style: { text: "Level | Price\nSupport | 101.20\nResistance | 104.80" } },
  { type: "ghostfeed", at: [[24, 0.5], [14, 0.7], [6, 0.45], [-4, 0.6]] },
  { type: "barspattern", at: [[44, 0.3], [26, 0.6]], created: true, movedTo: [22, -4], style: { o: { flipped: true } } },
  { type: "image", at: [[40, 0.85]], seeded: true, style: { image: SHAPE_PICTURE } },
];

/**
 * Tools that record a box larger than what they paint inside it (a profile's short rows, a
 * picture's margins, a glyph's space, a mark's or pin's corners), so pointers clear of paint
 * inside the box still hit.
 */
export const BOX_SHAPES: readonly string[] = ["vprofile", "avprofile", "arrowup", "arrowdown", "note", "flag", "sticker", "barspattern", "image"];
