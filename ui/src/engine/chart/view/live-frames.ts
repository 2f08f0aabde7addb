// The page's charts take turns by frame with their live updates. Without a graphics processor the
// page paints each frame into one picture as large as the rectangle around all of the frame's
// changes, and the window takes it from there: a frame costs the page and the window about as much
// as a picture of a few hundred thousand pixels does, whatever little changed in it. So the live
// work of two charts shares a frame when the rectangle around both is hardly larger than the two
// places apart (two legends side by side on the same rows, two volume bars at the foot of charts
// side by side), and takes a frame of its own when the one picture would span the rows between
// them (one chart's price line near its top, the other's near its foot). Work whose place is not
// given keeps the older turns: one chart's live paint (with its legend and quote) has a frame to
// itself; the copies a live paint leaves for the next frame may share theirs with other charts'
// copies, a few rectangles each, and with nothing else; a copy that takes the price line's rows
// across its chart's plot ("line") has a frame to itself.

export type LiveWork = "paint" | "copy" | "line";

/** A place in the page's CSS pixels. */
export interface LivePlace {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * The most pixels the rectangle around two charts' work may add to their two places for the work
 * to share a frame: below what a frame of its own costs (measured on the desktop program, a frame
 * costs about what 300,000 more pixels in one frame do).
 */
export const SHARE_PIXELS = 200_000;

export class LiveFrames {
  /** The frame (its animation-frame time) last claimed, by whom and for what. */
  private at = Number.NaN;
  private owner: unknown = null;
  private work: LiveWork = "paint";
  /** The other owners that share the frame by their places. */
  private readonly guests: unknown[] = [];
  /** The rectangle around the frame's claimed places (null: a claim gave none), and their pixels. */
  private box: LivePlace | null = null;
  private pixels = 0;

  /**
   * Whether `owner` may do `work` (changing the page inside `place`, when given) in the frame at
   * `now` (the time animation-frame callbacks are given): yes in a frame no other owner's live
   * work took; beside other owners' work when both places are given and the rectangle around them
   * adds at most `SHARE_PIXELS` to them; else for copies beside other copies (a "line" copy beside
   * nothing else).
   * A refusal is for this frame only; the caller asks for the next one.
   */
  claim(owner: unknown, now: number, work: LiveWork, place?: LivePlace): boolean {
    if (now !== this.at) {
      this.at = now;
      this.owner = owner;
      this.work = work;
      this.guests.length = 0;
      this.box = place ? { ...place } : null;
      this.pixels = place ? place.w * place.h : 0;
      return true;
    }
    if (owner !== this.owner && place && this.box) {
      const b = this.box;
      const x = Math.min(b.x, place.x);
      const y = Math.min(b.y, place.y);
      const w = Math.max(b.x + b.w, place.x + place.w) - x;
      const h = Math.max(b.y + b.h, place.y + place.h) - y;
      // A guest's second claim (its quote, then its paint) is for the same place.
      const known = this.guests.includes(owner);
      const pixels = this.pixels + (known ? 0 : place.w * place.h);
      if (w * h - pixels > SHARE_PIXELS) return false;
      this.box = { x, y, w, h };
      this.pixels = pixels;
      if (!known) this.guests.push(owner);
      return true;
    }
    // An owner that shared the frame by its place shares it by its place only.
    if (this.guests.includes(owner)) return false;
    // A chart's paint and its quote go together, and copies with copies: a paint beside copies
    // (its own included) would make that frame's rectangles too many again.
    if (work !== this.work) return false;
    return owner === this.owner || work === "copy";
  }
}

/** The turns of the page's charts. */
export const liveFrames = new LiveFrames();
