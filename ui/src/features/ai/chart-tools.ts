// The AI Trader's tools for the chart in view: what it shows, symbols, bars, indicators,
// drawings, the visible span, a picture of it, price alerts and the practice account. The
// descriptions and parameter texts are what the model reads. Tools that change something write
// what they did (and what they removed) into the request's journal, so one click takes it back.

import { writeTime } from "../../base/times";
import type { Drawing } from "../../engine/drawings/model";
import { allTools, toolByType } from "../../engine/drawings/catalogue/catalogue";
import { indicatorCaption } from "../../engine/indicators/captions";
import { builtinIndicators } from "../../engine/indicators/registry";
import { symbolKey } from "../../engine/markets/kinds";
import { timeframeInfo, TF_D1, TF_H1, type Timeframe } from "../../engine/timeframes";
import type { ChartController } from "../../engine/workspace/types";
import type { AiTool, ToolContext } from "./agent";
import { analyzeMarket, referencePrices, sessionRanges } from "./analysis";
import { clampArg, listArg, numberArg, objectArg, parseToolTime, textArg } from "./args";
import {
  booleanParam,
  brokerTerminals,
  buildDrawing,
  drawingSummary,
  findIndicator,
  indicatorParamsArg,
  indicatorSummary,
  numberParam,
  objectSchema,
  pointArg,
  pointsText,
  requireChart,
  resolveSymbol,
  resolveSymbolArg,
  settingsText,
  sleepFor,
  squash,
  stringParam,
  styleParams,
  symbolParam,
  timeframeArg,
  timeframeParam,
  toolTimeHelp,
  userBrokers,
  userTimeHint,
  waitForChart,
  workspaceSummary,
  applyStyleArgs,
  visibilityArgs,
  brokerHint,
  type AiKitDeps,
  checkPrice,
  marketBounds,
  symbolBounds,
} from "./toolkit";
import { barColumns } from "./tooltime";

/** A price alert as the tools see it. */
export interface AiAlertView {
  id: string;
  symbol: string;
  price: number;
  condition: string;
  active: boolean;
  note: string;
}

export interface AiToolDeps extends AiKitDeps {
  alerts: {
    list(): readonly AiAlertView[];
    add(fields: { term: string; symbol: string; price: number; condition: string; note: string; digits: number; name: string }): { id: string };
    remove(id: string): void;
    /** The stored alert, to put back on undo. */
    get(id: string): unknown;
  };
}

export const LEVEL_CONDITIONS = ["cross", "up", "down", "above", "below"];
const CHART_TYPES = ["candles", "hollow", "bars", "line", "area", "heikin"];
const round = (v: number, digits: number) => Number(v.toFixed(digits));
const money = (v: number) => Math.round(v * 100) / 100;
const tfLabel = (tf: Timeframe) => timeframeInfo(tf).label;

const STYLE_TIMEFRAMES: Record<string, string[]> = {
  scalp: ["1h", "15m", "5m", "1m"],
  day: ["D", "1h", "15m", "5m"],
  swing: ["W", "D", "4h", "1h"],
  position: ["MN", "W", "D"],
};

function storeOf(controller: ChartController) {
  const store = controller.drawings?.store;
  if (!store) throw new Error("The chart is not ready to be drawn on.");
  return store;
}

/** The get_chart report of the active chart. */
async function chartReport(deps: AiToolDeps): Promise<Record<string, unknown>> {
  const s = deps.state;
  const sel = s.activeSelection();
  if (!sel) return { chart: "No symbol is open.", workspace: workspaceSummary(deps), brokers: userBrokers(deps) };
  const c = s.activeController();
  let rec: { desc: string; digits: number } | undefined;
  try {
    rec = (await s.symbolsOf(sel.term)).find((x) => x.name === sel.symbol);
  } catch {
    rec = undefined;
  }
  const digits = rec?.digits ?? c?.digits() ?? 5;
  const term = s.terminalList().find((t) => t.id === sel.term);
  const out: Record<string, unknown> = {
    symbol: sel.symbol,
    description: rec?.desc ?? "",
    broker: term ? s.terminalLabel(term) : sel.term,
    timeframe: tfLabel(sel.tf),
    chartType: s.activeChartType(),
    priceDecimals: digits,
    state: c?.status().kind ?? "loading",
  };
  const bars = c?.bars();
  if (bars && bars.length > 0) {
    const i = bars.length - 1;
    out.newestBar = { time: writeTime(bars.time[i]), open: round(bars.open[i], digits), high: round(bars.high[i], digits), low: round(bars.low[i], digits), close: round(bars.close[i], digits) };
    out.barsLoaded = bars.length;
    out.oldestBarLoaded = writeTime(bars.time[0]);
  }
  const quote = s.tradingAccount().account.quoteOf(symbolKey(sel.term, sel.symbol));
  if (quote) {
    out.bid = round(quote.bid, digits);
    out.ask = round(quote.ask, digits);
  }
  const shown = c?.shown();
  if (c && bars && shown) {
    let lo = Infinity;
    let hi = -Infinity;
    let n = 0;
    for (let i = 0; i < bars.length; i++) {
      if (bars.time[i] < shown.from || bars.time[i] > shown.to) continue;
      lo = Math.min(lo, bars.low[i]);
      hi = Math.max(hi, bars.high[i]);
      n++;
    }
    out.onScreen = { from: writeTime(shown.from), to: writeTime(shown.to), lowestPrice: n ? round(lo, digits) : null, highestPrice: n ? round(hi, digits) : null, bars: n };
  }
  out.indicators = indicatorSummary(deps);
  out.drawings = (c?.drawings?.store.list ?? []).slice(-60).map(drawingSummary);
  out.workspace = workspaceSummary(deps);
  out.brokers = userBrokers(deps);
  out.timesAre = "the broker's server clock";
  Object.assign(out, userTimeHint(deps, sel.term));
  return out;
}

async function barsOf(deps: AiKitDeps, term: string, symbol: string, tf: Timeframe, count: number, to = 0) {
  return barColumns(await deps.loadBars(term, symbol, tf, to, count));
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function chartTools(deps: AiToolDeps): AiTool[] {
  const sleep = sleepFor(deps);
  const s = deps.state;

  const get_chart: AiTool = {
    name: "get_chart",
    kind: "look",
    description: "What the active chart shows now: symbol, broker, timeframe, newest bar, the span on screen, the indicators on it and every drawing on it with its id. Start here.",
    parameters: objectSchema({}),
    label: () => "Reading the chart",
    run: () => chartReport(deps),
  };

  const find_symbols: AiTool = {
    name: "find_symbols",
    kind: "look",
    description:
      "Searches the brokers' symbol lists by name or description, at every broker or at one. Each broker has its own symbols and spellings (EURUSD at one is EURUSD+ at another). Use it when you are not sure how a broker writes a symbol, or to see which brokers have one. It also lists the user's brokers and whether each is connected.",
    parameters: objectSchema({ query: stringParam("Part of a name or description, e.g. gold, nas, eurusd."), broker: stringParam("Search this broker only, e.g. RoboForex.") }, ["query"]),
    label: (a) => `Looking up "${textArg(a.query)}"${textArg(a.broker) ? ` at ${textArg(a.broker)}` : ""}`,
    run: async (a) => {
      const query = textArg(a.query);
      const broker = textArg(a.broker);
      const terms = broker ? brokerTerminals(deps, broker) : s.connectedTerminals();
      const sq = squash(query);
      const lower = query.toLowerCase();
      const found: Record<string, unknown>[] = [];
      for (const t of terms) {
        let list: Awaited<ReturnType<typeof s.symbolsOf>> = [];
        try {
          list = await s.symbolsOf(t.id);
        } catch {
          list = [];
        }
        const hits = list
          .filter((x) => (sq && squash(x.name).includes(sq)) || (lower && x.desc.toLowerCase().includes(lower)))
          .sort((x, y) => Number(y.selected) - Number(x.selected) || x.name.length - y.name.length)
          .slice(0, 20);
        for (const h of hits) found.push({ symbol: h.name, description: h.desc, broker: s.terminalLabel(t) || t.name, inMarketWatch: h.selected });
      }
      const brokers = userBrokers(deps);
      if (found.length === 0) return { found: [], brokers, note: "Nothing matched. Try a shorter piece of the name." };
      return { found: found.slice(0, 40), brokers };
    },
  };

  const set_chart: AiTool = {
    name: "set_chart",
    kind: "act",
    description:
      "Opens a symbol and/or timeframe on the active chart, or changes how its bars are drawn, and waits for the bars to load. Drawings belong to the symbol and stay with it on every timeframe.",
    parameters: objectSchema({
      symbol: stringParam(`The symbol to open, e.g. XAUUSD; the broker's own spelling is found for you. ${brokerHint}`),
      timeframe: stringParam("Timeframe: 1m, 5m, 15m, 30m, 1h, 4h, D, W, MN, or a length like 45m."),
      chart_type: stringParam("How bars are drawn.", { enum: CHART_TYPES }),
    }),
    label: (a) => {
      const parts = [textArg(a.symbol), textArg(a.timeframe)].filter(Boolean);
      return `Opening ${parts.length ? parts.join(", ") : "the chart"}`;
    },
    run: async (a) => {
      let sel = s.activeSelection();
      const symbol = textArg(a.symbol);
      if (symbol) {
        const r = await resolveSymbol(deps, symbol);
        sel = { term: r.term, symbol: r.symbol.name, tf: sel?.tf ?? TF_H1 };
      }
      if (!sel) throw new Error("Name a symbol to open.");
      if (textArg(a.timeframe)) sel = { ...sel, tf: timeframeArg(deps, a.timeframe) };
      const now = s.activeSelection();
      if (!now || now.term !== sel.term || now.symbol !== sel.symbol || now.tf !== sel.tf) s.openSelection(sel);
      const type = textArg(a.chart_type);
      if (CHART_TYPES.includes(type)) s.activeChart().setChartType(type);
      await waitForChart(deps);
      await s.loadSpec(sel.term, sel.symbol);
      const report = await chartReport(deps);
      report.drawings = `${(report.drawings as unknown[]).length} on this symbol (get_chart lists them)`;
      return report;
    },
  };

  const analyze_market: AiTool = {
    name: "analyze_market",
    kind: "look",
    description:
      "Measures a symbol on several timeframes without touching the chart: trend and swing structure, the newest swing highs and lows with their exact times and prices, support and resistance levels with how often each was touched, average true range, and where price sits in its range. Draw from these numbers: do not estimate prices yourself.",
    parameters: objectSchema({
      symbol: symbolParam,
      style: stringParam("The kind of trading the look is for; it picks the timeframes: scalp (1h, 15m, 5m, 1m), day (D, 1h, 15m, 5m), swing (W, D, 4h, 1h), position (MN, W, D).", {
        enum: ["scalp", "day", "swing", "position"],
      }),
      timeframes: { type: "array", items: { type: "string" }, description: 'Your own choice of up to four timeframes, biggest first, e.g. ["D", "4h", "1h"], instead of a style. With neither: D, 4h, 1h and 15m.' },
      bars: numberParam("Bars to measure on each timeframe, 60 to 1000. 300 unless you need a longer look back."),
    }),
    label: (a) => {
      const what = textArg(a.symbol) || s.activeSelection()?.symbol || "the market";
      const given = listArg(a.timeframes).map(textArg).filter(Boolean);
      const style = textArg(a.style);
      if (given.length) return `Measuring ${what} on ${given.join(", ")}`;
      if (STYLE_TIMEFRAMES[style]) return `Measuring ${what} for a ${style} trade (${STYLE_TIMEFRAMES[style].join(", ")})`;
      return `Measuring ${what}`;
    },
    run: async (a) => {
      const sym = await resolveSymbolArg(deps, a.symbol);
      const given = listArg(a.timeframes).map(textArg).filter(Boolean).slice(0, 4);
      const names = given.length ? given : (STYLE_TIMEFRAMES[textArg(a.style)] ?? ["D", "4h", "1h", "15m"]);
      const tfs = names.map((n) => timeframeArg(deps, n));
      const count = clampArg(a.bars, 300, 60, 1000);
      const intraday = tfs.some((tf) => timeframeInfo(tf).seconds <= 3600);
      const [frames, daily, quarter] = await Promise.all([
        Promise.all(
          tfs.map(async (tf) => {
            try {
              return { timeframe: tfLabel(tf), ...analyzeMarket(await barsOf(deps, sym.term, sym.symbol, tf, count), sym.digits) };
            } catch (e) {
              return { timeframe: tfLabel(tf), error: errorText(e) };
            }
          }),
        ),
        barsOf(deps, sym.term, sym.symbol, TF_D1, 15).catch(() => null),
        intraday ? barsOf(deps, sym.term, sym.symbol, 15, 200).catch(() => null) : Promise.resolve(null),
      ]);
      const out: Record<string, unknown> = { symbol: sym.symbol, description: sym.desc, timesAre: "the broker's server clock" };
      const reference = daily ? referencePrices(daily, sym.digits) : null;
      if (reference) out.reference = reference;
      const sessions = quarter ? sessionRanges(quarter, s.serverOffset(sym.term), sym.digits) : null;
      if (sessions) out.sessionsToday = sessions;
      out.frames = frames;
      return out;
    },
  };

  const get_bars: AiTool = {
    name: "get_bars",
    kind: "look",
    description:
      "The raw bars of a symbol: time, open, high, low, close, volume, oldest first. Use it to check a level or read recent candles closely. analyze_market is the better first look.",
    parameters: objectSchema({
      symbol: symbolParam,
      timeframe: timeframeParam,
      count: numberParam("How many bars, 1 to 300. 80 when left out."),
      until: stringParam("The time of the newest bar wanted. Leave out for the latest bars."),
    }),
    label: (a) => `Reading ${textArg(a.count) || ""} ${textArg(a.timeframe)} bars`.replace(/ {2}/, " "),
    run: async (a) => {
      const sym = await resolveSymbolArg(deps, a.symbol);
      const tf = timeframeArg(deps, a.timeframe);
      let until = 0;
      if (textArg(a.until)) {
        const t = parseToolTime(a.until);
        if (t === null) throw new Error(`"${textArg(a.until)}" is not a time. ${toolTimeHelp}`);
        until = t;
      }
      const count = clampArg(a.count, 80, 1, 300);
      const b = await barsOf(deps, sym.term, sym.symbol, tf, count, until);
      const rows: string[] = [];
      for (let i = 0; i < b.length; i++) {
        rows.push([writeTime(b.time[i]), ...[b.open[i], b.high[i], b.low[i], b.close[i]].map((v) => v.toFixed(sym.digits)), String(Math.round(b.volume[i]))].join(","));
      }
      return { symbol: sym.symbol, timeframe: tfLabel(tf), columns: "time,open,high,low,close,volume", bars: rows };
    },
  };

  const list_indicators: AiTool = {
    name: "list_indicators",
    kind: "look",
    description: "The indicators the app has, with each one's id, settings and the lines it gives.",
    parameters: objectSchema({ query: stringParam("Only those with this in their name or id. Leave out for all of them, briefly.") }),
    label: () => "Looking through the indicators",
    run: (a) => {
      const q = textArg(a.query).toLowerCase();
      const hits = builtinIndicators.filter((d) => !q || d.id.includes(q) || d.name.toLowerCase().includes(q) || d.short.toLowerCase().includes(q));
      if (!q || hits.length > 12) {
        return { indicators: hits.map((d) => `${d.id}: ${d.name}${d.overlay ? "" : " (own pane)"}`), note: "Ask again with a query to see an indicator's settings." };
      }
      return {
        indicators: hits.map((d) => ({ id: d.id, name: d.name, drawnOn: d.overlay ? "the price" : "its own pane", settings: settingsText(d), lines: d.outputs.map((o) => o.label) })),
      };
    },
  };

  const get_indicator_values: AiTool = {
    name: "get_indicator_values",
    kind: "look",
    description: "Calculates an indicator on a symbol and timeframe and gives its newest values, without putting it on the chart. Use it to read RSI, moving averages, ATR and the like as numbers.",
    parameters: objectSchema(
      {
        indicator: stringParam("The indicator's id, e.g. rsi, ema, macd, bb, atr."),
        params: { type: "object", description: 'Settings by key, e.g. {"length": 50}. Left out ones take their defaults.', additionalProperties: true },
        symbol: symbolParam,
        timeframe: timeframeParam,
        last: numberParam("How many of the newest values, 1 to 60. 5 when left out."),
      },
      ["indicator"],
    ),
    label: (a) => `Calculating ${textArg(a.indicator).toUpperCase()}${textArg(a.timeframe) ? ` on ${textArg(a.timeframe)}` : ""}`,
    run: async (a) => {
      const def = findIndicator(deps, textArg(a.indicator));
      const notes: string[] = [];
      const params = { ...Object.fromEntries(def.params.map((p) => [p.key, p.def])), ...indicatorParamsArg(def, a.params, notes) };
      const sym = await resolveSymbolArg(deps, a.symbol);
      const tf = timeframeArg(deps, a.timeframe);
      const bars = await barsOf(deps, sym.term, sym.symbol, tf, 600);
      if (bars.length === 0) throw new Error("There are no bars to calculate it on.");
      const outs = def.compute(bars as never, params);
      const n = clampArg(a.last, 5, 1, 60);
      const digits = def.digits ?? sym.digits;
      const values = [];
      for (let i = Math.max(0, bars.length - n); i < bars.length; i++) {
        const row: Record<string, unknown> = { time: writeTime(bars.time[i]), close: round(bars.close[i], sym.digits) };
        def.outputs.forEach((o, k) => {
          const v = outs[k]?.[i];
          row[o.label] = v !== undefined && Number.isFinite(v) ? round(v, digits) : null;
        });
        values.push(row);
      }
      const out: Record<string, unknown> = { indicator: indicatorCaption(def, params), symbol: sym.symbol, timeframe: tfLabel(tf), values };
      if (notes.length) out.notes = notes;
      return out;
    },
  };

  const add_indicator: AiTool = {
    name: "add_indicator",
    kind: "act",
    description: "Puts an indicator on the active chart. Add only what the analysis uses: a crowded chart is hard to read.",
    parameters: objectSchema(
      { indicator: stringParam("The indicator's id, e.g. ema, rsi, bb."), params: { type: "object", description: 'Settings by key, e.g. {"length": 200}.', additionalProperties: true } },
      ["indicator"],
    ),
    label: (a) => {
      const values = Object.values(objectArg(a.params)).map(textArg);
      return `Adding ${textArg(a.indicator).toUpperCase()}${values.length ? ` ${values.join(", ")}` : ""}`;
    },
    run: (a, ctx) => {
      requireChart(deps);
      const def = findIndicator(deps, textArg(a.indicator));
      const notes: string[] = [];
      const params = indicatorParamsArg(def, a.params, notes);
      const before = new Set(s.activeIndicators().map((i) => i.uid));
      s.addIndicator(def.id);
      const added = s.activeIndicators().find((i) => !before.has(i.uid));
      if (!added) throw new Error("The indicator could not be added.");
      if (Object.keys(params).length) s.updateIndicator(added.uid, { params: { ...added.params, ...params } });
      ctx.journal.indicators.push({ chart: s.activeChart().id, uid: added.uid });
      return { added: indicatorSummary(deps).find((i) => i.uid === added.uid), notes };
    },
  };

  const findInstance = (uid: string, known: boolean) => {
    const inst = s.activeIndicators().find((i) => i.uid === uid);
    if (!inst) throw new Error(known ? `No indicator with uid "${uid}" is on the chart. get_chart lists them.` : `No indicator with uid "${uid}" is on the chart.`);
    return inst;
  };

  const update_indicator: AiTool = {
    name: "update_indicator",
    kind: "act",
    description: "Changes the settings of an indicator on the chart, or hides or shows it.",
    parameters: objectSchema(
      {
        uid: stringParam("The indicator's uid from get_chart."),
        params: { type: "object", description: "Settings to change, by key.", additionalProperties: true },
        hidden: booleanParam("Hide it (true) or show it (false)."),
      },
      ["uid"],
    ),
    label: () => "Changing an indicator",
    run: (a) => {
      const inst = findInstance(textArg(a.uid), true);
      const def = findIndicator(deps, inst.def);
      const notes: string[] = [];
      const changes: Record<string, unknown> = { params: { ...inst.params, ...indicatorParamsArg(def, a.params, notes) } };
      if (typeof a.hidden === "boolean") changes.hidden = a.hidden;
      s.updateIndicator(inst.uid, changes);
      return { now: indicatorSummary(deps).find((i) => i.uid === inst.uid), notes };
    },
  };

  const remove_indicator: AiTool = {
    name: "remove_indicator",
    kind: "act",
    description: "Takes an indicator off the chart.",
    parameters: objectSchema({ uid: stringParam("The indicator's uid from get_chart.") }, ["uid"]),
    label: () => "Removing an indicator",
    run: (a) => {
      const inst = findInstance(textArg(a.uid), false);
      s.removeIndicator(inst.uid);
      return { removed: inst.uid };
    },
  };

  const list_drawing_tools: AiTool = {
    name: "list_drawing_tools",
    kind: "look",
    description: "Every drawing tool with how many points it takes and its own options. The common ones are described in your instructions; look here before using any other.",
    parameters: objectSchema({ group: stringParam("Only one group.", { enum: ["lines", "fib", "patterns", "shapes", "measure", "text"] }) }),
    label: () => "Looking through the drawing tools",
    run: (a) => {
      const group = textArg(a.group);
      return {
        tools: allTools
          .filter((t) => !group || t.group === group)
          .map((t) => {
            const out: Record<string, unknown> = { tool: t.type, name: t.name, group: t.group, points: pointsText(t) };
            if (t.hasText) out.words = "its text";
            else if (t.caption) out.words = "a caption";
            if (t.options?.length) out.options = t.options.map((o) => `${o.key} (${o.kind === "select" && o.options ? o.options.map((x) => x.value).join("|") : o.kind})`).join(", ");
            return out;
          }),
      };
    },
  };

  const pointSchema = { type: "object", properties: { time: stringParam(toolTimeHelp), price: numberParam("A price.") }, additionalProperties: false };

  const draw: AiTool = {
    name: "draw",
    kind: "act",
    description:
      "Draws on the active chart, one or many drawings in a call. Each goes on the symbol the chart shows and is anchored to times and prices, so it stays put on every timeframe. Take the points from analyze_market or get_bars. Returns each drawing's id.",
    parameters: objectSchema(
      {
        items: {
          type: "array",
          description: "The drawings.",
          items: objectSchema(
            {
              tool: stringParam("The tool, e.g. trend, ray, hline, rect, fib, channel, text, callout, arrowup, arrowdown, long, short. list_drawing_tools has them all."),
              points: { type: "array", description: "The tool's points in order. A horizontal line needs only a price, a vertical line only a time.", items: pointSchema },
              entry: numberParam("For long and short: the entry price."),
              target: numberParam("For long and short: the take-profit price."),
              stop: numberParam("For long and short: the stop-loss price."),
              time: stringParam(`For long and short: where the box starts. ${toolTimeHelp}`),
              width_bars: numberParam("For long and short: how many bars wide the box is. 24 when left out."),
              lots: numberParam("For long and short: the position size its money figures use."),
              ...styleParams,
            },
            ["tool"],
          ),
        },
      },
      ["items"],
    ),
    label: (a) => {
      const items = listArg(a.items).map(objectArg);
      const names = items.map((i) => toolByType(textArg(i.tool))?.name ?? textArg(i.tool));
      if (items.length === 1) {
        const text = textArg(items[0].text);
        return `Drawing a ${names[0].toLowerCase()}${text ? `: ${text.slice(0, 40)}` : ""}`;
      }
      return `Drawing ${items.length} things: ${[...new Set(names)].slice(0, 4).join(", ")}`;
    },
    run: async (a, ctx) => {
      const { selection, controller } = await waitForChart(deps);
      const key = symbolKey(selection.term, selection.symbol);
      const items = listArg(a.items).map(objectArg);
      if (items.length === 0) throw new Error("Give at least one drawing in items.");
      const drawn: unknown[] = [];
      const failed: unknown[] = [];
      items.slice(0, 40).forEach((item, i) => {
        try {
          const notes: string[] = [];
          const d = buildDrawing(deps, item, controller, notes);
          storeOf(controller).add(d);
          ctx.journal.drawings.push({ key, id: d.id });
          const out: Record<string, unknown> = { id: d.id, tool: d.type, points: d.points.map((p) => ({ time: writeTime(p.t), price: p.p })) };
          if (notes.length) out.notes = notes;
          drawn.push(out);
        } catch (e) {
          failed.push({ item: i + 1, tool: textArg(item.tool), error: errorText(e) });
        }
      });
      const out: Record<string, unknown> = { symbol: selection.symbol, drawn };
      if (failed.length) out.failed = failed;
      return out;
    },
  };

  const styleTypes = Object.fromEntries(
    Object.entries(styleParams).map(([k, v]) => [k, k === "options" ? { type: "object", additionalProperties: true } : { type: (v as { type: string }).type }]),
  );

  const update_drawing: AiTool = {
    name: "update_drawing",
    kind: "act",
    description:
      "Changes a drawing that is on the chart: its points, its words or its look, with the same settings as draw (text, color, width, line, fill, text_align, visible_to and the rest). Only what you give changes.",
    parameters: objectSchema(
      {
        id: stringParam("The drawing's id."),
        points: { type: "array", description: "All of its points again, in order.", items: pointSchema },
        hidden: booleanParam("Hide it (true) or show it (false)."),
        locked: booleanParam("Lock it against being moved by hand."),
        ...styleTypes,
      },
      ["id"],
    ),
    label: () => "Adjusting a drawing",
    run: async (a) => {
      const { controller } = await waitForChart(deps);
      const store = storeOf(controller);
      const id = textArg(a.id);
      const d = store.get(id);
      if (!d) throw new Error(`No drawing with id "${id}" is on this symbol. get_chart lists them.`);
      const tool = toolByType(d.type);
      const copy: Drawing = JSON.parse(JSON.stringify(d));
      const notes: string[] = [];
      if (a.points !== undefined) {
        const bars = controller.bars();
        const newest = bars.length ? bars.time[bars.length - 1] : 0;
        const close = bars.length ? bars.close[bars.length - 1] : 0;
        const pts = listArg(a.points).map((p) => pointArg(p, controller, newest, close));
        if (tool && tool.clicks > 0 && pts.length !== d.points.length) {
          throw new Error(`This ${tool.name.toLowerCase()} has ${d.points.length} points; give all of them.`);
        }
        copy.points = pts.map((p) => ({ t: p.t, p: round(p.p, controller.digits()) }));
        const bounds = marketBounds(bars, controller.digits());
        for (const p of copy.points) checkPrice(bounds, p.p);
      }
      if (tool) applyStyleArgs(copy, tool, a, notes);
      visibilityArgs(deps, copy, a);
      if (typeof a.hidden === "boolean") copy.hidden = a.hidden;
      if (typeof a.locked === "boolean") copy.locked = a.locked;
      store.checkpoint();
      Object.assign(d, copy);
      store.changed();
      return { now: drawingSummary(d), notes };
    },
  };

  const remove_drawings: AiTool = {
    name: "remove_drawings",
    kind: "act",
    description:
      "Removes drawings from the chart's symbol: the ones named by id, or all of your own. The user's own drawings are removed only when the user asked for it.",
    parameters: objectSchema({
      ids: { type: "array", items: { type: "string" }, description: "Ids of the drawings to remove." },
      which: stringParam('"mine" removes every drawing you made on this symbol. "all" removes the user\'s too: only when the user asked for a clean chart.', { enum: ["mine", "all"] }),
    }),
    label: (a) => {
      const which = textArg(a.which);
      if (which === "all") return "Clearing every drawing";
      if (which === "mine") return "Clearing my drawings";
      const n = listArg(a.ids).length;
      return `Removing ${n} drawing${n === 1 ? "" : "s"}`;
    },
    run: async (a, ctx) => {
      const { selection, controller } = await waitForChart(deps);
      const store = storeOf(controller);
      const ids = new Set(listArg(a.ids).map(textArg));
      const which = textArg(a.which);
      const gone = store.list.filter((d) => ids.has(d.id) || which === "all" || (which === "mine" && d.by === "ai"));
      if (gone.length === 0) return { removed: 0, note: "Nothing matched." };
      const goneIds = new Set(gone.map((d) => d.id));
      // Kept in the journal so that taking the answer back puts them back.
      ctx.journal.removed.push({ kind: "drawings", data: { key: symbolKey(selection.term, selection.symbol), drawings: JSON.parse(JSON.stringify(gone)) } });
      store.checkpoint();
      store.list = store.list.filter((d) => !goneIds.has(d.id));
      store.changed();
      controller.redraw();
      return { removed: gone.length, left: store.list.length };
    },
  };

  const show_range: AiTool = {
    name: "show_range",
    kind: "act",
    description:
      "Scrolls and zooms the chart: to a span of time, to the newest bars, or so that everything you drew is in view. Do it before the final look so the user sees the whole analysis.",
    parameters: objectSchema({
      fit: stringParam('"drawings" frames everything you drew, with some room either side.', { enum: ["drawings"] }),
      from: stringParam(`Left edge. ${toolTimeHelp}`),
      to: stringParam(`Right edge. ${toolTimeHelp}`),
      last_bars: numberParam("Show this many of the newest bars instead."),
    }),
    label: () => "Framing the chart",
    run: async (a) => {
      const { selection, controller } = await waitForChart(deps);
      const len = timeframeInfo(selection.tf).seconds;
      const bars = controller.bars();
      const newest = bars.length ? bars.time[bars.length - 1] : 0;
      const close = bars.length ? bars.close[bars.length - 1] : 0;
      const lastBars = numberArg(a.last_bars);
      if (lastBars !== null) controller.showSpan(Math.max(10, Math.round(lastBars)) * len);
      else if (textArg(a.fit) === "drawings") {
        const times = (controller.drawings?.store.list ?? []).filter((d) => d.by === "ai" && !d.hidden).flatMap((d) => d.points.map((p) => p.t));
        if (times.length === 0) throw new Error("You have drawn nothing on this symbol yet.");
        const left = Math.min(...times);
        const right = Math.max(Math.max(...times), newest);
        const pad = Math.max(8, Math.round((0.12 * (right - left)) / len));
        controller.showRange(controller.timeAfter(left, -pad), controller.timeAfter(right, Math.round(pad / 2)));
      } else {
        const from = pointArg({ time: textArg(a.from) || "-150" }, controller, newest, close).t;
        const to = pointArg({ time: textArg(a.to) || "now" }, controller, newest, close).t;
        if (bars.length && from < bars.time[0]) await controller.goToTime(from);
        controller.showRange(from, to);
      }
      await sleep(60);
      const shown = controller.shown();
      if (!shown) return { done: true };
      const now = controller.bars();
      let n = 0;
      for (let i = 0; i < now.length; i++) if (now.time[i] >= shown.from && now.time[i] <= shown.to) n++;
      return { onScreen: { from: writeTime(shown.from), to: writeTime(shown.to), bars: n } };
    },
  };

  const look_at_chart: AiTool = {
    name: "look_at_chart",
    kind: "look",
    description:
      "Shows you a picture of the chart as the user sees it, with your drawings on it. Use it once near the end to check that the drawing is clean: nothing overlapping, labels readable, everything in view. Fix what is wrong, then finish.",
    parameters: objectSchema({ all_panes: booleanParam("With several charts in the layout: a picture of each of them, in pane order, instead of only the active one.") }),
    label: (a) => (a.all_panes === true ? "Looking at all the charts" : "Looking at the chart"),
    run: async (a, ctx: ToolContext) => {
      const { controller } = await waitForChart(deps);
      if (!ctx.vision) return { note: "This model cannot see pictures. Check your work with get_chart instead." };
      await sleep(120);
      const charts = s.activeTab().charts();
      if (a.all_panes === true && charts.length > 1) {
        const seen: number[] = [];
        charts.forEach((c, i) => {
          const pic = c.controller()?.status().kind === "ready" ? c.controller()?.picture(900) : null;
          if (pic) {
            ctx.pictures.push(pic);
            seen.push(i + 1);
          }
        });
        return { note: `Pictures of panes ${seen.join(", ")} follow, in that order.` };
      }
      const pic = controller.picture(1280);
      if (pic) ctx.pictures.push(pic);
      return { note: "The picture of the chart follows." };
    },
  };

  const add_alert: AiTool = {
    name: "add_alert",
    kind: "act",
    description: "Sets a price alert on a symbol. The user is told (and their Telegram, if connected) when the price gets there.",
    parameters: objectSchema(
      {
        price: numberParam("The level."),
        condition: stringParam("When it fires.", { enum: LEVEL_CONDITIONS }),
        note: stringParam("A short note shown with the alert, e.g. why the level matters."),
        symbol: symbolParam,
      },
      ["price"],
    ),
    label: (a) => `Setting an alert at ${textArg(a.price)}`,
    run: async (a, ctx) => {
      const sym = await resolveSymbolArg(deps, a.symbol);
      const price = numberArg(a.price);
      if (price === null || !(price > 0)) throw new Error("Give the alert's price.");
      const condition = textArg(a.condition) || "cross";
      if (!LEVEL_CONDITIONS.includes(condition)) throw new Error("The condition must be cross, up, down, above or below.");
      checkPrice(await symbolBounds(deps, sym.term, sym.symbol, sym.digits), price);
      const alert = deps.alerts.add({ term: sym.term, symbol: sym.symbol, price, condition, note: textArg(a.note).slice(0, 200), digits: sym.digits, name: "AI Trader" });
      ctx.journal.alerts.push(alert.id);
      return { alert: { id: alert.id, symbol: sym.symbol, price, condition } };
    },
  };

  const list_alerts: AiTool = {
    name: "list_alerts",
    kind: "look",
    description: "The price alerts that are set.",
    parameters: objectSchema({}),
    label: () => "Reading the alerts",
    run: () => ({
      alerts: deps.alerts
        .list()
        .slice(-40)
        .map((x) => ({ id: x.id, symbol: x.symbol, price: x.price, condition: x.condition, waiting: x.active, note: x.note })),
    }),
  };

  const remove_alert: AiTool = {
    name: "remove_alert",
    kind: "act",
    description: "Removes a price alert.",
    parameters: objectSchema({ id: stringParam("The alert's id.") }, ["id"]),
    label: () => "Removing an alert",
    run: (a, ctx) => {
      const id = textArg(a.id);
      if (!deps.alerts.list().some((x) => x.id === id)) throw new Error(`No alert with id "${id}".`);
      ctx.journal.removed.push({ kind: "alert", data: deps.alerts.get(id) });
      deps.alerts.remove(id);
      return { removed: id };
    },
  };

  const account = () => s.tradingAccount();

  const get_account: AiTool = {
    name: "get_account",
    kind: "look",
    description:
      "The practice account: balance, equity, open positions, pending orders and the last closed trades. It trades pretend money on live prices; there is no real account.",
    parameters: objectSchema({}),
    label: () => "Reading the practice account",
    run: () => {
      const { account: acc, replay } = account();
      return {
        account: replay ? "the replay's practice account" : "the practice account",
        balance: money(acc.balance),
        equity: money(acc.equity),
        freeMargin: money(acc.freeMargin),
        positions: acc.positions.map((p) => ({
          id: p.id,
          symbol: p.symbol,
          side: p.side,
          lots: p.volume,
          entry: p.entry,
          stopLoss: p.sl,
          takeProfit: p.tp,
          profit: money(p.profit + p.swap - p.commission),
          opened: writeTime(p.openTime / 1000),
        })),
        pendingOrders: acc.orders.map((o) => ({ id: o.id, symbol: o.symbol, side: o.side, type: o.kind, lots: o.volume, price: o.price, stopLoss: o.sl, takeProfit: o.tp })),
        lastClosed: acc.history.slice(-10).map((h) => ({ symbol: h.symbol, side: h.side, lots: h.volume, entry: h.entry, exit: h.exit, profit: money(h.profit), why: h.reason })),
        results: acc.stats(),
      };
    },
  };

  /** Where a position's symbol trades; its key is the terminal id, "|" and the symbol. */
  const positionBounds = async (key: string, symbol: string) => {
    const term = key.slice(0, key.length - symbol.length - 1);
    const rec = (await s.symbolsOf(term).catch(() => [])).find((x) => x.name === symbol);
    return symbolBounds(deps, term, symbol, rec?.digits ?? deps.state.activeController()?.digits() ?? 5);
  };

  const practice_order: AiTool = {
    name: "practice_order",
    kind: "act",
    description:
      "Places an order on the practice account (pretend money) for the symbol on the active chart. Only when the user asked for a trade to be placed. Always give a stop loss.",
    parameters: objectSchema(
      {
        side: stringParam("Buy or sell.", { enum: ["buy", "sell"] }),
        lots: numberParam("The volume in lots."),
        type: stringParam("market fills now; limit and stop wait at a price.", { enum: ["market", "limit", "stop"] }),
        price: numberParam("For limit and stop orders: the price to wait at."),
        stop_loss: numberParam("Stop-loss price."),
        take_profit: numberParam("Take-profit price."),
      },
      ["side", "lots"],
    ),
    label: (a) => `Placing a practice ${textArg(a.side)} of ${textArg(a.lots)} lots`,
    run: async (a, ctx) => {
      const { selection, controller } = await waitForChart(deps);
      // Only an explicit side trades: anything else would quietly become a buy.
      const side = textArg(a.side).toLowerCase();
      if (side !== "buy" && side !== "sell") throw new Error('The side must be "buy" or "sell".');
      await s.loadSpec(selection.term, selection.symbol);
      const digits = controller.digits();
      const price = (v: unknown) => {
        const n = numberArg(v);
        return n === null ? null : round(n, digits);
      };
      const type = textArg(a.type).toLowerCase() || "market";
      const kind = type === "limit" || type === "stop" ? type : null;
      const lots = numberArg(a.lots) ?? 0;
      const at = kind ? (price(a.price) ?? 0) : undefined;
      const sl = price(a.stop_loss);
      const tp = price(a.take_profit);
      // A stop or target of 0 means none; any other price must be near the market.
      const bounds = marketBounds(controller.bars(), digits);
      for (const p of [at, sl, tp]) if (p !== undefined && p !== null && p !== 0) checkPrice(bounds, p);
      const { account: acc, replay } = account();
      const result = acc.place({
        key: symbolKey(selection.term, selection.symbol),
        symbol: selection.symbol,
        side,
        volume: lots,
        kind,
        price: at,
        sl,
        tp,
      });
      if (!result.ok) throw new Error(result.error);
      ctx.journal.trades++;
      const where = replay ? "replay practice" : "practice";
      if (!kind) {
        const p = acc.positions[acc.positions.length - 1];
        return { placed: { position: p?.id, side, lots: p?.volume ?? lots, entry: p?.entry, stopLoss: p?.sl, takeProfit: p?.tp }, account: where };
      }
      const o = acc.orders[acc.orders.length - 1];
      return { placed: { order: o?.id, side, type: kind, lots: o?.volume ?? lots, price: o?.price }, account: where };
    },
  };

  const change_position: AiTool = {
    name: "change_position",
    kind: "act",
    description:
      "On the practice account: moves a position's stop loss or take profit, closes all or part of it, or cancels a pending order. Only when the user asked.",
    parameters: objectSchema(
      {
        action: stringParam("What to do.", { enum: ["modify", "close", "cancel_order"] }),
        id: numberParam("The position's id (or the order's, for cancel_order) from get_account."),
        stop_loss: numberParam("For modify: the new stop loss. Leave out to keep it."),
        take_profit: numberParam("For modify: the new take profit. Leave out to keep it."),
        lots: numberParam("For close: how many lots to close. Leave out for all of it."),
      },
      ["action", "id"],
    ),
    label: (a) =>
      textArg(a.action) === "close" ? "Closing a practice position" : textArg(a.action) === "cancel_order" ? "Cancelling a practice order" : "Moving a practice position's stops",
    run: async (a, ctx) => {
      const acc = account().account;
      const id = numberArg(a.id);
      const action = textArg(a.action);
      if (action === "cancel_order") {
        if (!acc.orders.some((o) => o.id === id)) throw new Error("There is no pending order with that id.");
        acc.cancel(id!);
        ctx.journal.trades++;
        return { cancelled: id };
      }
      const pos = acc.positions.find((p) => p.id === id);
      if (!pos) throw new Error("There is no open position with that id. get_account lists them.");
      if (action === "close") {
        const lots = numberArg(a.lots);
        const r = acc.close(pos.id, lots ?? undefined);
        if (!r.ok) throw new Error(r.error);
        ctx.journal.trades++;
        return { closed: pos.id, balance: money(acc.balance) };
      }
      const sl = numberArg(a.stop_loss);
      const tp = numberArg(a.take_profit);
      if ((sl !== null && sl !== 0) || (tp !== null && tp !== 0)) {
        const bounds = await positionBounds(pos.key, pos.symbol);
        for (const p of [sl, tp]) if (p !== null && p !== 0) checkPrice(bounds, p);
      }
      const r = acc.modify(pos.id, sl ?? pos.sl, tp ?? pos.tp);
      if (!r.ok) throw new Error(r.error);
      ctx.journal.trades++;
      const now = acc.positions.find((p) => p.id === pos.id);
      return { position: pos.id, stopLoss: now?.sl ?? null, takeProfit: now?.tp ?? null };
    },
  };

  return [
    get_chart,
    find_symbols,
    set_chart,
    analyze_market,
    get_bars,
    list_indicators,
    get_indicator_values,
    add_indicator,
    update_indicator,
    remove_indicator,
    list_drawing_tools,
    draw,
    update_drawing,
    remove_drawings,
    show_range,
    look_at_chart,
    add_alert,
    list_alerts,
    remove_alert,
    get_account,
    practice_order,
    change_position,
  ];
}

/** The chart tools whose work is on one pane of the layout. */
export const paneTools: readonly string[] = [
  "get_chart",
  "set_chart",
  "add_indicator",
  "update_indicator",
  "remove_indicator",
  "draw",
  "update_drawing",
  "remove_drawings",
  "show_range",
  "look_at_chart",
  "practice_order",
];
