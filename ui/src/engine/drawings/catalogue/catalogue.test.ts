import { describe, expect, it } from "vitest";
import type { ContractMath } from "../../markets/contract";
import { defaultDrawingStyle, type Drawing, type DrawingStyle } from "../model";
import type { DrawingEnv, PixelPoint } from "../tools";
import {
  allTools,
  defaultLevels,
  extensionPrice,
  formatDuration,
  levelLabelText,
  levelsOf,
  NO_TICK_VALUE,
  positionFigures,
  positionLabels,
  retracementPrice,
  sizeMode,
  TOOL_ORDER,
  toolByType,
  toolCatalogue,
} from "./index";
import { alpha, pct, statText } from "./kit";
import { toolInfo, toolInfos } from "../tool-names";

const drawing = (type: string, prices: number[], style: Partial<DrawingStyle> = {}, times?: number[]): Drawing => ({
  id: "d1",
  type,
  points: prices.map((p, i) => ({ t: times?.[i] ?? 1_000 + i * 3_600, p })),
  style: { ...defaultDrawingStyle, ...style },
});

/** An environment without a canvas: enough for the texts and figures, which never paint. */
function textEnv(contract: ContractMath | null = null, over: Partial<DrawingEnv> = {}): DrawingEnv {
  const volume = Float64Array.from({ length: 10 }, (_, i) => (i + 1) * 1_000);
  return {
    c: null as unknown as CanvasRenderingContext2D,
    w: 600,
    h: 400,
    fmt: (p) => p.toFixed(2),
    y: (p) => 400 - p,
    idx: (t) => (t - 1_000) / 3_600,
    x: (i) => i * 10,
    s: { time: new Float64Array(10), open: new Float64Array(10), high: new Float64Array(10), low: new Float64Array(10), close: new Float64Array(10), volume, length: 10 },
    pip: 0.01,
    when: (t) => String(t),
    contract,
    bg: "#0c1724",
    text: "#dce6ee",
    up: "#4fc3a1",
    down: "#f06a6a",
    selected: true,
    ...over,
  };
}

describe("catalogue", () => {
  it("lists all 84 tools once, the 22 base tools and the position boxes first, each available once built", () => {
    expect(TOOL_ORDER).toHaveLength(84);
    expect(new Set(TOOL_ORDER).size).toBe(84);
    const base = TOOL_ORDER.slice(0, 22);
    expect(base).toEqual([
      "trend", "ray", "extended", "hline", "hray", "vline", "cross", "arrow", "channel", "fib", "fibext", "rect", "ellipse",
      "triangle", "brush", "long", "short", "measure", "pricerange", "daterange", "text", "pricelabel",
    ]);
    for (const type of base) expect(toolCatalogue.find((e) => e.type === type)?.available, type).toBe(true);
    for (const e of toolCatalogue) expect(e.available, e.type).toBe(toolByType(e.type) !== undefined);
    expect(allTools.map((t) => t.type)).toEqual(TOOL_ORDER.filter((t) => toolByType(t)));
  });

  it.each([
    ["trend", "Trend line", "lines", 2],
    ["hline", "Horizontal line", "lines", 1],
    ["channel", "Parallel channel", "lines", 3],
    ["fibext", "Fibonacci extension", "fib", 3],
    ["brush", "Brush", "shapes", 0],
    ["long", "Long position", "measure", 1],
    ["measure", "Date and price range", "measure", 2],
    ["pricelabel", "Price label", "text", 1],
  ])("%s is named %s in group %s with %d clicks", (type, name, group, clicks) => {
    const t = toolByType(type)!;
    expect([t.name, t.group, t.clicks]).toEqual([name, group, clicks]);
  });

  it("is named in the page's table as built: every tool's name, group, icon and levels, in order", () => {
    // The toolbars and the alerts name the tools from the table before this code is loaded.
    const built = allTools.map((t) => ({ type: t.type, name: t.name, group: t.group, icon: t.icon, levels: t.levels }));
    const named = toolInfos.map((t) => ({ type: t.type, name: t.name, group: t.group, icon: t.icon, levels: t.levels }));
    expect(named).toEqual(built);
    expect(toolInfo("fib")?.levels).toEqual(toolByType("fib")!.levels);
    expect(toolInfo("no-such-tool")).toBeUndefined();
  });
});

describe("levels", () => {
  it("gives a retracement its eight levels shown and the further ratios hidden, coloured by place", () => {
    const levels = defaultLevels("fib");
    expect(levels.slice(0, 8)).toEqual([
      { v: 0, c: "#7e93a6", on: true },
      { v: 0.236, c: "#f06a6a", on: true },
      { v: 0.382, c: "#e8b24a", on: true },
      { v: 0.5, c: "#4fc3a1", on: true },
      { v: 0.618, c: "#4dd0e1", on: true },
      { v: 0.786, c: "#5aa9e6", on: true },
      { v: 1, c: "#7e93a6", on: true },
      { v: 1.618, c: "#b388ff", on: true },
    ]);
    expect(levels.slice(8).map((l) => l.v)).toEqual([1.272, 1.414, 2, 2.272, 2.414, 2.618, 3, 3.272, 3.414, 3.618, 4, 4.236, 4.272, 4.414, 4.618, 4.764]);
    expect(levels.slice(8).every((l) => !l.on)).toBe(true);
    expect(levels[8]!.c).toBe("#7e93a6");
    expect(levels[9]!.c).toBe("#f06a6a");
  });

  it("shows the edited levels sorted, in the line colour when one colour is asked for", () => {
    const d = drawing("fib", [1, 2], { levels: [{ v: 1, c: "#111111", on: true }, { v: 0.5, c: "#222222", on: false }, { v: 0, c: "#333333", on: true }], oneColor: true, color: "#abcdef" });
    expect(levelsOf(d)).toEqual([
      { v: 0, c: "#abcdef", on: true },
      { v: 1, c: "#abcdef", on: true },
    ]);
  });

  it.each([
    ["low to high", [100, 200], {}, { 0: 200, 0.5: 150, 1: 100, 1.618: 38.2 }],
    ["high to low", [200, 100], {}, { 0: 100, 0.5: 150, 1: 200, 1.618: 261.8 }],
    ["low to high reversed", [100, 200], { reverse: true }, { 0: 100, 1: 200 }],
    ["log levels", [100, 400], { o: { logLevels: true } }, { 0: 400, 0.5: 200, 1: 100 }],
    ["log levels reversed", [100, 400], { o: { logLevels: true }, reverse: true }, { 0: 100, 0.5: 200, 1: 400 }],
    ["log levels through zero fall back to linear", [0, 400], { o: { logLevels: true } }, { 0.5: 200 }],
  ] as const)("retracement %s", (_name, prices, style, want) => {
    const d = drawing("fib", [...prices], style as Partial<DrawingStyle>);
    for (const [ratio, price] of Object.entries(want)) expect(retracementPrice(d, Number(ratio))).toBeCloseTo(price, 9);
  });

  it.each([
    ["up move from a pullback", [100, 120, 110], {}, { 0: 110, 0.618: 122.36, 1: 130, 1.618: 142.36 }],
    ["reversed", [100, 120, 110], { reverse: true }, { 1: 90 }],
    ["log levels", [100, 400, 50], { o: { logLevels: true } }, { 0.5: 100, 1: 200 }],
    ["log levels reversed", [100, 400, 200], { o: { logLevels: true }, reverse: true }, { 0.5: 100 }],
  ] as const)("extension %s", (_name, prices, style, want) => {
    const d = drawing("fibext", [...prices], style as Partial<DrawingStyle>);
    for (const [ratio, price] of Object.entries(want)) expect(extensionPrice(d, Number(ratio))).toBeCloseTo(price, 9);
  });

  it.each([
    ["ratio and price", {}, { v: 0.618, c: "", on: true }, "0.618 (1.50)"],
    ["percent", { percent: true }, { v: 0.618, c: "", on: true }, "61.8% (1.50)"],
    ["price alone", { levelText: false }, { v: 0.618, c: "", on: true }, "1.50"],
    ["ratio alone", { prices: false }, { v: 1.618, c: "", on: true }, "1.618"],
    ["neither", { levelText: false, prices: false }, { v: 0.5, c: "", on: true }, ""],
    ["labels off", { labels: false }, { v: 0.5, c: "", on: true }, ""],
    ["own text", {}, { v: 0, c: "", on: true, t: "base" }, "0 (1.50)  base"],
  ] as const)("level label: %s", (_name, style, level, want) => {
    expect(levelLabelText(textEnv(), drawing("fib", [1, 2], style as Partial<DrawingStyle>), level, 1.5)).toBe(want);
  });
});

describe("kit texts", () => {
  it.each([
    [93_600, "1d 2h"],
    [3_000, "50m"],
    [7_200, "2h"],
    [86_400, "1d"],
    [5_400, "1h 30m"],
    [29, "0m"],
    [-3_000, "50m"],
  ])("formatDuration(%d) is %s", (s, want) => expect(formatDuration(s)).toBe(want));

  it("writes percent changes and translucent colours", () => {
    expect(pct(0, 5)).toBe("");
    expect(pct(200, 150)).toBe("-25.00%");
    expect(alpha("#5aa9e6", 0.5)).toBe("rgba(90,169,230,0.5)");
    expect(alpha("#fff", 0.1)).toBe("rgba(255,255,255,0.1)");
  });

  it("joins the statistics a line a group, leaving out empty groups", () => {
    const env = textEnv();
    const d = drawing("measure", [100, 125.5], {}, [1_000, 1_000 + 5 * 3_600]);
    const pts: PixelPoint[] = [{ x: 0, y: 300 }, { x: 30, y: 260 }];
    expect(statText(env, d, ["price", "percent", "pips", "bars", "time", "distance", "angle", "volume"], pts)).toBe(
      ["+25.50 (25.50%) 2,550.0 pips", "5 bars, 5h, 50 px", "53.1°", "Vol 21,000"].join("\n"),
    );
    expect(statText(env, drawing("trend", [0, 5]), ["percent", "angle"], [{ x: 0, y: 0 }, { x: 10, y: 10 }])).toBe("-45.0°");
  });
});

const contract = (over: Partial<ContractMath> = {}): ContractMath => ({
  unitValue: 25,
  inverseUnits: 0,
  pip: 0.01,
  lotStep: 0.01,
  lotMin: 0.01,
  lotMax: 100,
  currency: "USD",
  ...over,
});

/** A long plan: entry 100, target 102, stop 99 (so one lot loses the unit value at the stop). */
const plan = (style: Partial<DrawingStyle> = {}, prices = [100, 100, 102, 99], type = "long") => drawing(type, prices, style, [1_000, 20_000, 1_000, 1_000]);

describe("position figures", () => {
  it.each([
    ["1 % of 10,000 at 25 per lot", { account: 10_000, risk: 1 }, {}, 4],
    ["1 % of 10,000 at 30 per lot, whole lots", { account: 10_000, risk: 1, o: { qtyDigits: 0 } }, { unitValue: 30 }, 3],
    ["1 % of 10,000 at 30 per lot, broker's step", { account: 10_000, risk: 1 }, { unitValue: 30 }, 3.33],
    ["a risk below one step", { account: 100, risk: 0.001 }, {}, 0],
    ["an amount of money", { risk: 50, o: { riskMoney: true } }, {}, 2],
    ["capped by leverage", { account: 1_000, risk: 50, o: { leverage: 10 } }, {}, 4],
    ["capped at the broker's largest lot", { account: 1e9, risk: 10 }, {}, 100],
    ["fixed lots", { lots: 2.5 }, {}, 2.5],
    ["no lots set means one", {}, {}, 1],
    ["fixed lots rounded to a precision", { lots: 2.57, o: { qtyDigits: 1 } }, {}, 2.5],
  ] as const)("%s gives %d lots", (_name, style, over, lots) => {
    const f = positionFigures(plan(style as Partial<DrawingStyle>), contract(over))!;
    expect(f.lots).toBeCloseTo(lots, 9);
  });

  it("gives reward, loss, pips, pip value and margin", () => {
    const f = positionFigures(plan({ account: 10_000, risk: 1, o: { leverage: 100 } }), contract())!;
    expect(f).toMatchObject({ mode: "risk", lots: 4, reward: 200, loss: -100, pipValue: 0.25, pip: 0.01, currency: "USD" });
    expect(f.rewardPips).toBeCloseTo(200, 9);
    expect(f.lossPips).toBeCloseTo(100, 9);
    // notional of one lot 25 × 100, times four lots, over leverage 100
    expect(f.margin).toBeCloseTo(100, 9);
  });

  it("values an inverse contract by the price it closes at", () => {
    const f = positionFigures(plan({ lots: 1 }, [100, 100, 125, 80]), contract({ inverseUnits: 100_000 }))!;
    expect(f.reward).toBeCloseTo((25 * 100_000) / 125, 6);
    expect(f.loss).toBeCloseTo((-20 * 100_000) / 80, 6);
    expect(f.pipValue).toBeCloseTo((0.01 * 100_000) / 100, 9);
  });

  it("turns the signs round for a short plan", () => {
    const f = positionFigures(plan({ lots: 1 }, [100, 100, 98, 101], "short"), contract())!;
    expect([f.reward, f.loss]).toEqual([50, -25]);
  });

  it("gives no size and says why while the tick value is still 0", () => {
    const f = positionFigures(plan({ account: 10_000, risk: 1 }), contract({ unitValue: 0 }))!;
    expect(f.lots).toBe(0);
    expect(f.why).toBe(NO_TICK_VALUE);
    expect(positionLabels(textEnv(contract({ unitValue: 0 })), plan({ account: 10_000, risk: 1 })).entry).toContain(NO_TICK_VALUE);
  });

  it("has no figures without a contract", () => {
    expect(positionFigures(plan(), null)).toBeNull();
  });

  it.each([
    [{}, "lots"],
    [{ account: 1_000, risk: 1 }, "risk"],
    [{ risk: 1, o: { riskMoney: true } }, "risk"],
    [{ account: 1_000 }, "lots"],
    [{ account: 1_000, risk: 1, sizeBy: "lots" }, "lots"],
  ] as const)("sizes %j by %s", (style, mode) => {
    expect(sizeMode({ ...defaultDrawingStyle, ...(style as Partial<DrawingStyle>) })).toBe(mode);
  });
});

describe("position labels", () => {
  it("names the figures, the ratio, the lots and the margin", () => {
    const env = textEnv(contract());
    const l = positionLabels(env, plan({ account: 10_000, risk: 1, o: { leverage: 100 } }));
    expect(l.target).toBe("Target  102.00  +2.00  (2.00%)  +200.00 USD");
    expect(l.stop).toBe("Stop  99.00  -1.00  (-1.00%)  -100.00 USD");
    expect(l.entry).toBe("Entry  100.00  risk/reward 2.00  4 lots  margin 100.00 USD");
  });

  it("leaves the names out when compact, and shows pips when asked", () => {
    const l = positionLabels(textEnv(contract()), plan({ lots: 1, o: { compact: true, sPips: true, sMoney: false } }));
    expect(l.target).toBe("102.00 +2.00 (2.00%) 200.0 pips");
    expect(l.entry).toBe("100.00 R/R 2.00 1 lot");
  });

  it("shows no money for a size of 0, and '-' as the ratio when the stop is at the entry", () => {
    const small = positionLabels(textEnv(contract()), plan({ account: 100, risk: 0.001 }));
    expect(small.target).toBe("Target  102.00  +2.00  (2.00%)");
    expect(small.entry).toBe("Entry  100.00  risk/reward 2.00  0 lots");
    expect(positionLabels(textEnv(contract()), plan({}, [100, 100, 102, 100])).entry).toContain("risk/reward -");
  });
});

describe("position seed and reshaping", () => {
  const help = { shift: (t: number, n: number) => t + n * 3_600, span: 50, visibleBars: 100 };

  it.each([
    ["long", 106, 97],
    ["short", 94, 103],
  ])("a %s plan seeded on 100 bars and a range of 50", (type, target, stop) => {
    const pts = toolByType(type)!.seed!({ t: 7_200, p: 100 }, help);
    expect(pts.map((p) => p.t)).toEqual([7_200, 7_200 + 16 * 3_600, 7_200, 7_200]);
    expect(pts[1]!.p).toBe(100);
    expect(pts[2]!.p).toBeCloseTo(target, 9);
    expect(pts[3]!.p).toBeCloseTo(stop, 9);
  });

  it("keeps the right edge and the entry at one price and the target and stop at the entry's time", () => {
    const tool = toolByType("long")!;
    const d = plan();
    d.points[1]!.p = 101;
    tool.normalize!(d, 1);
    expect(d.points[0]!.p).toBe(101);
    d.points[2]!.t = 9_999;
    tool.normalize!(d, 2);
    expect(d.points[2]!.t).toBe(1_000);
    expect(d.points[1]!.p).toBe(101);
    d.points[0]!.p = 100.5;
    tool.normalize!(d, 0);
    expect(d.points[1]!.p).toBe(100.5);
  });
});

describe("hit tolerance", () => {
  // Pixel points given straight to the tools; the environment maps nothing here.
  const env = textEnv(null, { w: 600, h: 400 });
  const at = (type: string, pts: PixelPoint[], style: Partial<DrawingStyle> = {}) => {
    const d = drawing(type, pts.map(() => 100), style);
    return (x: number, y: number) => toolByType(type)!.hit(env, d, pts, x, y);
  };

  it.each([
    ["trend, beside its middle", at("trend", [{ x: 100, y: 100 }, { x: 300, y: 100 }]), [200, 105.9], [200, 106.1]],
    ["trend, past its end", at("trend", [{ x: 100, y: 100 }, { x: 300, y: 100 }]), [305.9, 100], [306.1, 100]],
    ["ray, far past its second point", at("ray", [{ x: 100, y: 100 }, { x: 300, y: 100 }]), [590, 105.9], [590, 106.1]],
    ["hline", at("hline", [{ x: 100, y: 100 }]), [5, 94.1], [5, 93.9]],
    ["hray, before its start", at("hray", [{ x: 100, y: 100 }]), [94.1, 100], [93.9, 100]],
    ["vline", at("vline", [{ x: 100, y: 100 }]), [105.9, 390], [106.1, 390]],
    ["cross, on its vertical", at("cross", [{ x: 100, y: 100 }]), [94.1, 300], [93.9, 300]],
    ["rect, outside an edge", at("rect", [{ x: 100, y: 100 }, { x: 200, y: 200 }]), [150, 205.9], [150, 206.1]],
    ["rect, inside", at("rect", [{ x: 100, y: 100 }, { x: 200, y: 200 }]), [150, 150], [250, 150]],
    ["ellipse, beyond its side", at("ellipse", [{ x: 100, y: 100 }, { x: 200, y: 200 }]), [205.9, 150], [206.1, 150]],
    ["triangle, off a side, not inside", at("triangle", [{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 200, y: 300 }]), [200, 94.1], [200, 150]],
    ["brush", at("brush", [{ x: 100, y: 100 }, { x: 150, y: 100 }]), [125, 105.9], [125, 106.1]],
    ["long, beside its box", at("long", [{ x: 100, y: 150 }, { x: 200, y: 150 }, { x: 100, y: 100 }, { x: 100, y: 180 }]), [205.9, 120], [206.1, 120]],
    ["measure, below its box", at("measure", [{ x: 100, y: 100 }, { x: 200, y: 200 }]), [150, 205.9], [150, 206.1]],
    ["channel, off its second line", at("channel", [{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 100, y: 160 }], { o: { midLine: false } }), [200, 165.9], [200, 130]],
    ["channel, on its middle line", at("channel", [{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 100, y: 160 }]), [200, 130], [200, 120]],
    ["arrow, at the tip of its wide head", at("arrow", [{ x: 100, y: 100 }, { x: 300, y: 100 }], { width: 4 }), [300 - 16 * Math.cos(0.45), 100 + 16 * Math.sin(0.45)], [250, 108]],
  ] as const)("%s: hits within 6 px, misses beyond", (_name, hit, inside, outside) => {
    expect(hit(inside[0], inside[1])).toBe(true);
    expect(hit(outside[0], outside[1])).toBe(false);
  });
});
