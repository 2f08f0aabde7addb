// The machinery every AI Trader tool shares: parameter schemas, the active chart and its
// readiness, symbols and brokers across every terminal, summaries of what is on the chart, and
// drawings built from the model's arguments with their plausibility checks. Every failure is an
// error whose message the model reads and acts on.

import { writeTime } from "../../base/times";
import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { newDrawingId, visibilityUnits, type Drawing, type DrawingPoint, type DrawingStyle, type DrawingVisibility } from "../../engine/drawings/model";
import type { ToolDef } from "../../engine/drawings/tools";
import { toolByType } from "../../engine/drawings/catalogue/catalogue";
import { indicatorCaption } from "../../engine/indicators/captions";
import { builtinIndicators } from "../../engine/indicators/registry";
import type { IndicatorDef, IndicatorParams } from "../../engine/indicators/types";
import { formatUtcOffset, zoneLabel } from "../../engine/markets/zones";
import { TF_H1, timeframeInfo, type Timeframe } from "../../engine/timeframes";
import { layoutChoices, type AppState, type ChartController, type ChartSelection } from "../../engine/workspace/types";
import type { AiTool } from "./agent";
import { clampArg, lineStyles, listArg, numberArg, objectArg, parseColour, parseTimeframeArg, parseToolTime, textArg } from "./args";
import { barColumns } from "./tooltime";

/** What the tools need of the window. */
export interface AiKitDeps {
  state: AppState;
  loadBars(term: string, symbol: string, tf: Timeframe, to: number, count: number): Promise<Float64Array>;
  indicatorDef(id: string): IndicatorDef | undefined;
  newDrawingStyle(type: string): DrawingStyle;
  /** Waits; tests pass a quick one. */
  sleep?(ms: number): Promise<void>;
  now?(): number;
}

export const sleepFor = (deps: AiKitDeps) => deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));

// ----- schemas and shared parameter texts -----

export function objectSchema(properties: Record<string, unknown>, required: string[] = []) {
  return { type: "object", properties, required, additionalProperties: false };
}
export const stringParam = (description: string, extra: Record<string, unknown> = {}) => ({ type: "string", description, ...extra });
export const numberParam = (description: string) => ({ type: "number", description });
export const booleanParam = (description: string) => ({ type: "boolean", description });

export const brokerHint = "To take it from one broker, add the broker after an @, e.g. EURUSD@RoboForex; that broker must be connected.";
export const symbolParam = stringParam(`The symbol, e.g. XAUUSD. Leave out for the chart's own symbol. ${brokerHint}`);
export const timeframeParam = stringParam("Timeframe: 1m, 5m, 15m, 30m, 1h, 4h, D, W, MN, or any length like 45m or 2h. Leave out for the chart's own.");
export const toolTimeHelp =
  'A time in the broker\'s clock, written "YYYY-MM-DD HH:MM" exactly as the tools give it. Also "now" (the newest bar) or "+12" / "-12" (that many bars after or before the newest bar).';

export const symbolAliases: Readonly<Record<string, string>> = Object.freeze({
  gold: "xauusd",
  silver: "xagusd",
  bitcoin: "btcusd",
  btc: "btcusd",
  ethereum: "ethusd",
  eth: "ethusd",
  cable: "gbpusd",
  fiber: "eurusd",
});

export const squash = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, "");

// ----- the active chart -----

const NO_CHART = "No chart is open on a symbol yet. Open one with set_chart.";

export function requireChart(deps: AiKitDeps): { selection: ChartSelection; controller: ChartController } {
  const selection = deps.state.activeSelection();
  const controller = deps.state.activeController();
  if (!selection || !controller) throw new Error(NO_CHART);
  return { selection, controller };
}

const showsSelection = (c: ChartController, s: ChartSelection) => {
  const st = c.status();
  return st.kind === "ready" && st.shows === `${s.term}|${s.symbol}|${s.tf}`;
};

export async function waitForChart(deps: AiKitDeps): Promise<{ selection: ChartSelection; controller: ChartController }> {
  const sleep = sleepFor(deps);
  for (let round = 0; round < 250; round++) {
    const selection = deps.state.activeSelection();
    if (!selection) throw new Error(NO_CHART);
    const controller = deps.state.activeController();
    if (controller) {
      if (showsSelection(controller, selection)) return { selection, controller };
      const st = controller.status();
      if (st.kind === "error") throw new Error(st.msg || "The chart could not load.");
      if (st.kind === "offline") throw new Error("That broker's terminal is not running, so the chart has no prices.");
    }
    await sleep(80);
  }
  throw new Error("The chart took too long to load its bars.");
}

export async function waitForPanes(deps: AiKitDeps): Promise<string[]> {
  const sleep = sleepFor(deps);
  let troubles: string[] = [];
  for (let round = 0; round < 300; round++) {
    troubles = [];
    let loading = false;
    deps.state
      .activeTab()
      .charts()
      .forEach((chart, i) => {
        const s = chart.selection();
        if (!s) return;
        const c = chart.controller();
        if (c && showsSelection(c, s)) return;
        const st = c?.status();
        if (st?.kind === "error") troubles.push(`Pane ${i + 1}: ${st.msg || "could not load"}`);
        else if (st?.kind === "offline") troubles.push(`Pane ${i + 1}: that broker's terminal is not running`);
        else loading = true;
      });
    if (!loading) return troubles;
    await sleep(80);
  }
  return [...troubles, "Some charts were still loading when the wait ended."];
}

export function selectPane(deps: AiKitDeps, value: unknown): void {
  const n = numberArg(value);
  if (n === null) return;
  const tab = deps.state.activeTab();
  const count = tab.charts().length;
  if (!Number.isInteger(n) || n < 1 || n > count) {
    throw new Error(`This layout has ${count} chart${count === 1 ? "" : "s"}: pane must be a whole number from 1 to ${count}. arrange_charts changes the layout.`);
  }
  tab.setActive(n - 1);
}

// ----- symbols and brokers -----

export function matchSymbol(list: readonly SymbolInfo[], text: string): SymbolInfo | undefined {
  const sq = squash(text);
  const alias = symbolAliases[sq] ?? sq;
  const lower = text.toLowerCase();
  const tiers: ((s: SymbolInfo) => boolean)[] = [
    (s) => s.name === text,
    (s) => s.name.toLowerCase() === lower,
    (s) => squash(s.name) === alias,
    (s) => alias !== "" && squash(s.name).startsWith(alias),
    (s) => alias.length >= 3 && squash(s.name).includes(alias),
    (s) => lower.length >= 3 && s.desc.toLowerCase().includes(lower),
  ];
  for (const tier of tiers) {
    const found = list.filter(tier);
    if (found.length === 0) continue;
    const watched = found.find((s) => s.selected);
    if (watched) return watched;
    return found.reduce((best, s) => (s.name.length < best.name.length ? s : best));
  }
  return undefined;
}

const labelOf = (deps: AiKitDeps, t: TerminalInfo) => deps.state.terminalLabel(t) || t.name;

export function brokersLike(deps: AiKitDeps, text: string): TerminalInfo[] {
  const sq = squash(text);
  if (sq.length < 3) return [];
  return deps.state.terminalList().filter((t) => [deps.state.terminalLabel(t), t.company, t.server, t.name].some((v) => squash(v ?? "").includes(sq)));
}

export function userBrokers(deps: AiKitDeps): { broker: string; connected: boolean }[] {
  const by = new Map<string, boolean>();
  for (const t of deps.state.terminalList()) {
    if (!(t.connected || t.cached || t.bridgeInstalled)) continue;
    const label = labelOf(deps, t);
    by.set(label, (by.get(label) ?? false) || t.connected);
  }
  const list = [...by].map(([broker, connected]) => ({ broker, connected }));
  return [...list.filter((b) => b.connected), ...list.filter((b) => !b.connected)];
}

const FILLER = new Set(["on", "at", "from", "of", "the", "broker"]);

export function splitBroker(deps: AiKitDeps, input: string): { symbol: string; broker: string | null } {
  const text = input.trim();
  const at = text.lastIndexOf("@");
  if (at > 0 && at < text.length - 1) return { symbol: text.slice(0, at).trim(), broker: text.slice(at + 1).trim() };
  const colon = text.indexOf(":");
  if (colon > 0 && colon < text.length - 1) return { symbol: text.slice(colon + 1).trim(), broker: text.slice(0, colon).trim() };
  const words = text.split(/\s+/).filter((w) => w && !FILLER.has(w.toLowerCase()));
  if (words.length >= 2) {
    const head = words.slice(0, -1).join(" ");
    if (brokersLike(deps, head).length) return { symbol: words[words.length - 1], broker: head };
    const tail = words.slice(1).join(" ");
    if (brokersLike(deps, tail).length) return { symbol: words[0], broker: tail };
  }
  return { symbol: text, broker: null };
}

function activeTermFirst(deps: AiKitDeps, list: TerminalInfo[]): TerminalInfo[] {
  const active = deps.state.activeSelection()?.term;
  return [...list.filter((t) => t.id === active), ...list.filter((t) => t.id !== active)];
}

export function brokerTerminals(deps: AiKitDeps, broker: string): TerminalInfo[] {
  const like = brokersLike(deps, broker);
  if (like.length === 0) {
    const known = userBrokers(deps);
    const list = known.length ? `The user's brokers are: ${known.map((b) => `${b.broker} (${b.connected ? "connected" : "not running"})`).join(", ")}.` : "No broker terminal is set up yet.";
    throw new Error(`No broker like "${broker}" is set up in Zentavira. ${list}`);
  }
  const connected = like.filter((t) => t.connected);
  if (connected.length === 0) {
    const others = userBrokers(deps).filter((b) => b.connected);
    const tail = others.length
      ? `Connected now: ${others.map((b) => b.broker).join(", ")}. Use one of those only if the user agrees, since another broker's prices and symbol names differ.`
      : "No other broker is connected either.";
    throw new Error(
      `${labelOf(deps, like[0])} is not connected: its MetaTrader 5 terminal is not running, so there are no live prices from it. Tell the user this; they can start that terminal. ${tail}`,
    );
  }
  return activeTermFirst(deps, connected);
}

async function symbolsOf(deps: AiKitDeps, term: string): Promise<SymbolInfo[]> {
  try {
    return await deps.state.symbolsOf(term);
  } catch {
    return [];
  }
}

export async function resolveSymbol(deps: AiKitDeps, text: string): Promise<{ term: string; symbol: SymbolInfo }> {
  const connected = activeTermFirst(deps, deps.state.connectedTerminals());
  for (const t of connected) {
    const exact = (await symbolsOf(deps, t.id)).find((s) => s.name === text.trim());
    if (exact) return { term: t.id, symbol: exact };
  }
  const { symbol, broker } = splitBroker(deps, text);
  if (broker) {
    const terms = brokerTerminals(deps, broker);
    for (const t of terms) {
      const found = matchSymbol(await symbolsOf(deps, t.id), symbol);
      if (found) return { term: t.id, symbol: found };
    }
    throw new Error(`${labelOf(deps, terms[0])} has no symbol like "${symbol}". find_symbols with that broker shows how it writes its symbols.`);
  }
  const idle = userBrokers(deps).filter((b) => !b.connected);
  const note = idle.length ? ` Not running, so not searched: ${idle.map((b) => b.broker).join(", ")}. The user can start one in Broker terminals.` : "";
  if (connected.length === 0) throw new Error(`No broker terminal is running, so there are no symbols or prices to work with.${note}`);
  for (const t of connected) {
    const found = matchSymbol(await symbolsOf(deps, t.id), text.trim());
    if (found) return { term: t.id, symbol: found };
  }
  throw new Error(`No symbol like "${text.trim()}" at the brokers that are running. Look one up with find_symbols.${note}`);
}

export interface ResolvedSymbol {
  term: string;
  symbol: string;
  digits: number;
  desc: string;
}

export async function resolveSymbolArg(deps: AiKitDeps, value: unknown): Promise<ResolvedSymbol> {
  const text = textArg(value);
  const active = deps.state.activeSelection();
  if (!text || (active && text === active.symbol)) {
    if (!active) throw new Error("No chart is open on a symbol yet. Name a symbol, or open one with set_chart.");
    const rec = (await symbolsOf(deps, active.term)).find((s) => s.name === active.symbol);
    const digits = rec?.digits ?? deps.state.activeController()?.digits() ?? 5;
    return { term: active.term, symbol: active.symbol, digits, desc: rec?.desc ?? "" };
  }
  const r = await resolveSymbol(deps, text);
  return { term: r.term, symbol: r.symbol.name, digits: r.symbol.digits, desc: r.symbol.desc };
}

// ----- times and timeframes -----

export function timeframeArg(deps: AiKitDeps, value: unknown, fallback?: Timeframe): Timeframe {
  const text = textArg(value);
  if (!text) {
    if (fallback !== undefined) return fallback;
    const tf = deps.state.activeSelection()?.tf;
    if (tf !== undefined) return tf;
    throw new Error('Give a timeframe, for example "1h".');
  }
  const tf = parseTimeframeArg(text);
  if (tf === null) throw new Error(`"${text}" is not a timeframe. Write it like 1m, 5m, 15m, 1h, 4h, D, W.`);
  return tf;
}

/** A point from the model: its time (or "now", or bars from the newest) and price (or the newest close). */
export function pointArg(item: unknown, controller: ChartController, newestTime: number, newestClose: number): DrawingPoint {
  const o = objectArg(item);
  const rawTime = o.time ?? o.t;
  const text = textArg(rawTime);
  let t: number | null;
  const rel = /^([+-])\s?(\d{1,4})$/.exec(text);
  if (!text || /^(now|last|latest)$/i.test(text)) t = newestTime;
  else if (rel) t = controller.timeAfter(newestTime, (rel[1] === "-" ? -1 : 1) * Number(rel[2]));
  else t = parseToolTime(rawTime);
  if (t === null) throw new Error(`"${text}" is not a time. ${toolTimeHelp}`);
  const p = numberArg(o.price ?? o.p) ?? newestClose;
  return { t, p };
}

export function userTimeHint(deps: AiKitDeps, term: string): Record<string, string> {
  const zone = deps.state.timeZone();
  if (zone === "server") return {};
  const now = (deps.now ?? Date.now)() / 1000;
  const diff = deps.state.displayOffset(term, now) - deps.state.serverOffsetAt(term, now);
  if (diff === 0) return {};
  const a = Math.abs(diff);
  const hm = `${Math.floor(a / 3600)}:${String(Math.floor((a % 3600) / 60)).padStart(2, "0")}`;
  return {
    userReadsTimesIn: `${zoneLabel(zone)} (${formatUtcOffset(deps.state.displayOffset(term, now))})`,
    addToToolTimesForTheUser: `${diff < 0 ? "-" : "+"}${hm}`,
  };
}

// ----- summaries -----

export function drawingSummary(d: Drawing) {
  const out: Record<string, unknown> = { id: d.id, tool: d.type, madeBy: d.by === "ai" ? "you" : "the user" };
  if (d.style.text) out.text = d.style.text.slice(0, 120);
  out.points = d.points.slice(0, 8).map((p) => ({ time: writeTime(p.t), price: p.p }));
  if (d.points.length > 8) out.morePoints = d.points.length - 8;
  if (d.hidden) out.hidden = true;
  return out;
}

export function indicatorSummary(deps: AiKitDeps) {
  return deps.state.activeIndicators().map((inst) => {
    const def = deps.indicatorDef(inst.def);
    const out: Record<string, unknown> = { uid: inst.uid, indicator: inst.def, name: def ? indicatorCaption(def, inst.params, inst.tf) : inst.def, params: inst.params };
    if (inst.hidden) out.hidden = true;
    return out;
  });
}

/** A layout as the window's layout menu names it. */
export function layoutLabel(id: string): string {
  return layoutChoices.find((l) => l.id === id)?.label ?? id;
}

export function workspaceSummary(deps: AiKitDeps) {
  const tab = deps.state.activeTab();
  const out: Record<string, unknown> = {
    layout: layoutLabel(tab.layout()),
    panes: tab.charts().map((c, i) => {
      const s = c.selection();
      const pane: Record<string, unknown> = { pane: i + 1, symbol: s?.symbol ?? null, timeframe: s ? timeframeInfo(s.tf).label : null };
      if (i === tab.active()) pane.active = true;
      return pane;
    }),
  };
  const tabs = deps.state.tabs();
  if (tabs.length >= 2) {
    out.tab = tabs.findIndex((t) => t.id === tab.id) + 1;
    out.tabs = tabs.length;
  }
  return out;
}

// ----- indicators -----

export function findIndicator(deps: AiKitDeps, text: string): IndicatorDef {
  const own = deps.indicatorDef(text);
  if (own) return own;
  const lower = text.toLowerCase();
  const found = builtinIndicators.find((d) => d.id === lower || d.short.toLowerCase() === lower || d.name.toLowerCase() === lower);
  if (!found) throw new Error(`There is no indicator "${text}". See list_indicators.`);
  return found;
}

export function indicatorParamsArg(def: IndicatorDef, params: unknown, notes: string[]): IndicatorParams {
  const out: IndicatorParams = {};
  for (const [key, value] of Object.entries(objectArg(params))) {
    const p = def.params.find((x) => x.key === key);
    if (!p) {
      notes.push(`${def.name} has no setting "${key}". Its settings: ${def.params.map((x) => x.key).join(", ") || "none"}.`);
      continue;
    }
    let n = numberArg(value);
    if (p.options) {
      const i = p.options.findIndex((o) => o.toLowerCase() === textArg(value).toLowerCase());
      if (i >= 0) n = i;
    }
    if (n === null) {
      notes.push(`Setting "${key}" needs a number${p.options ? ` or one of ${p.options.join(", ")}` : ""}.`);
      continue;
    }
    out[key] = Math.min(p.max, Math.max(p.min, n));
  }
  return out;
}

export function settingsText(def: IndicatorDef) {
  return def.params.map((p) =>
    p.options ? { key: p.key, label: p.label, default: p.options[p.def] ?? p.def, choices: p.options } : { key: p.key, label: p.label, default: p.def, min: p.min, max: p.max },
  );
}

// ----- drawings -----

const sizesItself = (t: ToolDef) => t.seed !== undefined;

export function pointsText(t: ToolDef): string {
  if (t.position) return "entry, target and stop prices (no points)";
  if (t.clicks > 0) return sizesItself(t) ? "1 (the tool sizes itself)" : String(t.clicks);
  if (t.clicks === 0) return "2 or more (a freehand stroke through them)";
  return "2 or more";
}

export const styleParams = {
  text: stringParam("Words written on it: a caption along a line or inside a shape, or the words of a text tool. Keep labels short."),
  color: stringParam("Line colour: blue, green, red, orange, amber, yellow, purple, teal, pink, white, gray, or a hex value. Leave out to use the user's usual colour for the tool."),
  width: numberParam("Line width, 1 to 6."),
  line: stringParam("Line style.", { enum: ["solid", "dashed", "dotted"] }),
  fill: booleanParam("Whether a shape is filled."),
  fill_color: stringParam("Fill colour, when it is not the line colour."),
  fill_opacity: numberParam("How strong the fill is, 0.02 to 1. Zones read best around 0.12."),
  text_color: stringParam("Colour of the words, when it is not the line colour."),
  text_size: numberParam("Size of the words, 8 to 40."),
  bold: booleanParam("Bold words."),
  text_align: stringParam('Where a caption sits along a line or across a shape. A zone that runs into the future reads best with "right", clear of the candles.', {
    enum: ["left", "center", "right"],
  }),
  text_valign: stringParam("Where a caption sits up and down: above, on or below a line; at the top, middle or bottom of a shape.", { enum: ["top", "middle", "bottom"] }),
  extend: stringParam("Lines that can run on past their points: which way.", { enum: ["none", "right", "left", "both"] }),
  options: { type: "object", description: "The tool's own options by key, as list_drawing_tools gives them.", additionalProperties: true },
  visible_from: stringParam("The shortest timeframe it shows on, e.g. 5m. Leave out to show on every timeframe."),
  visible_to: stringParam("The longest timeframe it shows on, e.g. 1h for an intraday detail that would only clutter the daily chart."),
};

const canExtend = (t: ToolDef) => !!t.extendable || !!t.feat?.includes("extend");

export function applyStyleArgs(d: Drawing, t: ToolDef, args: Record<string, unknown>, notes: string[]): void {
  const s = d.style;
  if (args.color !== undefined) {
    const c = parseColour(args.color);
    if (c) s.color = c;
    else
      notes.push(`"${textArg(args.color)}" is not a colour: use a name (blue, green, red, orange, amber, yellow, purple, teal, pink, white, gray) or a hex value like #4fc3a1.`);
  }
  const textColour = parseColour(args.text_color);
  if (textColour) s.textColor = textColour;
  const fillColour = parseColour(args.fill_color);
  if (fillColour) {
    s.fillColor = fillColour;
    s.fill = true;
  }
  const width = numberArg(args.width);
  if (width !== null) s.width = Math.min(6, Math.max(1, width));
  const line = textArg(args.line).toLowerCase();
  if (line in lineStyles) s.dash = lineStyles[line] as 0 | 1 | 2;
  if (typeof args.fill === "boolean") s.fill = args.fill;
  if (typeof args.bold === "boolean") s.bold = args.bold;
  let opacity = numberArg(args.fill_opacity);
  if (opacity !== null) {
    if (opacity > 1) opacity /= 100;
    s.fillAlpha = Math.min(1, Math.max(0.02, opacity));
  }
  const size = numberArg(args.text_size);
  if (size !== null) s.size = Math.min(40, Math.max(8, Math.round(size)));
  const align = textArg(args.text_align);
  if (align === "left" || align === "center" || align === "right") s.alignH = align;
  const valign = textArg(args.text_valign);
  if (valign === "top" || valign === "middle" || valign === "bottom") s.alignV = valign;
  const extend = textArg(args.extend);
  if (extend) {
    if (canExtend(t)) {
      s.extend = extend === "right" || extend === "both";
      s.extendLeft = extend === "left" || extend === "both";
    } else notes.push(`${t.name} cannot be extended.`);
  }
  if (args.text !== undefined) {
    const text = textArg(args.text);
    if (t.hasText || t.caption) s.text = text.slice(0, 600);
    else if (text) notes.push(`${t.name} carries no words: put them in a separate "text" or "callout" drawing.`);
  }
  const lots = numberArg(args.lots);
  if (lots !== null && t.position) {
    s.lots = lots;
    s.sizeBy = "lots";
  }
  for (const [key, value] of Object.entries(objectArg(args.options))) {
    const o = t.options?.find((x) => x.key === key);
    if (!o) {
      notes.push(`${t.name} has no option "${key}".`);
      continue;
    }
    let v: unknown;
    if (o.kind === "toggle") v = value === true || value === "true";
    else if (o.kind === "number") v = numberArg(value);
    else if (o.kind === "color") v = parseColour(value);
    else v = typeof value === "number" ? value : textArg(value) || null;
    if (v === null || v === undefined) notes.push(`Option "${key}" was given a value it cannot take.`);
    else s.o = { ...(s.o ?? {}), [key]: v };
  }
}

const MONTH = 2_592_000;
const UNIT_SECONDS: Record<string, number> = { s: 1, m: 60, h: 3600, d: 86400, w: 604800, M: MONTH };

/** Which timeframes a drawing shows on, from the shortest and longest given. */
export function visibilityRange(shortest: Timeframe | null, longest: Timeframe | null): DrawingVisibility | undefined {
  const lo = shortest === null ? 0 : timeframeInfo(shortest).seconds;
  const hi = longest === null ? Infinity : timeframeInfo(longest).seconds;
  const vis: DrawingVisibility = {};
  for (const u of visibilityUnits) {
    const size = UNIT_SECONDS[u.key];
    const low = Math.max(1, Math.ceil(lo / size));
    const high = Math.min(u.max, Math.floor(hi / size));
    if (low > high) vis[u.key] = false;
    else if (low > 1 || high < u.max) vis[u.key] = [low, high];
  }
  return Object.keys(vis).length ? vis : undefined;
}

export function visibilityArgs(deps: AiKitDeps, d: Drawing, args: Record<string, unknown>): void {
  const from = textArg(args.visible_from);
  const to = textArg(args.visible_to);
  if (!from && !to) return;
  const vis = visibilityRange(from ? timeframeArg(deps, from) : null, to ? timeframeArg(deps, to) : null);
  if (vis) d.vis = vis;
  else delete d.vis;
}

export function buildDrawing(deps: AiKitDeps, item: Record<string, unknown>, controller: ChartController, notes: string[]): Drawing {
  const type = textArg(item.tool);
  const tool = toolByType(type);
  if (!tool) throw new Error(`There is no drawing tool "${type}". See list_drawing_tools.`);
  const bars = controller.bars();
  if (bars.length === 0) throw new Error("The chart has no bars to draw on.");
  const newestTime = bars.time[bars.length - 1];
  const newestClose = bars.close[bars.length - 1];
  let points: DrawingPoint[];
  if (tool.position) {
    const entry = numberArg(item.entry);
    const target = numberArg(item.target);
    const stop = numberArg(item.stop);
    const name = tool.name.toLowerCase();
    if (entry === null || target === null || stop === null) throw new Error(`A ${name} needs entry, target and stop prices.`);
    const long = tool.position === "long";
    if (long ? !(target > entry && stop < entry) : !(target < entry && stop > entry)) {
      throw new Error(`For a ${name} the target must be ${long ? "above" : "below"} the entry and the stop ${long ? "below" : "above"} it.`);
    }
    const start = pointArg({ time: item.time }, controller, newestTime, newestClose).t;
    const end = controller.timeAfter(start, clampArg(item.width_bars, 24, 3, 500));
    points = [
      { t: start, p: entry },
      { t: end, p: entry },
      { t: start, p: target },
      { t: start, p: stop },
    ];
  } else {
    points = listArg(item.points).map((p) => pointArg(p, controller, newestTime, newestClose));
    if (tool.clicks > 0) {
      const ok = points.length === tool.clicks || (sizesItself(tool) && points.length === 1);
      if (!ok) throw new Error(`${tool.name} needs ${pointsText(tool)} point${tool.clicks === 1 ? "" : "s"}; ${points.length} given.`);
    } else if (points.length < 2) throw new Error(`${tool.name} needs at least 2 points.`);
  }
  const digits = controller.digits();
  points = points.map((p) => ({ t: p.t, p: Number(p.p.toFixed(digits)) }));
  const bounds = marketBounds(bars, digits);
  for (const p of points) checkPrice(bounds, p.p);
  const d: Drawing = { id: newDrawingId(), type: tool.type, points, style: deps.newDrawingStyle(tool.type), by: "ai" };
  applyStyleArgs(d, tool, item, notes);
  visibilityArgs(deps, d, item);
  if (item.locked === true) d.locked = true;
  return d;
}

// ----- prices from the model -----

/** How many of the newest bars say where a market trades. */
const BOUNDS_BARS = 3000;

/** Where a market trades: the lowest low and highest high of its newest bars, and the margin allowed past them. */
export interface MarketBounds {
  lo: number;
  hi: number;
  margin: number;
  digits: number;
}

interface PriceBars {
  length: number;
  low: ArrayLike<number>;
  high: ArrayLike<number>;
  close: ArrayLike<number>;
}

/**
 * The bounds of the newest bars: the margin is the larger of their range and 2% of the newest
 * close; null without bars.
 */
export function marketBounds(bars: PriceBars, digits: number): MarketBounds | null {
  if (bars.length === 0) return null;
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = Math.max(0, bars.length - BOUNDS_BARS); i < bars.length; i++) {
    lo = Math.min(lo, bars.low[i]!);
    hi = Math.max(hi, bars.high[i]!);
  }
  if (!(lo <= hi)) return null;
  return { lo, hi, margin: Math.max(hi - lo, 0.02 * Math.abs(bars.close[bars.length - 1]!)), digits };
}

/**
 * Refuses a price more than two margins outside where the market trades: every tool that
 * takes a price from the model (drawings, orders, stops, targets, alerts) checks it here.
 */
export function checkPrice(bounds: MarketBounds | null, price: number): void {
  if (bounds === null) throw new Error("There are no bars of this symbol to check the price against, so nothing was done. Try again once the chart shows its bars.");
  const { lo, hi, margin, digits } = bounds;
  if (Number.isFinite(price) && price >= lo - 2 * margin && price <= hi + 2 * margin) return;
  throw new Error(
    `The price ${price} is far from where this market trades (${lo.toFixed(digits)} to ${hi.toFixed(digits)} in the loaded bars). Use prices from analyze_market or get_bars.`,
  );
}

/**
 * The bounds of a symbol's market: the active chart's bars when it shows that symbol, else its
 * newest hourly bars.
 */
export async function symbolBounds(deps: AiKitDeps, term: string, symbol: string, digits: number): Promise<MarketBounds | null> {
  const sel = deps.state.activeSelection();
  const c = deps.state.activeController();
  if (sel && c && sel.term === term && sel.symbol === symbol && c.bars().length > 0) return marketBounds(c.bars(), digits);
  let flat: Float64Array;
  try {
    flat = await deps.loadBars(term, symbol, TF_H1, 0, BOUNDS_BARS);
  } catch {
    return null;
  }
  return marketBounds(barColumns(flat), digits);
}

// ----- the pane wrapper -----

export function withPane(deps: AiKitDeps, tool: AiTool): AiTool {
  const params = tool.parameters as { properties?: Record<string, unknown> };
  return {
    ...tool,
    parameters: {
      ...tool.parameters,
      properties: {
        ...(params.properties ?? {}),
        pane: numberParam("With several charts in the layout: which pane to work on, counted from 1. It becomes the active pane. Leave out for the active one."),
      },
    },
    label: (args) => {
      const base = tool.label(args);
      return typeof args.pane === "number" ? `${base} (pane ${args.pane})` : base;
    },
    run: (args, ctx) => {
      selectPane(deps, args.pane);
      return tool.run(args, ctx);
    },
  };
}
