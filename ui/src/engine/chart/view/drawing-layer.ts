// The drawings of a chart kept in canvases of their own, stacked between the chart's picture and
// its overlay. Painting a few hundred drawings costs the software rasteriser many milliseconds,
// while most frames of a chart change nothing they show: a tick moves the forming candle and the
// price tags, the countdown turns. A frame compares what the drawings read (the view, the bars
// they read, the list, the selection, the theme) with the frame before; when nothing differs and
// the chart was not told they changed, the picture is painted without them and the layers keep
// showing them; a tick repaints only the drawings that read the newest bar, and a drag only the
// drawing it changes, laying the longest runs of others between them from canvases kept off the
// page (those in shorter runs are painted again with them). Nothing is painted in the price plot
// after the drawings, so the stacking keeps their order over the series and under the crosshair.

/** The values a paint of the drawings read, compared with those of the last paint. */
export class FrameKey {
  private cur: unknown[] = [];
  private prev: unknown[] = [];
  private n = 0;
  private prevN = -1;

  begin(): void {
    this.n = 0;
  }

  add(v: unknown): void {
    this.cur[this.n++] = v;
  }

  /** Whether the values added since `begin` are those of the previous call; keeps them for the next. */
  same(): boolean {
    let same = this.n === this.prevN;
    for (let i = 0; same && i < this.n; i++) same = Object.is(this.cur[i], this.prev[i]);
    const t = this.prev;
    this.prev = this.cur;
    this.cur = t;
    this.prevN = this.n;
    // Nothing kept alive through the spare array.
    this.cur.fill(undefined);
    return same;
  }

  /** The next comparison fails. */
  reset(): void {
    this.prevN = -1;
    this.prev.fill(undefined);
  }
}

/** Canvas state the drawings may inherit from whatever was painted before them. */
function copyState(from: CanvasRenderingContext2D, to: CanvasRenderingContext2D): void {
  to.font = from.font;
  to.textAlign = from.textAlign;
  to.textBaseline = from.textBaseline;
  to.fillStyle = from.fillStyle;
  to.strokeStyle = from.strokeStyle;
  to.lineWidth = from.lineWidth;
  to.lineCap = from.lineCap;
  to.lineJoin = from.lineJoin;
  to.miterLimit = from.miterLimit;
  to.setLineDash(from.getLineDash());
  to.lineDashOffset = from.lineDashOffset;
  to.globalAlpha = from.globalAlpha;
}

/**
 * One canvas of drawings, made when first needed: stacked on the page under those of `higher`
 * (the layers stacked above it) and under `overlay`, or kept off the page when `higher` is null.
 */
class Layer {
  canvas: HTMLCanvasElement | null = null;
  private ctx: CanvasRenderingContext2D | null = null;
  private shown = false;

  constructor(
    private readonly host: HTMLElement,
    private readonly higher: readonly Layer[] | null,
    private readonly overlay: HTMLCanvasElement,
  ) {}

  /** A clear canvas of the picture's size, in the state `main` is in, to paint into. */
  clear(main: CanvasRenderingContext2D): CanvasRenderingContext2D {
    const W = main.canvas.width;
    const H = main.canvas.height;
    if (!this.canvas) {
      const c = this.host.ownerDocument.createElement("canvas");
      if (this.higher) {
        c.style.cssText = "position:absolute;left:0;top:0;width:100%;height:100%;display:block;pointer-events:none;visibility:hidden";
        this.host.insertBefore(c, this.higher.find((l) => l.canvas)?.canvas ?? this.overlay);
      }
      this.canvas = c;
    }
    if (!this.ctx || this.canvas.width !== W || this.canvas.height !== H) {
      this.canvas.width = W;
      this.canvas.height = H;
      this.ctx = this.canvas.getContext("2d")!;
    }
    const c = this.ctx;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.clearRect(0, 0, W, H);
    copyState(main, c);
    return c;
  }

  show(on: boolean): void {
    if (on === this.shown || !this.canvas) return;
    this.shown = on;
    this.canvas.style.visibility = on ? "visible" : "hidden";
  }

  destroy(): void {
    if (this.canvas) {
      this.canvas.width = 0;
      this.canvas.height = 0;
      this.canvas.remove();
    }
    this.canvas = null;
    this.ctx = null;
    this.shown = false;
  }
}

/** Paints the drawings from..to (exclusive) of the frame's list onto `c`, with its own transform and clip. */
export type PaintDrawings = (c: CanvasRenderingContext2D, from: number, to: number) => void;

/**
 * The drawings of the frame, in painting order, as the layers split them: `live` holds the places
 * of those painted again while the others stay (those that read the newest bar, and the one the
 * pointer is changing in place), in order; empty when there are none.
 */
export interface DrawingSplit {
  count: number;
  live: readonly number[];
}

/** At most this many runs between live drawings (see `DrawingSplit`) are kept off the page. */
export const KEPT_RUNS = 3;
/** A shorter run is painted again with them: laying a kept canvas costs about as much as these. */
export const KEPT_RUN_MIN = 3;

/**
 * The runs of drawings between two live ones worth keeping apart, in painting order, as [from, to)
 * places: the `most` longest of at least `min` drawings (the earlier of two as long).
 */
export function keptRuns(live: readonly number[], most = KEPT_RUNS, min = KEPT_RUN_MIN): [number, number][] {
  const runs: [number, number][] = [];
  for (let i = 1; i < live.length; i++) if (live[i]! - live[i - 1]! - 1 >= min) runs.push([live[i - 1]! + 1, live[i]!]);
  return runs
    .sort((a, b) => b[1] - b[0] - (a[1] - a[0]) || a[0] - b[0])
    .slice(0, most)
    .sort((a, b) => a[0] - b[0]);
}

/** Lays a kept canvas on `c` as it is, whatever the state `c` is in. */
function lay(c: CanvasRenderingContext2D, kept: HTMLCanvasElement): void {
  c.save();
  c.setTransform(1, 0, 0, 1, 0, 0);
  c.globalAlpha = 1;
  c.globalCompositeOperation = "source-over";
  c.drawImage(kept, 0, 0);
  c.restore();
}

/**
 * The chart's drawing layers: those under the first live drawing, those from it to the last (the
 * live ones painted again when a tick changes the newest bar or the pointer changes one), and
 * those above. The canvases stack in that order between the picture and the overlay, so every
 * drawing keeps its place in the painting order.
 */
export class DrawingLayers {
  private readonly under: Layer;
  private readonly live: Layer;
  private readonly over: Layer;
  /** The runs between live drawings kept off the page, and their canvases (made when first needed). */
  private runs: [number, number][] = [];
  private readonly kept: Layer[] = [];
  /** The kept layers show the drawings as they are now (all but the live ones' changes). */
  private built = false;
  /** Frames in a row that changed nothing of the drawings but the live ones. */
  private calm = 0;
  /** The common values the drawings read, and the values the live ones read (the newest bar, the count of edits). */
  readonly key = new FrameKey();
  readonly liveKey = new FrameKey();

  /** The canvases go into `host` under the overlay. */
  constructor(host: HTMLElement, overlay: HTMLCanvasElement) {
    this.over = new Layer(host, [], overlay);
    this.live = new Layer(host, [this.over], overlay);
    this.under = new Layer(host, [this.live, this.over], overlay);
    for (let i = 0; i < KEPT_RUNS; i++) this.kept.push(new Layer(host, null, overlay));
  }

  destroy(): void {
    for (const l of [this.under, this.live, this.over, ...this.kept]) l.destroy();
    this.runs = [];
    this.key.reset();
    this.liveKey.reset();
  }

  private showAll(on: boolean): void {
    this.under.show(on);
    this.live.show(on);
    this.over.show(on);
  }

  /** Nothing to paint: the layers show nothing. */
  hide(): void {
    this.showAll(false);
    this.dropKept(0);
    this.built = false;
    this.calm = 0;
    this.key.reset();
    this.liveKey.reset();
  }

  /**
   * Paints the drawings over the picture just painted in `main`.
   *
   * When something they read changed (`keep` false) they are all painted straight onto the
   * picture, exactly as they always were, and the layers are hidden: while the view moves every
   * frame differs, and layers would only add work. The second frame in a row that changes
   * nothing but the live drawings paints them into the layers (each from the state `main` is in,
   * as if painting onto it) and shows those; from then on a frame paints only the drawings from
   * the first live one to the last, and only when what they read changed (`liveSame` false),
   * laying the kept runs between them from their canvases.
   */
  paint(main: CanvasRenderingContext2D, split: DrawingSplit, keep: boolean, liveSame: boolean, paint: PaintDrawings): void {
    const { count, live } = split;
    const first = live.length > 0 ? live[0]! : -1;
    const last = live.length > 0 ? live[live.length - 1]! : -1;
    this.calm = keep ? this.calm + 1 : 0;
    if (!keep) this.built = false;
    if (!this.built && this.calm < 2) {
      this.showAll(false);
      paint(main, 0, count);
      return;
    }
    const hasLive = first >= 0;
    const underTo = hasLive ? first : 0;
    const overFrom = hasLive ? last + 1 : 0;
    if (!this.built) {
      if (underTo > 0) paint(this.under.clear(main), 0, underTo);
      if (overFrom < count) paint(this.over.clear(main), overFrom, count);
      this.under.show(underTo > 0);
      this.over.show(overFrom < count);
      this.runs = keptRuns(live);
      this.runs.forEach(([from, to], i) => paint(this.kept[i]!.clear(main), from, to));
      this.dropKept(this.runs.length);
      this.built = true;
      liveSame = false;
    }
    if (hasLive && !liveSame) {
      const c = this.live.clear(main);
      let at = first;
      this.runs.forEach(([from, to], i) => {
        paint(c, at, from);
        lay(c, this.kept[i]!.canvas!);
        at = to;
      });
      paint(c, at, last + 1);
    }
    this.live.show(hasLive);
  }

  /** The kept runs' canvases from `from` on are not needed: their memory goes. */
  private dropKept(from: number): void {
    for (let i = from; i < this.kept.length; i++) this.kept[i]!.destroy();
  }
}
