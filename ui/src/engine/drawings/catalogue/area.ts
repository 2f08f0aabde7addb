// Where a drawing may paint in the plot, so a frame can leave out the drawings that paint nothing
// in sight: on a chart scrolled back through a long history most drawings lie far beside the plot,
// or above or below it where prices have moved on since, and painting them costs the software
// canvas as much as painting those in sight. A line running on to the plot's edges (a ray, a fan,
// a pitchfork) counts only by its part inside the plot: placed far back it may pass wholly above
// or below what the plot shows.

import { lineExtension, type Drawing } from "../model";
import type { DrawingEnv, PaintArea, PaintReach, PixelBox, PixelPoint, ToolDef } from "../tools";
import { forkMedian } from "./forks";
import { barOf, far, LABEL_OFF_PLOT, lineEnds, opt } from "./kit";
import { extensionPrice, levelSpan, retracementPrice, shownLevels } from "./levels";
import { regressionFor } from "./lines2";
import { vwapOf } from "./volume";

export { mayPaintIn, reachBox, reachMeetsPlot } from "./reach";

/**
 * Room beside a drawing's points for what it paints off its shape: statistics and price boxes,
 * level texts, position and pattern labels, note bubbles, the selection's handles. A label whose
 * place lies farther than `LABEL_OFF_PLOT` beside the plot is left out (`label`), so none of a
 * drawing this far beside it can reach in.
 */
const LABEL_REACH = 2 * LABEL_OFF_PLOT;

/** Widest a character of a drawing's own texts is taken to be, in multiples of its size. */
const CHAR_EMS = 2.5;

const INF = Infinity;

function longestLine(text: string): number {
  let most = 0;
  let run = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (ch === 10) {
      most = Math.max(most, run);
      run = 0;
    } else run++;
  }
  return Math.max(most, run);
}

function lineCount(text: string): number {
  let n = 1;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) n++;
  return n;
}

/** How far the drawing's own texts (its text, caption, table cells, sticker, level texts) may reach from where they start. */
function textReach(d: Drawing): number {
  let chars = longestLine(d.style.text ?? "");
  const o = d.style.o;
  if (o) for (const k in o) if (typeof o[k] === "string") chars = Math.max(chars, longestLine(o[k] as string));
  if (d.style.levels) for (const l of d.style.levels) if (l.t) chars = Math.max(chars, longestLine(l.t) + 12);
  if (chars === 0) return 0;
  const size = Math.max(16, 2 * (d.style.size || 14), d.style.labelSize || 0);
  return (chars + 4) * size * CHAR_EMS;
}

/** How far above and below its line a caption written along a level line (horizontal lines) reaches. */
function captionHeight(d: Drawing): number {
  const text = d.style.text;
  if (!text) return 0;
  const size = d.style.size || 12;
  return lineCount(text) * (size + 4) + 2 * size + 8;
}

/** The largest level ratio the drawing shows, by size. */
function largestLevel(d: Drawing): number {
  let most = 0;
  for (const l of shownLevels(d)) most = Math.max(most, Math.abs(l.v));
  return most;
}

/**
 * What of a drawing lies in the plot: parts are added whole (boxes) or cut to the plot first
 * (lines and shapes reaching far out), and only what lies in the plot is kept. One is reused,
 * as every drawing of every frame is measured.
 */
class InPlot {
  w = 0;
  h = 0;
  left = INF;
  top = INF;
  right = -INF;
  bottom = -INF;

  start(env: DrawingEnv): this {
    this.w = env.w;
    this.h = env.h;
    this.left = this.top = INF;
    this.right = this.bottom = -INF;
    return this;
  }

  /** A box, of which the part inside the plot is kept. */
  box(l: number, t: number, r: number, b: number): void {
    l = Math.max(l, 0);
    t = Math.max(t, 0);
    r = Math.min(r, this.w);
    b = Math.min(b, this.h);
    if (!(l <= r && t <= b)) return;
    if (l < this.left) this.left = l;
    if (t < this.top) this.top = t;
    if (r > this.right) this.right = r;
    if (b > this.bottom) this.bottom = b;
  }

  /** The segment a-b stroked with a pen reaching `grow` px beside it. */
  segment(a: PixelPoint, b: PixelPoint, grow: number): void {
    // The part of a-b inside the plot grown by the pen, from t0 to t1 of its length (Liang and
    // Barsky), one side of the plot at a time, with nothing made anew: every line of every drawing
    // of a frame passes here.
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    this.t0 = 0;
    this.t1 = 1;
    if (!this.clipSide(-dx, a.x + grow) || !this.clipSide(dx, this.w + grow - a.x) || !this.clipSide(-dy, a.y + grow) || !this.clipSide(dy, this.h + grow - a.y)) return;
    const { t0, t1 } = this;
    if (!(t0 <= t1)) return;
    const x0 = a.x + dx * t0;
    const x1 = a.x + dx * t1;
    const y0 = a.y + dy * t0;
    const y1 = a.y + dy * t1;
    this.box(Math.min(x0, x1) - grow, Math.min(y0, y1) - grow, Math.max(x0, x1) + grow, Math.max(y0, y1) + grow);
  }

  /** The part of the segment `segment` is cutting that is left, from t0 to t1 of its length. */
  private t0 = 0;
  private t1 = 1;

  /**
   * Narrows the part left to that on the inner side of one side of the plot, the segment moving
   * `p` toward the side per unit of its length from `q` inside it; false when none is left.
   */
  private clipSide(p: number, q: number): boolean {
    if (p === 0) return q >= 0;
    const r = q / p;
    if (p < 0) {
      if (r > this.t1) return false;
      if (r > this.t0) this.t0 = r;
    } else {
      if (r < this.t0) return false;
      if (r < this.t1) this.t1 = r;
    }
    return true;
  }

  /** A filled polygon (and its outline, stroked `grow` px wide), cut to the plot (Sutherland and Hodgman). */
  polygon(pts: readonly PixelPoint[], grow: number): void {
    let cur: PixelPoint[] = pts.slice();
    const edges: [number, number, number][] = [
      // [axis (0 x, 1 y), bound, side (1 keep above, -1 keep below)]
      [0, -grow, 1],
      [0, this.w + grow, -1],
      [1, -grow, 1],
      [1, this.h + grow, -1],
    ];
    for (const [axis, bound, side] of edges) {
      if (cur.length === 0) return;
      const next: PixelPoint[] = [];
      const v = (p: PixelPoint) => side * ((axis === 0 ? p.x : p.y) - bound);
      for (let i = 0; i < cur.length; i++) {
        const p = cur[i]!;
        const q = cur[(i + 1) % cur.length]!;
        const vp = v(p);
        const vq = v(q);
        if (vp >= 0) next.push(p);
        if (vp >= 0 !== vq >= 0) {
          const t = vp / (vp - vq);
          next.push({ x: p.x + (q.x - p.x) * t, y: p.y + (q.y - p.y) * t });
        }
      }
      cur = next;
    }
    let l = INF;
    let t = INF;
    let r = -INF;
    let b = -INF;
    for (const p of cur) {
      l = Math.min(l, p.x);
      r = Math.max(r, p.x);
      t = Math.min(t, p.y);
      b = Math.max(b, p.y);
    }
    if (cur.length > 0) this.box(l - grow, t - grow, r + grow, b + grow);
  }

  /** A label meant for (x, y), which is kept inside the plot unless meant for farther than `LABEL_OFF_PLOT` beside it. */
  label(x: number, y: number): void {
    if (x < -LABEL_OFF_PLOT || x > this.w + LABEL_OFF_PLOT || y < -LABEL_OFF_PLOT || y > this.h + LABEL_OFF_PLOT) return;
    this.box(x - LABEL_REACH, y - LABEL_REACH, x + LABEL_REACH, y + LABEL_REACH);
  }

  area(): PaintArea {
    return { left: this.left, top: this.top, right: this.right, bottom: this.bottom };
  }
}

const inPlot = new InPlot();

/** A drawing's points and all they span, and the room its bounded parts take beside that. */
interface Extent {
  left: number;
  top: number;
  right: number;
  bottom: number;
  pad: number;
  pen: number;
}

/** The extent of the drawing being measured; one is reused, as is `inPlot`. */
const extent: Extent = { left: 0, top: 0, right: 0, bottom: 0, pad: 0, pen: 0 };

/** The parts a tool paints out to the plot's edges, or from bars rather than its points, added to `at`. */
type FarParts = (at: InPlot, env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], e: Extent) => void;

/** The bounded box around the points, with the room beside it; `upDown` false for a part over the plot's whole height. */
function aroundPoints(at: InPlot, e: Extent, upDown = true): void {
  at.box(e.left - e.pad, upDown ? e.top - e.pad : -INF, e.right + e.pad, upDown ? e.bottom + e.pad : INF);
}

/** A line tool's segment with the style's extensions, and its price tags kept at the plot's right edge. */
const lineFar: FarParts = (at, env, d, pts, e) => {
  aroundPoints(at, e);
  if (pts.length < 2) return;
  const [e1, e2] = lineEnds(env, d, pts[0]!, pts[1]!);
  at.segment(e1, e2, e.pen);
  if (d.style.priceLabels) for (let i = 0; i < 2; i++) at.label(env.w - 4, pts[i]!.y);
};

/** A horizontal line (from `from` on) and its caption along it. */
function horizontalFar(at: InPlot, env: DrawingEnv, d: Drawing, y: number, from: number, e: Extent): void {
  const room = e.pen + captionHeight(d);
  at.box(Math.min(from, env.w) - textReach(d) - 8, y - room, env.w, y + room);
}

/** A two-line channel: both lines with the style's extensions and the fill between them. */
function channelFar(at: InPlot, env: DrawingEnv, d: Drawing, a: PixelPoint, b: PixelPoint, g: PixelPoint, h: PixelPoint, e: Extent): void {
  const [e1, e2] = lineEnds(env, d, a, b);
  const [f1, f2] = lineEnds(env, d, g, h);
  at.polygon([e1, e2, f2, f1], e.pen);
}

/** Rays from `from` through each of `throughs`, as the fans paint them. */
function rays(at: InPlot, env: DrawingEnv, from: PixelPoint, throughs: readonly PixelPoint[], e: Extent): void {
  for (const t of throughs) at.segment(from, far(from, t, env), e.pen);
}

/** Vertical lines over the plot's height at each level's x, their texts at the foot. */
function timeLinesFar(at: InPlot, d: Drawing, xOf: (v: number) => number, e: Extent): void {
  let l = INF;
  let r = -INF;
  for (const lv of shownLevels(d)) {
    const x = xOf(lv.v);
    l = Math.min(l, x);
    r = Math.max(r, x);
  }
  if (l <= r) at.box(l - e.pad, -INF, r + e.pad, INF);
}

/** Tools whose boxes or level lines the style's extensions run on to the plot's sides. */
const RUN_SIDEWAYS = new Set(["rect", "pricerange", "fib", "fibext"]);

/** Room around a point for the selection's handle (a 4.5 px circle with a 1.5 px pen, or an 8 px square). */
const HANDLE = 8;

/** A point's handle. */
function handleAt(at: InPlot, p: PixelPoint): void {
  at.box(p.x - HANDLE, p.y - HANDLE, p.x + HANDLE, p.y + HANDLE);
}

const FAR: Readonly<Record<string, FarParts>> = {
  trend: lineFar,
  ray: lineFar,
  extended: lineFar,
  arrow: lineFar,
  infoline: lineFar,
  angle: lineFar,
  // Horizontal lines paint nothing beside their line but its caption (their price tags are the axis's).
  hline: (at, env, d, pts, e) => {
    handleAt(at, pts[0]!);
    horizontalFar(at, env, d, pts[0]!.y, 0, e);
  },
  hray: (at, env, d, pts, e) => {
    handleAt(at, pts[0]!);
    horizontalFar(at, env, d, pts[0]!.y, pts[0]!.x, e);
  },
  vline: (at, _env, _d, _pts, e) => aroundPoints(at, e, false),
  cross: (at, env, d, pts, e) => {
    aroundPoints(at, e, false);
    horizontalFar(at, env, d, pts[0]!.y, 0, e);
  },
  channel: (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 2) return;
    const [a, b] = [pts[0]!, pts[1]!];
    if (pts.length < 3) return void at.segment(...lineEnds(env, d, a, b), e.pen);
    const c = pts[2]!;
    const off = c.y - (b.x === a.x ? a.y : a.y + ((c.x - a.x) * (b.y - a.y)) / (b.x - a.x));
    channelFar(at, env, d, a, b, { x: a.x, y: a.y + off }, { x: b.x, y: b.y + off }, e);
  },
  flattop: (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 3) return;
    const [a, b, c] = [pts[0]!, pts[1]!, pts[2]!];
    channelFar(at, env, d, a, b, { x: a.x, y: c.y }, { x: b.x, y: c.y }, e);
  },
  disjoint: (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 3) return;
    const [a, b, c] = [pts[0]!, pts[1]!, pts[2]!];
    channelFar(at, env, d, a, b, { x: a.x, y: c.y + (b.y - a.y) }, { x: b.x, y: c.y }, e);
  },
  regression: (at, env, d, pts, e) => {
    // Its lines are fitted to the bars between its points: their prices are the bars', not the points'.
    aroundPoints(at, e);
    if (pts.length < 2) return;
    const extend = opt(d, "extendLines") === true;
    // Unless extended, the lines and their texts lie over the bars between the points, grown by
    // the room beside them: wholly beside the plot, they need no fit (one is dear to look up).
    if (!extend && !spanMeetsPlot(env, d, e.pad)) return;
    const reg = regressionFor(env, d);
    if (!reg) return;
    const { u, v, fit } = reg;
    const up = opt(d, "useUp") === true ? Number(opt(d, "upDev")) || 0 : 0;
    const down = opt(d, "useDown") === true ? -(Number(opt(d, "downDev")) || 0) : 0;
    const corner = (bar: number, off: number) => ({ x: env.x(bar), y: env.y(fit.base + fit.slope * (bar - u) + off * fit.dev) });
    const ua = corner(u, up);
    const la = corner(u, down);
    const ub = corner(v, up);
    const lb = corner(v, down);
    at.polygon([ua, extend ? far(ua, ub, env) : ub, extend ? far(la, lb, env) : lb, la], e.pen);
    // Pearson's R under the lower line's start.
    at.box(la.x - e.pad, la.y - e.pad, la.x + e.pad, la.y + e.pad);
  },
  fib: (at, env, d, pts, e) => levelLinesFar(at, env, d, pts, e, (r) => retracementPrice(d, r), 2),
  fibext: (at, env, d, pts, e) => levelLinesFar(at, env, d, pts, e, (r) => extensionPrice(d, r), 3),
  fibchannel: (at, _env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 3) return;
    const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
    const off = C.y - (B.x === A.x ? A.y : A.y + ((C.x - A.x) * (B.y - A.y)) / (B.x - A.x));
    let lo = 0;
    let hi = 0;
    for (const l of shownLevels(d)) {
      lo = Math.min(lo, off * l.v);
      hi = Math.max(hi, off * l.v);
    }
    at.box(e.left - e.pad, e.top + lo - e.pad, e.right + e.pad, e.bottom + hi + e.pad);
  },
  fibtime: (at, _env, d, pts, e) => {
    aroundPoints(at, e);
    const [A, B] = [pts[0]!, pts[1] ?? pts[0]!];
    timeLinesFar(at, d, (v) => A.x + (B.x - A.x) * v, e);
  },
  fibtrendtime: (at, _env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 3) return;
    const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
    timeLinesFar(at, d, (v) => C.x + (B.x - A.x) * v, e);
  },
  fibfan: (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 2) return;
    const [L, U] = d.style.reverse ? [pts[1]!, pts[0]!] : [pts[0]!, pts[1]!];
    let prevEnd: PixelPoint | null = null;
    for (const l of shownLevels(d)) {
      const byPrice = { x: U.x, y: L.y + (U.y - L.y) * l.v };
      const byTime = { x: L.x + (U.x - L.x) * l.v, y: U.y };
      const priceEnd = far(L, byPrice, env);
      if (d.style.fill && prevEnd) at.polygon([L, prevEnd, priceEnd], e.pen);
      prevEnd = priceEnd;
      rays(at, env, L, l.v === 1 ? [U] : [byPrice, byTime], e);
    }
  },
  pitchfan: (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 3) return;
    const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
    for (const l of shownLevels(d)) rays(at, env, A, [{ x: B.x + (C.x - B.x) * l.v, y: B.y + (C.y - B.y) * l.v }], e);
  },
  gannfan: (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 2) return;
    const [A, B] = [pts[0]!, pts[1]!];
    const dx = B.x - A.x;
    const dy = B.y - A.y;
    for (const l of shownLevels(d)) {
      if (!(l.v > 0)) continue;
      rays(at, env, A, [l.v >= 1 ? { x: A.x + dx / l.v, y: A.y + dy } : { x: A.x + dx, y: A.y + dy * l.v }], e);
    }
  },
  pitchfork: forkFar("pitchfork"),
  schiff: forkFar("schiff"),
  modschiff: forkFar("modschiff"),
  insidefork: forkFar("insidefork"),
  fibspiral: (at, env, _d, pts, e) => {
    // The spiral is laid out until it is twice the plot's width and height from its centre.
    aroundPoints(at, e);
    const A = pts[0]!;
    const r = 2 * (env.w + env.h) + e.pen;
    at.box(A.x - r, A.y - r, A.x + r, A.y + r);
  },
  timecycles: (at, env, _d, pts, e) => {
    // Half circles over the plot's width, standing on the first point's price, as high as half a step.
    aroundPoints(at, e);
    if (pts.length < 2) return;
    const [A, B] = [pts[0]!, pts[1]!];
    at.box(-INF, A.y - Math.abs(B.x - A.x) / 2 - e.pen, INF, A.y + e.pen);
  },
  sine: (at, _env, _d, pts, e) => {
    // Over the plot's width, between the crest and the trough.
    aroundPoints(at, e);
    if (pts.length < 2) return;
    const [A, B] = [pts[0]!, pts[1]!];
    at.box(-INF, Math.min(A.y, B.y) - e.pen, INF, Math.max(A.y, B.y) + e.pen);
  },
  vprofile: (at, env, d, _pts, e) => {
    // Its bars are clamped to those the chart has, and its rows' prices are theirs.
    aroundPoints(at, e, false);
    if (d.points.length < 2 || env.s.length === 0) return;
    const i = barOf(env, d.points[0]!.t);
    const j = barOf(env, d.points[1]!.t);
    // A profile of a single bar (both points on the newest, past it) is not painted.
    if (i === j) return;
    const a = env.x(i);
    const b = env.x(j);
    at.box(Math.min(a, b) - e.pad, -INF, Math.max(a, b) + e.pad, INF);
  },
  avprofile: (at, env, d, _pts, e) => {
    // A profile of the bars from its anchor through the newest, as high as their prices reach.
    aroundPoints(at, e);
    const n = env.s.length;
    const a = barOf(env, d.points[0]!.t);
    if (n - 1 <= a) return;
    at.box(env.x(a) - e.pad, -INF, env.x(n - 1) + e.pad, INF);
  },
  barspattern: (at, env, d, _pts, e) => {
    // The copied bars, their prices laid off from the first point's at the scale the points set.
    aroundPoints(at, e);
    const data = d.data ?? [];
    if (data.length < 6 || d.points.length < 2) return;
    const [first, second] = [d.points[0]!, d.points[1]!];
    const openA = data[0]!;
    const closeB = data[1]!;
    const scale = closeB !== openA ? (second.p - first.p) / (closeB - openA) : 1;
    let lo = INF;
    let hi = -INF;
    for (let k = 2; k < data.length; k++) {
      lo = Math.min(lo, data[k]!);
      hi = Math.max(hi, data[k]!);
    }
    const y1 = env.y(first.p + (lo - openA) * scale);
    const y2 = env.y(first.p + (hi - openA) * scale);
    const y3 = env.y(first.p - (lo - openA) * scale);
    const y4 = env.y(first.p - (hi - openA) * scale);
    at.box(e.left - e.pad, Math.min(y1, y2, y3, y4) - e.pad, e.right + e.pad, Math.max(y1, y2, y3, y4) + e.pad);
  },
  avwap: (at, env, d, _pts, e) => {
    // The line over the bars from its anchor through the newest, at their prices, as painted:
    // from the first bar at most 20 px left of the plot to the last before 20 px right of it.
    aroundPoints(at, e);
    const n = env.s.length;
    if (n === 0) return;
    const s = barOf(env, d.points[0]!.t);
    const run = vwapOf(env, d, s, String(opt(d, "source")));
    if (!run) return;
    let lo = s;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (env.x(mid) >= -20) hi = mid;
      else lo = mid + 1;
    }
    let mult = 0;
    for (let b = 1; b <= 3; b++) if (opt(d, `b${b}`) === true) mult = Math.max(mult, Number(opt(d, `m${b}`)) || 0);
    const pct = String(opt(d, "bands")) === "pct";
    let high = -INF;
    let low = INF;
    let last = lo - 1;
    for (let k = lo; k < n && env.x(k) < env.w + 20; k++) {
      const v = run.vwap[k - run.from]!;
      const band = mult > 0 ? (pct ? (Math.abs(v) * mult) / 100 : Math.abs(run.dev[k - run.from]! || 0) * mult) : 0;
      high = Math.max(high, v + band);
      low = Math.min(low, v - band);
      last = k;
    }
    if (last < lo) return;
    const room = e.pen + 4;
    const y1 = env.y(high);
    const y2 = env.y(low);
    at.box(env.x(lo) - room, Math.min(y1, y2) - room, env.x(last) + room, Math.max(y1, y2) + room);
    // The dot on the anchor's value, and the value where the line ends on screen.
    const ay = env.y(run.vwap[0]!);
    at.box(env.x(s) - room, ay - room, env.x(s) + room, ay + room);
    at.label(Math.min(env.x(last) + 6, env.w - 4), env.y(run.vwap[last - run.from]!) - 14);
  },
};

/** Whether the bars between the drawing's first two points, grown by `pad` px, reach over the plot's width. */
function spanMeetsPlot(env: DrawingEnv, d: Drawing, pad: number): boolean {
  const a = env.x(barOf(env, d.points[0]!.t));
  const b = env.x(barOf(env, d.points[1]!.t));
  return Math.max(a, b) + pad >= 0 && Math.min(a, b) - pad <= env.w;
}

/** Fibonacci levels: lines at the levels' prices over the points' span (to the plot's edges when extended). */
function levelLinesFar(at: InPlot, env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], e: Extent, price: (ratio: number) => number, least: number): void {
  aroundPoints(at, e);
  if (pts.length < least) return;
  const span = least === 2 ? pts.slice(0, 2) : pts;
  const [left, right] = levelSpan(env, d, span);
  // A level's price moves one way with its ratio (on log levels too): the extremes are the first and last level's.
  const levels = shownLevels(d);
  if (levels.length === 0) return;
  const y1 = env.y(price(levels[0]!.v));
  const y2 = env.y(price(levels[levels.length - 1]!.v));
  at.box(left - e.pad, Math.min(y1, y2) - e.pad, right + e.pad, Math.max(y1, y2) + e.pad);
}

/** A pitchfork: its median from its start and the level lines on either side, run on to the plot's edges. */
function forkFar(type: string): FarParts {
  return (at, env, d, pts, e) => {
    aroundPoints(at, e);
    if (pts.length < 3) return;
    const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
    const { S, P, M } = forkMedian(type, A, B, C);
    const E = opt(d, "extendLines") === true ? far(S, P, env) : { x: 2 * P.x - S.x, y: 2 * P.y - S.y };
    const D = { x: E.x - P.x, y: E.y - P.y };
    const W = { x: (B.x - C.x) / 2, y: (B.y - C.y) / 2 };
    at.segment(S, E, e.pen);
    let most = 0;
    for (const l of shownLevels(d)) most = Math.max(most, Math.abs(l.v));
    const p = { x: M.x + most * W.x, y: M.y + most * W.y };
    const q = { x: M.x - most * W.x, y: M.y - most * W.y };
    at.polygon([p, { x: p.x + D.x, y: p.y + D.y }, { x: q.x + D.x, y: q.y + D.y }, q], e.pen);
    // The levels' texts where they start.
    at.box(Math.min(p.x, q.x) - e.pad, Math.min(p.y, q.y) - e.pad, Math.max(p.x, q.x) + e.pad, Math.max(p.y, q.y) + e.pad);
  };
}

/** Tools whose drawings paint over the whole plot wherever their points lie. */
const EVERYWHERE = new Set([
  // Lines at a fixed spacing over the plot's width, each over its height.
  "cyclic",
]);

/**
 * The box of the plot (in its CSS px) holding all a drawing paints in it, or "everywhere".
 * Bounded parts count by the points' span grown by twice their spread (circles and rotated boxes
 * reach a radius past their points), by the largest level times the spread, by a dozen and a half
 * bars (level lines of a single bar's width), by the pen, by what labels and texts may take
 * beside them; lines running on to the plot's edges count by their part in the plot, and parts
 * read from the bars by the bars' prices. Conservative by design: leaving out a drawing that
 * paints one pixel in sight is a fault, painting one that paints none costs only time.
 */
export function paintArea(tool: ToolDef, env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[]): PaintArea {
  if (EVERYWHERE.has(tool.type) || pts.length === 0) return "everywhere";
  let left = INF;
  let right = -INF;
  let top = INF;
  let bottom = -INF;
  for (const p of pts) {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return "everywhere";
    left = Math.min(left, p.x);
    right = Math.max(right, p.x);
    top = Math.min(top, p.y);
    bottom = Math.max(bottom, p.y);
  }
  return areaAround(tool, env, d, pts, left, top, right, bottom);
}

/**
 * `paintArea` from the box of the drawing's points alone, for the tools whose area needs no more
 * of them (none of their parts runs on to the plot's edges or is read from the bars); null for
 * the others. A frame finds that box from the points' first and last times and lowest and highest
 * prices (the maps from time and price to the plot are monotonic), sparing each point's place.
 */
export function paintAreaOfBox(tool: ToolDef, env: DrawingEnv, d: Drawing, boxOf: (d: Drawing) => PixelBox): PaintArea | null {
  if (EVERYWHERE.has(tool.type)) return "everywhere";
  if (FAR[tool.type] || d.points.length === 0) return null;
  const { left, top, right, bottom } = boxOf(d);
  if (!Number.isFinite(left) || !Number.isFinite(top) || !Number.isFinite(right) || !Number.isFinite(bottom)) return null;
  return areaAround(tool, env, d, NO_POINTS, left, top, right, bottom);
}

const NO_POINTS: readonly PixelPoint[] = [];

/** `paintArea` of a drawing whose points span the box given (`pts` are read only by the tools with parts beyond it). */
function areaAround(tool: ToolDef, env: DrawingEnv, d: Drawing, pts: readonly PixelPoint[], left: number, top: number, right: number, bottom: number): PaintArea {
  if (!(env.w > 0 && env.h > 0)) return "everywhere";
  const spread = Math.hypot(right - left, bottom - top);
  const bar = Math.abs(env.x(1) - env.x(0));
  const pen = 4 * Math.max(1, d.style.width || 1, Number(opt(d, "medianWidth")) || 0);
  // A Gann fan's levels are slopes: whatever their ratio, its lines pass through its points' box.
  const levels = tool.levels && tool.type !== "gannfan" ? spread * largestLevel(d) : 0;
  const pad = 2 * spread + levels + 18 * (Number.isFinite(bar) ? bar : 0) + pen + 16 + LABEL_REACH + textReach(d);
  const e = extent;
  e.left = left;
  e.top = top;
  e.right = right;
  e.bottom = bottom;
  e.pad = pad;
  e.pen = pen;
  // Boxes and level lines run on to the plot's sides; a date range may run on to its top or bottom.
  if (RUN_SIDEWAYS.has(tool.type)) {
    if (d.style.extendLeft) e.left = -INF;
    if (d.style.extend) e.right = INF;
  }
  if (tool.type === "daterange") {
    if (d.style.o?.up === true) {
      e.top = Math.min(e.top, 0);
      e.bottom = Math.max(e.bottom, 0);
    }
    if (d.style.o?.down === true) {
      e.top = Math.min(e.top, env.h);
      e.bottom = Math.max(e.bottom, env.h);
    }
  }
  const at = inPlot.start(env);
  const far = FAR[tool.type];
  if (far) far(at, env, d, pts, e);
  else aroundPoints(at, e);
  return at.area();
}

/**
 * How the tools with parts beyond their points' box widen their reach (see `paintReach`), from
 * their parts in `FAR`: the room `areaAround` gives every tool is already there. A part of a line
 * cut to the plot lies in the line's reach uncut; a line run on from a point reaches no farther
 * back than it. A tool in `FAR` missing here reaches everywhere.
 */
const FAR_REACH: Readonly<Record<string, (r: PaintReach, env: DrawingEnv, d: Drawing) => void>> = {
  // A segment between its points lies in their box, a line running on runs on the way it leads;
  // price tags sit at the plot's right edge, wherever the points lie across.
  trend: lineReach,
  ray: lineReach,
  extended: lineReach,
  arrow: lineReach,
  infoline: lineReach,
  angle: lineReach,
  // Across the plot, the caption along the line.
  hline: (r, _env, d) => {
    r.left = r.right = true;
    r.pad += captionHeight(d);
  },
  // A ray right of the plot starts at its right edge.
  hray: (r, _env, d) => {
    r.left = r.right = true;
    r.pad += captionHeight(d);
  },
  vline: tall,
  cross: everywhere,
  // The other line lies off the first by what the third point sets: anywhere up or down.
  channel: (r, _env, d) => (runsOn(d) ? everywhere(r) : tall(r)),
  // The other line lies at the third point's price, or off it by the first line's rise.
  flattop: channelReach,
  disjoint: channelReach,
  // Over the bars between its points (the newest for points past it), at their prices.
  regression: (r, env, d) => {
    if (opt(d, "extendLines") === true) return everywhere(r);
    tall(r);
    onBars(r, env);
  },
  // Level lines at their prices (run on sideways as `RUN_SIDEWAYS` has it).
  fib: tall,
  fibext: tall,
  fibchannel: tall,
  // A time level lies its ratio of the points' span from a point.
  fibtime: timeLevelsReach,
  fibtrendtime: timeLevelsReach,
  fibfan: fibFanReach,
  pitchfan: pitchFanReach,
  gannfan: (r, env, d) => {
    // Its rays have slopes of the same signs as its points' line, whatever their ratio.
    const [a, b] = [d.points[0], d.points[1]];
    if (a && b) runsToward(r, env.idx(b.t) - env.idx(a.t), b.p - a.p, logOf(b.p) - logOf(a.p));
  },
  pitchfork: forkReach("pitchfork"),
  schiff: forkReach("schiff"),
  modschiff: forkReach("modschiff"),
  insidefork: forkReach("insidefork"),
  fibspiral: (r) => void (r.perPlot = 2),
  // Across the plot, as high as the points' spread.
  timecycles: (r) => void (r.left = r.right = true),
  sine: (r) => void (r.left = r.right = true),
  vprofile: (r, env) => {
    tall(r);
    onBars(r, env);
  },
  avprofile: throughNewest,
  avwap: throughNewest,
  barspattern: tall,
};

function everywhere(r: PaintReach): void {
  r.left = r.right = r.up = r.down = true;
}

function tall(r: PaintReach): void {
  r.up = r.down = true;
}

/** A price as a log scale places it. */
const logOf = (p: number) => Math.log(Math.max(p, 1e-12));

/**
 * Opens the sides of the plot a part running on in a direction may reach: `bars` across (the
 * plot's x grows with the bar) and `price` up, on a linear scale and `logPrice` on a log one
 * (a direction mixing points' places may lean one way on one scale and the other on the other).
 */
function runsToward(r: PaintReach, bars: number, price: number, logPrice: number): void {
  if (bars > 0) r.right = true;
  if (bars < 0) r.left = true;
  if (price > 0 || logPrice > 0) r.up = true;
  if (price < 0 || logPrice < 0) r.down = true;
}

/** The direction from point `i` of the drawing to point `j`, or to the mean of points `j` and `k`, given to `runsToward`. */
function towardPoints(r: PaintReach, env: DrawingEnv, d: Drawing, from: readonly number[], to: readonly number[]): void {
  let bars = 0;
  let price = 0;
  let logPrice = 0;
  for (const [list, sign] of [[from, -1], [to, 1]] as const) {
    for (const k of list) {
      const p = d.points[k]!;
      bars += (sign * env.idx(p.t)) / list.length;
      price += (sign * p.p) / list.length;
      logPrice += (sign * logOf(p.p)) / list.length;
    }
  }
  runsToward(r, bars, price, logPrice);
}

/** Rays from the first point (the second when reversed) through the other's price and time scaled by each level. */
function fibFanReach(r: PaintReach, env: DrawingEnv, d: Drawing): void {
  if (d.points.length < 2) return;
  const [from, to] = d.style.reverse ? [1, 0] : [0, 1];
  towardPoints(r, env, d, [from], [to]);
  // A level below 0 turns its rays back.
  if (shownLevels(d).some((l) => l.v < 0)) towardPoints(r, env, d, [to], [from]);
}

/** Rays from the first point through the points a level's share of the way from the second point to the third. */
function pitchFanReach(r: PaintReach, env: DrawingEnv, d: Drawing): void {
  if (d.points.length < 3) return;
  const [A, B, C] = [d.points[0]!, d.points[1]!, d.points[2]!];
  const [a, b, c] = [env.idx(A.t), env.idx(B.t), env.idx(C.t)];
  for (const l of shownLevels(d)) {
    const at = (u: number, v: number, w: number) => v + (w - v) * l.v - u;
    runsToward(r, at(a, b, c), at(A.p, B.p, C.p), at(logOf(A.p), logOf(B.p), logOf(C.p)));
  }
}

const runsOn = (d: Drawing) => {
  const [left, right] = lineExtension(d);
  return left || right;
};

function channelReach(r: PaintReach, _env: DrawingEnv, d: Drawing): void {
  if (runsOn(d)) everywhere(r);
}

function lineReach(r: PaintReach, env: DrawingEnv, d: Drawing): void {
  if (d.style.priceLabels) r.left = r.right = true;
  const [left, right] = lineExtension(d);
  if (d.points.length < 2) return;
  // Run on past the second point the way the first leads to it, past the first the other way.
  if (right) towardPoints(r, env, d, [0], [1]);
  if (left) towardPoints(r, env, d, [1], [0]);
}

function timeLevelsReach(r: PaintReach, _env: DrawingEnv, d: Drawing): void {
  tall(r);
  r.perSpread += largestLevel(d);
}

/**
 * A fork's median runs on from its start past its pivot (as far again, or on out of the plot
 * when extended); its levels lie their ratio of half its handle's span off it, parallel to it.
 */
function forkReach(type: string): (r: PaintReach, env: DrawingEnv, d: Drawing) => void {
  // Its start and pivot, from the points as `forkMedian` takes them: a list of points is their mean.
  const start = type === "modschiff" || type === "insidefork" ? [0, 1] : [0];
  const pivot = type === "insidefork" ? [2] : [1, 2];
  return (r, env, d) => {
    r.perSpread += 1 + largestLevel(d);
    if (opt(d, "extendLines") !== true || d.points.length < 3) return;
    if (type !== "schiff") return towardPoints(r, env, d, start, pivot);
    // Schiff's start is at the first point's time and halfway to the second's price.
    towardPoints(r, env, d, [0], pivot);
    towardPoints(r, env, d, [0, 1], pivot);
  };
}

/** Over its points' bars as the bars held clamp them. */
function onBars(r: PaintReach, env: DrawingEnv): void {
  const last = Math.max(0, env.s.length - 1);
  r.barFrom = Math.min(Math.max(r.from, 0), last);
  r.barTo = Math.min(Math.max(r.to, 0), last);
}

/** From its anchor's bar through the newest. */
function throughNewest(r: PaintReach, env: DrawingEnv): void {
  tall(r);
  onBars(r, env);
  r.barTo = Math.max(r.barTo, env.s.length - 1);
}

/**
 * Fills `out` with a reach (see `PaintReach`) holding every area `paintArea` reports for the
 * drawing on these bars, in any view: the box and room `areaAround` takes, the points' spread
 * counted across plus up (no less than their distance), and each tool's parts beyond it.
 */
export function paintReach(tool: ToolDef, env: DrawingEnv, d: Drawing, out: PaintReach): void {
  let t0 = Infinity;
  let t1 = -Infinity;
  let low = Infinity;
  let high = -Infinity;
  for (const p of d.points) {
    t0 = Math.min(t0, p.t);
    t1 = Math.max(t1, p.t);
    low = Math.min(low, p.p);
    high = Math.max(high, p.p);
  }
  out.from = env.idx(t0);
  out.to = env.idx(t1);
  out.low = low;
  out.high = high;
  out.barFrom = out.from;
  out.barTo = out.to;
  out.left = out.right = out.up = out.down = false;
  out.pad = 4 * Math.max(1, d.style.width || 1, Number(opt(d, "medianWidth")) || 0) + 16 + LABEL_REACH + textReach(d);
  out.perBar = 18;
  out.perSpread = 2 + (tool.levels && tool.type !== "gannfan" ? largestLevel(d) : 0);
  out.perPlot = 0;
  if (EVERYWHERE.has(tool.type) || (FAR[tool.type] && !(tool.type in FAR_REACH)) || !(Number.isFinite(out.from) && Number.isFinite(out.to) && Number.isFinite(low) && Number.isFinite(high))) {
    everywhere(out);
    return;
  }
  if (RUN_SIDEWAYS.has(tool.type)) {
    if (d.style.extendLeft) out.left = true;
    if (d.style.extend) out.right = true;
  }
  if (tool.type === "daterange" && (d.style.o?.up === true || d.style.o?.down === true)) tall(out);
  FAR_REACH[tool.type]?.(out, env, d);
}

