// The pictures image drawings show, decoded once and kept among the 24 most recently added;
// charts repaint when one finishes loading. Apart from the image tool, so that a chart listens to
// the cache without loading the tools' code.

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
