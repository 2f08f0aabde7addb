// Volume tools: the anchored VWAP with its bands and the fixed-range and anchored volume profiles.
// Their figures are pure functions of the bars, cached per drawing; on a live chart the anchored
// tools take each tick of the newest bar without going over the older bars again.

import type { Drawing } from "../model";
import type { DrawingEnv, ToolDef, ToolOption } from "../tools";
import { keepSettings, putSettingsBack } from "./canvas-settings";
import { alpha, barOf, computed, fillOf, hitRecorded, type HitShapes, label, labelsShown, line, opt, pen, plainText, recordLine, recordStart } from "./kit";
import { recordBox } from "./shape-kit";

/** The bars as the volume tools read them. */
export type Bars = DrawingEnv["s"];

export type VwapSource = "hlc3" | "close" | "hl2" | "ohlc4";

export function sourcePrice(s: Bars, k: number, source: string): number {
  const h = s.high[k]!;
  const l = s.low[k]!;
  const c = s.close[k]!;
  if (source === "close") return c;
  if (source === "hl2") return (h + l) / 2;
  if (source === "ohlc4") return (s.open[k]! + h + l + c) / 4;
  return (h + l + c) / 3;
}

/** A bar's weight: its volume, or 1 when it traded none. */
const weightOf = (s: Bars, k: number) => s.volume[k] || 1;

/**
 * The running VWAP and deviation from bar `from` on: entry j belongs to bar from + j. The sums up
 * to the bar before the newest are kept, so the newest bar's entry can be worked out alone.
 */
export interface VwapRun {
  from: number;
  vwap: Float64Array;
  dev: Float64Array;
  /** Σw, Σxw and Σx²w over the bars before the newest. */
  closed: [number, number, number];
}

function vwapEntry(run: VwapRun, j: number, sw: number, sxw: number, sx2w: number): void {
  const v = sxw / sw;
  run.vwap[j] = v;
  run.dev[j] = Math.sqrt(Math.max(0, sx2w / sw - v * v));
}

/** The VWAP and deviation of every bar from `from` to the last (nothing without bars). */
export function vwapRun(s: Bars, from: number, source: string): VwapRun | null {
  const n = s.length;
  if (n === 0 || from < 0 || from >= n) return null;
  const len = n - from;
  const run: VwapRun = { from, vwap: new Float64Array(len), dev: new Float64Array(len), closed: [0, 0, 0] };
  let sw = 0;
  let sxw = 0;
  let sx2w = 0;
  for (let j = 0; j < len; j++) {
    if (j === len - 1) run.closed = [sw, sxw, sx2w];
    const k = from + j;
    const x = sourcePrice(s, k, source);
    const w = weightOf(s, k);
    sw += w;
    sxw += x * w;
    sx2w += x * x * w;
    vwapEntry(run, j, sw, sxw, sx2w);
  }
  return run;
}

/** Works the newest bar's entry out again after a tick changed it. */
export function refreshNewest(s: Bars, run: VwapRun, source: string): void {
  const k = s.length - 1;
  const j = k - run.from;
  const x = sourcePrice(s, k, source);
  const w = weightOf(s, k);
  const [sw, sxw, sx2w] = run.closed;
  vwapEntry(run, j, sw + w, sxw + x * w, sx2w + x * x * w);
}

/** Band k's upper and lower price around a VWAP value: percentages or deviations. */
export function vwapBand(vwap: number, dev: number, mult: number, mode: string): [number, number] {
  if (mode === "pct") return [vwap * (1 + mult / 100), vwap * (1 - mult / 100)];
  return [vwap + mult * dev, vwap - mult * dev];
}

// ---------------------------------------------------------------------------------------------
// Volume profile.

export const MIN_ROWS = 4;
export const MAX_ROWS = 200;

export const profileRows = (rows: number) => Math.max(MIN_ROWS, Math.min(MAX_ROWS, Math.round(Number(rows) || 0)));

export interface Profile {
  lo: number;
  hi: number;
  rows: number;
  bins: Float64Array;
}

/** Spreads one bar's weight evenly over the bins its range covers. */
function addBar(p: Profile, low: number, high: number, w: number, sign = 1): void {
  const bh = (p.hi - p.lo) / p.rows;
  const last = p.rows - 1;
  const from = Math.max(0, Math.min(last, Math.floor((low - p.lo) / bh)));
  const to = Math.max(0, Math.min(last, Math.floor((high - p.lo) / bh)));
  const share = (sign * w) / (to - from + 1);
  for (let i = from; i <= to; i++) p.bins[i]! += share;
}

/** The profile of bars a..b; null when the range is empty (hi not above lo) or b ≤ a. */
export function buildProfile(s: Bars, a: number, b: number, rows: number, exceptLast = false): Profile | null {
  if (s.length === 0 || b <= a || a < 0 || b >= s.length) return null;
  const n = profileRows(rows);
  let lo = Infinity;
  let hi = -Infinity;
  for (let k = a; k <= b; k++) {
    lo = Math.min(lo, s.low[k]!);
    hi = Math.max(hi, s.high[k]!);
  }
  if (!(hi > lo)) return null;
  const p: Profile = { lo, hi, rows: n, bins: new Float64Array(n) };
  const end = exceptLast ? b - 1 : b;
  for (let k = a; k <= end; k++) addBar(p, s.low[k]!, s.high[k]!, weightOf(s, k));
  return p;
}

/** The first bin with the largest total. */
export function pocOf(bins: ArrayLike<number>): number {
  let best = 0;
  for (let i = 1; i < bins.length; i++) if (bins[i]! > bins[best]!) best = i;
  return best;
}

/**
 * The value area: from the point of control, one bin at a time towards the larger neighbour (the
 * upper one when they are equal, a missing one counting as −1), until it holds `share` % of the
 * total or no bin is left. Returns its lowest and highest bin.
 */
export function valueArea(bins: ArrayLike<number>, share: number): { poc: number; low: number; high: number } {
  const poc = pocOf(bins);
  let total = 0;
  for (let i = 0; i < bins.length; i++) total += bins[i]!;
  const target = (total * share) / 100;
  let low = poc;
  let high = poc;
  let sum = bins[poc] ?? 0;
  while (sum < target && (low > 0 || high < bins.length - 1)) {
    const up = high < bins.length - 1 ? bins[high + 1]! : -1;
    const down = low > 0 ? bins[low - 1]! : -1;
    if (up >= down) sum += bins[++high]!;
    else sum += bins[--low]!;
  }
  return { poc, low, high };
}

/**
 * The anchored profile on a live chart: the bars before the newest are counted once a bar (and
 * again when the anchor, the bar count or the rows change); each paint adds only the newest bar,
 * into the range fixed at that bar's first paint, touching only the bins it covers.
 */
interface LiveProfile {
  closed: Profile;
  shown: Profile;
}

export function liveProfile(prev: LiveProfile | null, s: Bars, a: number, rows: number): LiveProfile | null {
  const b = s.length - 1;
  const closed = prev?.closed ?? buildProfile(s, a, b, rows, true);
  if (!closed) return null;
  const shown: Profile = { ...closed, bins: Float64Array.from(closed.bins) };
  addBar(shown, s.low[b]!, s.high[b]!, weightOf(s, b));
  return { closed, shown };
}

/**
 * A fixed range ending on the newest bar, on a live chart: the older bars are counted once and
 * kept while the newest bar stays inside the range's prices; a tick then adds only the newest bar
 * into a copy of their bins. The result is the profile built afresh over the whole range (same
 * range, same sums in the same order); a tick that takes the newest bar past the range's high or
 * low counts the older bars again over the wider range.
 */
export interface RangeToNewest {
  /** The lowest low and highest high of the bars before the newest. */
  olderLo: number;
  olderHi: number;
  closed: Profile | null;
  shown: Profile | null;
}

export function rangeToNewest(s: Bars, a: number): RangeToNewest {
  let olderLo = Infinity;
  let olderHi = -Infinity;
  for (let k = a; k < s.length - 1; k++) {
    olderLo = Math.min(olderLo, s.low[k]!);
    olderHi = Math.max(olderHi, s.high[k]!);
  }
  return { olderLo, olderHi, closed: null, shown: null };
}

/** The profile of bars a through the newest, as `buildProfile` gives it, from what `hold` keeps. */
export function profileToNewest(hold: RangeToNewest, s: Bars, a: number, rows: number): Profile | null {
  const b = s.length - 1;
  if (b <= a || a < 0) return null;
  const lo = Math.min(hold.olderLo, s.low[b]!);
  const hi = Math.max(hold.olderHi, s.high[b]!);
  if (!(hi > lo)) return null;
  const n = profileRows(rows);
  let closed = hold.closed;
  if (!closed || closed.lo !== lo || closed.hi !== hi || closed.rows !== n) {
    closed = { lo, hi, rows: n, bins: new Float64Array(n) };
    for (let k = a; k < b; k++) addBar(closed, s.low[k]!, s.high[k]!, weightOf(s, k));
    hold.closed = closed;
    hold.shown = { lo, hi, rows: n, bins: new Float64Array(n) };
  }
  const shown = hold.shown!;
  shown.bins.set(closed.bins);
  addBar(shown, s.low[b]!, s.high[b]!, weightOf(s, b));
  return shown;
}

// ---------------------------------------------------------------------------------------------
// The tools.

const VOLUME_MARKS = { group: "measure", fillable: true, labels: true } as const;

const PROFILE_OPTIONS: ToolOption[] = [
  { key: "rows", label: "Rows", kind: "number", def: 28, min: MIN_ROWS, max: MAX_ROWS, tab: "inputs" },
  { key: "share", label: "Value area, %", kind: "number", def: 70, min: 1, max: 100, tab: "inputs" },
  { key: "poc", label: "Point of control", kind: "toggle", def: true },
  { key: "valueArea", label: "Value area", kind: "toggle", def: false },
];

const VWAP_OPTIONS: ToolOption[] = [
  {
    key: "source",
    label: "Source",
    kind: "select",
    def: "hlc3",
    tab: "inputs",
    options: [
      { value: "hlc3", label: "(H + L + C) / 3" },
      { value: "close", label: "Close" },
      { value: "hl2", label: "(H + L) / 2" },
      { value: "ohlc4", label: "(O + H + L + C) / 4" },
    ],
  },
  {
    key: "bands",
    label: "Bands are",
    kind: "select",
    def: "dev",
    tab: "inputs",
    section: "Bands",
    options: [
      { value: "dev", label: "Standard deviations" },
      { value: "pct", label: "Percentages" },
    ],
  },
  { key: "m1", label: "Band 1", kind: "number", def: 1, min: 0, tab: "inputs" },
  { key: "m2", label: "Band 2", kind: "number", def: 2, min: 0, tab: "inputs" },
  { key: "m3", label: "Band 3", kind: "number", def: 3, min: 0, tab: "inputs" },
  { key: "b1", label: "Show band 1", kind: "toggle", def: false, section: "Bands" },
  { key: "b2", label: "Show band 2", kind: "toggle", def: false },
  { key: "b3", label: "Show band 3", kind: "toggle", def: false },
  { key: "bandColor", label: "Band colour", kind: "color", def: "#7e93a6" },
];

/** The first bar at or after `from` whose x is at least `left` (bars' x grows with the index). */
function firstBarFrom(env: DrawingEnv, from: number, last: number, left: number): number {
  let lo = from;
  let hi = last + 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (env.x(mid) >= left) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The drawing's VWAP from bar `s`, worked out once a bar and refreshed for the newest bar's ticks. */
export function vwapOf(env: DrawingEnv, d: Drawing, s: number, source: string): VwapRun | null {
  const n = env.s.length;
  // The key leaves the newest bar's values out: a tick refreshes only that bar's entry.
  const key = `${s}|${n}|${source}|${env.s.time[s]}|${env.s.time[n - 1]}`;
  const run = computed(env, d, key, () => vwapRun(env.s, s, source));
  if (run) refreshNewest(env.s, run, source);
  return run;
}

export const avwap: ToolDef = {
  type: "avwap",
  name: "Anchored VWAP",
  ...VOLUME_MARKS,
  clicks: 1,
  bars: "toNewest",
  options: VWAP_OPTIONS,
  draw: (env, d, _pts) => {
    const g = recordStart(env, d);
    if (env.s.length === 0) return;
    const s = barOf(env, d.points[0]!.t);
    const source = String(opt(d, "source"));
    const run = vwapOf(env, d, s, source);
    if (!run) return;
    const n = env.s.length;
    const first = firstBarFrom(env, s, n - 1, -20);
    let last = first - 1;
    while (last + 1 < n && env.x(last + 1) < env.w + 20) last++;
    if (last < first) return;
    const c = env.c;
    const xs: number[] = [];
    for (let k = first; k <= last; k++) xs.push(env.x(k));
    const at = (k: number) => k - run.from;
    const mode = String(opt(d, "bands"));
    const bandColor = String(opt(d, "bandColor") || "#7e93a6");
    keepSettings(c);
    for (let b = 3; b >= 1; b--) {
      if (opt(d, `b${b}`) !== true) continue;
      const mult = Number(opt(d, `m${b}`)) || 0;
      const upper = xs.map((x, i) => ({ x, y: env.y(vwapBand(run.vwap[at(first + i)]!, run.dev[at(first + i)]!, mult, mode)[0]) }));
      const lower = xs.map((x, i) => ({ x, y: env.y(vwapBand(run.vwap[at(first + i)]!, run.dev[at(first + i)]!, mult, mode)[1]) }));
      if (b === 1 && d.style.fill && upper.length > 1) {
        c.beginPath();
        upper.forEach((p, i) => (i === 0 ? c.moveTo(p.x, p.y) : c.lineTo(p.x, p.y)));
        for (let i = lower.length - 1; i >= 0; i--) c.lineTo(lower[i]!.x, lower[i]!.y);
        c.closePath();
        c.fillStyle = alpha(bandColor, d.style.fillAlpha ?? 0.07);
        c.fill();
      }
      c.strokeStyle = bandColor;
      c.lineWidth = 1;
      c.setLineDash([]);
      for (const band of [upper, lower]) {
        strokeLine(c, band);
        recordLine(g, band);
      }
    }
    const mid = xs.map((x, i) => ({ x, y: env.y(run.vwap[at(first + i)]!) }));
    pen(env, d);
    strokeLine(c, mid);
    recordLine(g, mid);
    c.setLineDash([]);
    const anchor = { x: env.x(s), y: env.y(run.vwap[0]!) };
    c.beginPath();
    c.arc(anchor.x, anchor.y, 3, 0, Math.PI * 2);
    c.fillStyle = d.style.color;
    c.fill();
    recordLine(g, [anchor]);
    if (labelsShown(d)) {
      const end = mid[mid.length - 1]!;
      // The value where the line ends on screen, which is the newest bar's once the chart is at its end.
      label(env, `VWAP ${env.fmt(run.vwap[at(last)]!)}`, Math.min(end.x + 6, env.w - 4), end.y - 14, d.style.color, env.bg, 1, 10);
    }
    putSettingsBack(c);
  },
  hit: hitRecorded,
};

function strokeLine(c: CanvasRenderingContext2D, pts: readonly { x: number; y: number }[]): void {
  if (pts.length === 0) return;
  c.beginPath();
  c.moveTo(pts[0]!.x, pts[0]!.y);
  for (let i = 1; i < pts.length; i++) c.lineTo(pts[i]!.x, pts[i]!.y);
  if (pts.length === 1) c.lineTo(pts[0]!.x + 0.01, pts[0]!.y);
  c.stroke();
}

function paintProfile(env: DrawingEnv, d: Drawing, g: HitShapes, p: Profile, a: number, b: number): void {
  const c = env.c;
  const x0 = env.x(a);
  const x1 = env.x(b);
  const yTop = env.y(p.hi);
  const yBottom = env.y(p.lo);
  const width = x1 - x0;
  const rowH = (yBottom - yTop) / p.rows;
  const longest = Math.max(40, 0.45 * width);
  const { poc, low, high } = valueArea(p.bins, Number(opt(d, "share")) || 70);
  let largest = 0;
  for (const v of p.bins) largest = Math.max(largest, v);
  // A profile anchored far back starts far left of the plot: what is painted is kept to the plot
  // (2 px beyond it, so no edge of it shows), which the canvas fills much faster than a rectangle
  // reaching hundreds of thousands of pixels out.
  const left = Math.max(x0, -2);
  const right = Math.min(x1, env.w + 2);
  keepSettings(c);
  c.setLineDash([]);
  if (d.style.fill) {
    c.fillStyle = fillOf(d, 0.05);
    c.fillRect(left, yTop, right - left, yBottom - yTop);
  }
  const strong = alpha(d.style.color, 0.75);
  const weak = alpha(d.style.color, 0.34);
  const barH = Math.max(1, rowH - 1);
  // The rows as one shape, so a frame with many profiles hands the canvas few operations.
  const row = (i: number) => {
    const end = Math.min(x0 + (p.bins[i]! / largest) * longest, env.w + 2);
    if (end > left) c.rect(left, yBottom - (i + 1) * rowH, end - left, barH);
  };
  if (largest > 0) {
    c.beginPath();
    for (let i = 0; i < p.rows; i++) if (i !== poc && p.bins[i]! > 0) row(i);
    c.fillStyle = weak;
    c.fill();
    c.beginPath();
    row(poc);
    c.fillStyle = strong;
    c.fill();
  }
  const bh = (p.hi - p.lo) / p.rows;
  const middle = (i: number) => p.lo + (i + 0.5) * bh;
  const showLabels = labelsShown(d);
  if (opt(d, "poc") === true) {
    const y = env.y(middle(poc));
    c.strokeStyle = d.style.color;
    c.lineWidth = d.style.width;
    line(c, { x: left, y }, { x: right, y }, env);
    recordLine(g, [{ x: x0, y }, { x: x1, y }]);
  }
  if (opt(d, "valueArea") === true) {
    c.strokeStyle = d.style.color;
    c.lineWidth = 1;
    c.setLineDash([4, 3]);
    const edges: [string, number][] = [
      ["VAH", env.y(p.lo + (high + 1) * bh)],
      ["VAL", env.y(p.lo + low * bh)],
    ];
    for (const [name, y] of edges) {
      line(c, { x: left, y }, { x: right, y }, env);
      if (showLabels) plainText(c, name, x1 + 4, y, d.style.color, 10, "left");
    }
    c.setLineDash([]);
  }
  c.strokeStyle = alpha(d.style.color, 0.5);
  c.lineWidth = 1;
  c.strokeRect(left, yTop, right - left, yBottom - yTop);
  recordBox(g, x0, yTop, x1, yBottom);
  if (showLabels) label(env, `POC ${env.fmt(middle(poc))}`, x1, env.y(middle(poc)), d.style.color, env.bg, 0, 10);
  putSettingsBack(c);
}

export const vprofile: ToolDef = {
  type: "vprofile",
  name: "Fixed range volume profile",
  ...VOLUME_MARKS,
  clicks: 2,
  bars: "between",
  options: PROFILE_OPTIONS,
  draw: (env, d) => {
    const g = recordStart(env, d);
    if (d.points.length < 2 || env.s.length === 0) return;
    const i = barOf(env, d.points[0]!.t);
    const j = barOf(env, d.points[1]!.t);
    const [a, b] = i <= j ? [i, j] : [j, i];
    if (b <= a) return;
    const rows = Number(opt(d, "rows"));
    const n = env.s.length;
    let p: Profile | null;
    if (b === n - 1) {
      // Ending on the newest bar: its ticks do not go over the older bars again.
      const hold = computed(env, d, `${a}|${n}|${env.s.time[a]}|${env.s.time[b]}`, () => rangeToNewest(env.s, a));
      p = profileToNewest(hold, env.s, a, rows);
    } else p = computed(env, d, `${a}|${b}|${n}|${profileRows(rows)}|${env.s.close[b]}|${env.s.volume[b]}|${env.s.time[a]}`, () => buildProfile(env.s, a, b, rows));
    if (p) paintProfile(env, d, g, p, a, b);
  },
  hit: hitRecorded,
};

export const avprofile: ToolDef = {
  type: "avprofile",
  name: "Anchored volume profile",
  icon: "vprofile",
  ...VOLUME_MARKS,
  clicks: 1,
  bars: "toNewest",
  options: PROFILE_OPTIONS,
  draw: (env, d) => {
    const g = recordStart(env, d);
    const a = barOf(env, d.points[0]!.t);
    const b = env.s.length - 1;
    if (a < 0 || b <= a) return;
    const rows = profileRows(Number(opt(d, "rows")));
    // Counted again once a bar: the newest bar's ticks only change the bins it covers.
    const key = `${a}|${env.s.length}|${rows}|${env.s.time[a]}|${env.s.time[b]}`;
    const holder = computed(env, d, key, () => ({ live: null as LiveProfile | null, fresh: true }));
    holder.live = liveProfile(holder.fresh ? null : holder.live, env.s, a, rows);
    holder.fresh = false;
    if (holder.live) paintProfile(env, d, g, holder.live.shown, a, b);
  },
  hit: hitRecorded,
};

export const volumeTools: readonly ToolDef[] = [avwap, vprofile, avprofile];
