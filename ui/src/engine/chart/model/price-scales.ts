// The vertical axes: the price pane's scale and one scale per indicator pane, the panes' share
// of the plot height, their layout, and fitting each auto scale to what is visible.
import type { ChartOptions, IndicatorRun, ViewPane } from "../view/types";
import { runIsOff } from "../view/types";
import { fitPrices, PANE_WEIGHT, paneHeights, priceIn, RangeFit, yIn, type PriceScale } from "../view/kernels";

export const autoScale = (): PriceScale => ({ auto: true, min: 0, max: 1 });

/** Shown levels of a run: the style's when it has any, else the definition's. */
export function levelsOf(run: IndicatorRun): { v: number; color?: string }[] {
  const style = run.inst.style?.levels;
  if (style) return style.filter((l) => !l.hidden);
  return (run.def.levels ?? []).map((v) => ({ v }));
}

export class PriceScales {
  main: PriceScale = autoScale();
  /** Indicator panes' scales by instance id. */
  subs = new Map<string, PriceScale>();
  /** Indicator panes' height weights by instance id (the default when missing). */
  weights = new Map<string, number>();
  panes: ViewPane[] = [{ top: 0, h: 1, scale: this.main, digits: 2 }];

  /** The indicator runs that get panes of their own. */
  private paneRuns: IndicatorRun[] = [];
  private weightScratch: number[] = [];
  private heightScratch: number[] = [];
  private fit = new RangeFit();

  /** Log maps apply to the price pane only. */
  yIn(pane: ViewPane, price: number, logScale: boolean): number {
    return yIn(pane, price, logScale && pane === this.panes[0]);
  }

  priceIn(pane: ViewPane, y: number, logScale: boolean): number {
    return priceIn(pane, y, logScale && pane === this.panes[0]);
  }

  paneAt(y: number): ViewPane | null {
    for (const p of this.panes) if (y >= p.top && y < p.top + p.h) return p;
    return null;
  }

  allAuto(): void {
    this.main.auto = true;
    for (const s of this.subs.values()) s.auto = true;
  }

  /** Drops the scales and weights of runs no longer on the chart. */
  keepOnly(uids: ReadonlySet<string>): void {
    for (const k of [...this.subs.keys()]) if (!uids.has(k)) this.subs.delete(k);
    for (const k of [...this.weights.keys()]) if (!uids.has(k)) this.weights.delete(k);
  }

  /** The price pane on top, then a pane for each shown indicator that is not an overlay. */
  layout(runs: readonly IndicatorRun[], tfSeconds: number, plotBottom: number, digits: number): void {
    this.paneRuns.length = 0;
    for (const r of runs) if (!r.def.overlay && !runIsOff(r, tfSeconds)) this.paneRuns.push(r);
    const pb = plotBottom;
    const weights = this.weightScratch;
    weights.length = this.paneRuns.length;
    for (let i = 0; i < this.paneRuns.length; i++) weights[i] = this.weights.get(this.paneRuns[i]!.inst.uid) ?? PANE_WEIGHT;
    const heights = paneHeights(pb, weights, this.heightScratch);
    let sub = 0;
    for (const h of heights) sub += h;
    const main = this.panes[0]!;
    main.top = 0;
    main.h = Math.max(1, pb - sub);
    main.scale = this.main;
    main.digits = digits;
    this.panes.length = 1 + this.paneRuns.length;
    let top = main.h;
    for (let i = 0; i < this.paneRuns.length; i++) {
      const run = this.paneRuns[i]!;
      let scale = this.subs.get(run.inst.uid);
      if (!scale) {
        scale = autoScale();
        this.subs.set(run.inst.uid, scale);
      }
      const pane = this.panes[i + 1] ?? ({} as ViewPane);
      pane.top = top;
      pane.h = heights[i]!;
      pane.scale = scale;
      pane.digits = run.inst.style?.precision ?? run.def.digits ?? digits;
      pane.run = run;
      this.panes[i + 1] = pane;
      top += pane.h;
    }
  }

  /** Fits the price scale, when automatic, to the lows and highs (or closes) of bars from..to. */
  fitMain(
    lows: Float64Array,
    highs: Float64Array,
    from: number,
    to: number,
    opts: Pick<ChartOptions, "marginTop" | "marginBottom">,
    volume: boolean,
  ): void {
    if (!this.main.auto || from > to) return;
    fitPrices(lows, highs, from, to, opts.marginTop, opts.marginBottom + (volume ? 0.06 : 0), this.main);
  }

  /** Fits an indicator pane's scale, when automatic, to its shown outputs and levels. */
  fitRun(pane: ViewPane, from: number, to: number): void {
    const run = pane.run!;
    if (!pane.scale.auto || from > to) return;
    const range = run.def.range;
    if (range) {
      pane.scale.min = range[0];
      pane.scale.max = range[1];
      return;
    }
    const fit = this.fit.reset();
    const shifts = run.def.shifts?.(run.inst.params);
    for (let o = 0; o < run.out.length; o++) {
      const style = run.inst.style?.outputs?.[o];
      if (style?.hidden) continue;
      const sh = shifts?.[o] ?? 0;
      fit.addSeries(run.out[o]!, from - sh, to - sh);
      const kind = style?.kind ?? run.def.outputs[o]?.kind;
      if (kind === "hist") fit.add(0);
    }
    for (const v of levelsOf(run)) fit.add(v.v);
    fit.apply(pane.scale);
  }
}
