// Long and short position boxes: a trade plan with its target and stop zones, the labels with
// the offsets and the ratio, and the size worked out from lots or from a risk.

import { formatMoney, round8, type ContractMath } from "../../markets/contract";
import type { Drawing, DrawingStyle } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef, ToolOption } from "../tools";
import { keepSettings, putSettingsBack } from "./canvas-settings";
import { alpha, DEFAULT_LINE_COLOR, label, oneDecimal, opt, signed, TOL } from "./kit";

export type SizeMode = "lots" | "risk";

export interface PositionFigures {
  mode: SizeMode;
  lots: number;
  reward: number;
  loss: number;
  rewardPips: number;
  lossPips: number;
  pipValue: number;
  pip: number;
  margin: number | null;
  currency: string;
  /** Why no size could be worked out, when that is not plain from the inputs. */
  why?: string;
}

/** A tick value of 0 is what a terminal may report while it is still loading the symbol. */
export const NO_TICK_VALUE = "No size: the symbol's tick value is not known yet";

export function sizeMode(style: DrawingStyle): SizeMode {
  if (style.sizeBy) return style.sizeBy;
  return (style.account || style.o?.riskMoney === true) && style.risk ? "risk" : "lots";
}

const side = (d: Drawing) => (d.type === "short" ? -1 : 1);

function roundedLots(contract: ContractMath, k: number, lots: number): number {
  if (!(lots > 0)) return 0;
  if (k >= 0) return Math.floor(lots * 10 ** k + 1e-9) / 10 ** k;
  const step = contract.lotStep > 0 ? contract.lotStep : 0.01;
  const v = round8(Math.floor(lots / step + 1e-9) * step);
  return contract.lotMax > 0 ? Math.min(v, contract.lotMax) : v;
}

export function positionFigures(d: Drawing, contract: ContractMath | null | undefined): PositionFigures | null {
  if (!contract || (d.type !== "long" && d.type !== "short") || d.points.length < 4) return null;
  const dir = side(d);
  const entry = d.points[0]!.p;
  const target = d.points[2]!.p;
  const stop = d.points[3]!.p;
  const inv = contract.inverseUnits;
  const value = (price: number) => (inv > 0 && price > 0 ? (dir * (price - entry) * inv) / price : dir * (price - entry) * contract.unitValue);
  const mode = sizeMode(d.style);
  const k = Number(opt(d, "qtyDigits"));
  const N = inv > 0 ? inv : Math.abs(contract.unitValue * entry);
  const L = Number(opt(d, "leverage")) || 0;
  const account = d.style.account ?? 0;
  let lots: number;
  let why: string | undefined;
  if (mode === "risk") {
    const risk = d.style.risk ?? 0;
    const R = opt(d, "riskMoney") === true ? risk : (account * risk) / 100;
    const perLot = Math.abs(value(stop));
    lots = R > 0 && perLot > 0 ? roundedLots(contract, k, R / perLot) : 0;
    if (L > 0 && account > 0 && N > 0) lots = Math.min(lots, roundedLots(contract, k, (account * L) / N));
    if (!(inv > 0) && !(contract.unitValue > 0)) {
      lots = 0;
      why = NO_TICK_VALUE;
    }
  } else {
    const own = d.style.lots ?? 0;
    lots = own > 0 ? own : 1;
    if (k >= 0) lots = roundedLots(contract, k, lots);
  }
  const pip = contract.pip;
  const out: PositionFigures = {
    mode,
    lots,
    reward: value(target) * lots,
    loss: value(stop) * lots,
    rewardPips: pip > 0 ? Math.abs(target - entry) / pip : 0,
    lossPips: pip > 0 ? Math.abs(stop - entry) / pip : 0,
    pipValue: inv > 0 ? (entry > 0 ? (pip * inv) / entry : 0) : pip * contract.unitValue,
    pip,
    margin: L > 0 ? (lots * N) / L : null,
    currency: contract.currency,
  };
  if (why) out.why = why;
  return out;
}

const positionOptions: ToolOption[] = [
  { key: "riskMoney", label: "Risk is an amount of money", kind: "toggle", def: false, hint: "Instead of a percentage of the account", tab: "inputs" },
  {
    key: "leverage",
    label: "Leverage",
    kind: "number",
    def: 0,
    min: 0,
    hint: "0 leaves it out. Otherwise the margin is shown, and lots worked out from a risk are capped at what the account can carry",
    tab: "inputs",
  },
  {
    key: "qtyDigits",
    label: "Lot size precision",
    kind: "select",
    def: -1,
    tab: "inputs",
    options: [
      { value: "-1", label: "Broker's step" },
      { value: "0", label: "1" },
      { value: "1", label: "0.1" },
      { value: "2", label: "0.01" },
      { value: "3", label: "0.001" },
    ],
  },
  { key: "targetColor", label: "Target colour", kind: "color", def: "#4fc3a1" },
  { key: "stopColor", label: "Stop colour", kind: "color", def: "#f06a6a" },
  { key: "zone", label: "Background strength", kind: "select", def: 0.2, options: [0.08, 0.14, 0.2, 0.3, 0.45].map((v) => ({ value: String(v), label: `${Math.round(v * 100)}%` })) },
  { key: "labelSize", label: "Label size", kind: "select", def: 11, options: [10, 11, 12, 14, 16].map((v) => ({ value: String(v), label: `${v} pt` })) },
  { key: "sPrice", label: "Price offset", kind: "toggle", def: true, section: "Stats" },
  { key: "sPercent", label: "Percent offset", kind: "toggle", def: true },
  { key: "sPips", label: "Offset in pips", kind: "toggle", def: false },
  { key: "sMoney", label: "Amount", kind: "toggle", def: true },
  { key: "sQty", label: "Lot size", kind: "toggle", def: true },
  { key: "sRatio", label: "Risk/reward ratio", kind: "toggle", def: true },
  { key: "compact", label: "Compact stats", kind: "toggle", def: false, hint: "Short labels: the figures without their names" },
];

const on = (d: Drawing, key: string) => opt(d, key) === true;

function lotsText(lots: number): string {
  const v = Math.round(lots * 1e4) / 1e4;
  return `${v} ${v === 1 ? "lot" : "lots"}`;
}

/** The risk/reward ratio of a plan, "-" when the stop sits at the entry. */
export function ratioText(entry: number, target: number, stop: number): string {
  return stop === entry ? "-" : (Math.abs(target - entry) / Math.abs(stop - entry)).toFixed(2);
}

/** The three label texts: target, stop and entry. */
export function positionLabels(env: DrawingEnv, d: Drawing): { target: string; stop: string; entry: string } {
  const dir = side(d);
  const entry = d.points[0]!.p;
  const figs = positionFigures(d, env.contract);
  const compact = on(d, "compact");
  const join = (parts: string[]) => parts.filter(Boolean).join(compact ? " " : "  ");
  const offsets = (name: string, price: number, money: number | undefined) => {
    const m = dir * (price - entry);
    const parts = [compact ? "" : name, env.fmt(price)];
    if (on(d, "sPrice")) parts.push(signed(env, m));
    if (on(d, "sPercent") && entry !== 0) parts.push(`(${((m / entry) * 100).toFixed(2)}%)`);
    if (on(d, "sPips") && env.pip > 0) parts.push(`${oneDecimal(m / env.pip)} pips`);
    if (on(d, "sMoney") && figs && figs.lots > 0 && money !== undefined) parts.push(formatMoney(money, figs.currency));
    return join(parts);
  };
  const target = d.points[2]!.p;
  const stop = d.points[3]!.p;
  const entryParts = [compact ? "" : "Entry", env.fmt(entry)];
  if (on(d, "sRatio")) entryParts.push(`${compact ? "R/R" : "risk/reward"} ${ratioText(entry, target, stop)}`);
  if (on(d, "sQty")) {
    if (figs?.why) entryParts.push(figs.why);
    else if (figs) entryParts.push(lotsText(figs.lots));
    else if (sizeMode(d.style) === "lots") entryParts.push(lotsText((d.style.lots ?? 0) > 0 ? d.style.lots! : 1));
  }
  if (on(d, "sMoney") && figs && figs.margin !== null) entryParts.push(`margin ${formatMoney(figs.margin, figs.currency).slice(1)}`);
  return { target: offsets("Target", target, figs?.reward), stop: offsets("Stop", stop, figs?.loss), entry: join(entryParts) };
}

function boxOf(pts: readonly PixelPoint[]): [number, number] {
  return [Math.min(pts[0]!.x, pts[1]!.x), Math.max(pts[0]!.x, pts[1]!.x)];
}

const positionTool = (type: "long" | "short", name: string): ToolDef => ({
  type,
  name,
  group: "measure",
  clicks: 1,
  labels: true,
  position: type,
  options: positionOptions,
  seed: (p, help) => {
    const dir = type === "long" ? 1 : -1;
    const r = 0.06 * help.span;
    return [
      { t: p.t, p: p.p },
      { t: help.shift(p.t, Math.max(8, Math.round(0.16 * help.visibleBars))), p: p.p },
      { t: p.t, p: p.p + 2 * r * dir },
      { t: p.t, p: p.p - r * dir },
    ];
  },
  normalize: (d, handle) => {
    const pts = d.points;
    if (pts.length < 4) return;
    if (handle === 1) pts[0]!.p = pts[1]!.p;
    else pts[1]!.p = pts[0]!.p;
    pts[2]!.t = pts[0]!.t;
    pts[3]!.t = pts[0]!.t;
  },
  draw: (env, d, pts) => {
    if (pts.length < 4) return;
    const c = env.c;
    const [l, r] = boxOf(pts);
    const [e, tg, st] = [pts[0]!, pts[2]!, pts[3]!];
    const zone = Number(opt(d, "zone")) || 0.2;
    const targetColor = (opt(d, "targetColor") as string) || "#4fc3a1";
    const stopColor = (opt(d, "stopColor") as string) || "#f06a6a";
    keepSettings(c);
    c.fillStyle = alpha(targetColor, zone);
    c.fillRect(l, Math.min(e.y, tg.y), r - l, Math.abs(tg.y - e.y));
    c.fillStyle = alpha(stopColor, zone);
    c.fillRect(l, Math.min(e.y, st.y), r - l, Math.abs(st.y - e.y));
    c.strokeStyle = d.style.color === DEFAULT_LINE_COLOR ? env.text : d.style.color;
    c.lineWidth = Math.max(1, d.style.width - 0.5);
    c.setLineDash(d.style.dash === 1 ? [6, 4] : d.style.dash === 2 ? [2, 3] : []);
    c.beginPath();
    c.moveTo(l, e.y);
    c.lineTo(r, e.y);
    c.stroke();
    if (d.style.labels !== false && (env.selected || d.style.labelsAlways)) {
      const texts = positionLabels(env, d);
      const size = Number(opt(d, "labelSize")) || 11;
      const mx = (l + r) / 2;
      const fore = d.style.textColor || env.bg;
      label(env, texts.target, mx, tg.y < e.y ? tg.y - 13 : tg.y + 13, targetColor, fore, 0.5, size);
      label(env, texts.stop, mx, st.y < e.y ? st.y - 13 : st.y + 13, stopColor, fore, 0.5, size);
      label(env, texts.entry, mx, e.y, env.text, env.bg, 0.5, size);
    }
    putSettingsBack(c);
  },
  hit: (_env, _d, pts, x, y) => {
    if (pts.length < 4) return false;
    const [l, r] = boxOf(pts);
    const top = Math.min(pts[2]!.y, pts[3]!.y);
    const bottom = Math.max(pts[2]!.y, pts[3]!.y);
    return x >= l - TOL && x <= r + TOL && y >= top - TOL && y <= bottom + TOL;
  },
});

export const long = positionTool("long", "Long position");
export const short = positionTool("short", "Short position");
