// The image tool: a picture (a data URL in the style's `image`) from the page's picture cache.

import type { ToolDef } from "../tools";
import { restoreCanvas } from "./canvas-settings";
import { hitRecorded, opt, plainText, recordStart } from "./kit";
import { percentChoices, recordBox } from "./shape-kit";

export { onPictureLoaded, PictureCache, pictures, PICTURES_KEPT, type PictureLoader, type PictureSource } from "./pictures";
import { pictures } from "./pictures";

/** The largest size of a w × h picture that fits a bw × bh box without distortion. */
export function fitPicture(w: number, h: number, bw: number, bh: number): { w: number; h: number } {
  if (!(w > 0) || !(h > 0)) return { w: 0, h: 0 };
  const k = Math.min(bw / w, bh / h);
  return { w: w * k, h: h * k };
}

export const image: ToolDef = {
  type: "image",
  name: "Image",
  group: "text",
  clicks: 1,
  picture: true,
  options: [
    { key: "strength", label: "Strength", kind: "select", def: 1, options: percentChoices([0.2, 0.4, 0.6, 0.8, 1]) },
    { key: "angle", label: "Angle, in degrees", kind: "number", def: 0, min: -180, max: 180 },
  ],
  seed: (p, help) => [
    { t: p.t, p: p.p },
    { t: help.shift(p.t, Math.max(6, Math.round(0.2 * help.visibleBars))), p: p.p - 0.22 * help.span },
  ],
  draw: (env, d, pts) => {
    const g = recordStart(env, d);
    if (pts.length < 2) return;
    const [a, b] = [pts[0]!, pts[1]!];
    const left = Math.min(a.x, b.x);
    const top = Math.min(a.y, b.y);
    const bw = Math.abs(b.x - a.x);
    const bh = Math.abs(b.y - a.y);
    recordBox(g, a.x, a.y, b.x, b.y);
    const c = env.c;
    const src = d.style.image;
    const pic = src ? pictures.get(src) : null;
    c.save();
    if (pic) {
      const size = fitPicture(pic.width, pic.height, bw, bh);
      c.globalAlpha = Number(opt(d, "strength")) || 1;
      c.translate(left + bw / 2, top + bh / 2);
      c.rotate(((Number(opt(d, "angle")) || 0) * Math.PI) / 180);
      c.drawImage(pic as CanvasImageSource, -size.w / 2, -size.h / 2, size.w, size.h);
    } else {
      c.strokeStyle = d.style.color;
      c.lineWidth = 1;
      c.setLineDash([5, 4]);
      c.strokeRect(left, top, bw, bh);
      c.setLineDash([]);
      plainText(c, src ? "Loading the picture" : "Double-click to choose a picture", left + bw / 2, top + bh / 2, d.style.color, 12);
    }
    restoreCanvas(c);
  },
  hit: hitRecorded,
};
