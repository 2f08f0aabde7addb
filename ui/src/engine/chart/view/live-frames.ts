// The page's charts take turns by frame with their live updates. Without a graphics processor the
// page hands the window each frame's changed rectangles, or the one rectangle around them all once
// there are more than ten: one chart's tick changes its legend, its quote buttons and the price
// line's rows in the frame of its paint (most of those ten), so two charts' ticks in one frame
// hand over everything between the two charts' legends and price lines. One chart's live paint
// (with its legend and quote) has a frame to itself; the copies a live paint leaves for the next
// frame may share theirs with other charts' copies, a few rectangles each, and with nothing else.
// A copy that takes the price line's rows across its chart's plot ("line") has a frame to itself:
// beside another chart's copies the frame's picture would span both charts.

export type LiveWork = "paint" | "copy" | "line";

export class LiveFrames {
  /** The frame (its animation-frame time) last claimed, by whom and for what. */
  private at = Number.NaN;
  private owner: unknown = null;
  private work: LiveWork = "paint";

  /**
   * Whether `owner` may do `work` in the frame at `now` (the time animation-frame callbacks are
   * given): yes in a frame no other owner's live work took, and for copies beside other copies
   * (a "line" copy beside nothing else).
   * A refusal is for this frame only; the caller asks for the next one.
   */
  claim(owner: unknown, now: number, work: LiveWork): boolean {
    if (now !== this.at) {
      this.at = now;
      this.owner = owner;
      this.work = work;
      return true;
    }
    // A chart's paint and its quote go together, and copies with copies: a paint beside copies
    // (its own included) would make that frame's rectangles too many again.
    if (work !== this.work) return false;
    return owner === this.owner || work === "copy";
  }
}

/** The turns of the page's charts. */
export const liveFrames = new LiveFrames();
