// The image tool and its picture cache. A picture (a data URL in the style's `image`) is decoded
// once and kept among the 24 most recently added; charts repaint when one finishes loading.

import type { ToolDef } from "../tools";
import { restoreCanvas } from "./canvas-settings";
import { hitRecorded, opt, plainText, recordStart } from "./kit";
import { percentChoices, recordBox } from "./shape-kit";

export const PICTURES_KEPT = 24;

/** What the cache needs of a decoded picture. */
export interface PictureSource {
  readonly width: number;
  readonly height: number;
}

/** Starts decoding `src`; calls `done` once it is ready (never, when it cannot be read). */
export type PictureLoader = (src: string, done: () => void) => PictureSource;

interface Entry {
  picture: PictureSource;
  loaded: boolean;
}

const browserLoader: PictureLoader = (src, done) => {
  const img = new Image();
  img.onload = done;
  img.src = src;
  return img;
};

export class PictureCache {
  private readonly entries = new Map<string, Entry>();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly load: PictureLoader = browserLoader,
    readonly max = PICTURES_KEPT,
  ) {}

  /** The decoded picture of `src`, or null while it is loading; starts loading one not yet kept. */
  get(src: string): PictureSource | null {
    let e = this.entries.get(src);
    if (!e) {
      // Oldest first in the map: a new picture beyond the limit drops the first one added.
      if (this.entries.size >= this.max) this.entries.delete(this.entries.keys().next().value!);
      const entry: Entry = { picture: null as unknown as PictureSource, loaded: false };
      this.entries.set(src, entry);
      entry.picture = this.load(src, () => {
        entry.loaded = true;
        for (const fn of [...this.listeners]) fn();
      });
      e = entry;
    }
    return e.loaded ? e.picture : null;
  }

  has(src: string): boolean {
    return this.entries.has(src);
  }

  /** Calls `fn` whenever a picture finishes loading; returns the call that stops it. */
  listen(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
}

/** The page's one cache, which every chart view listens to. */
export const pictures = new PictureCache();

export const onPictureLoaded = (fn: () => void) => pictures.listen(fn);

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
