// What the chart shows along time: its bars (and the Heikin-Ashi columns made from them), the
// chart type, bars of higher timeframes for indicators computed there, the footprint, the
// contract maths, and the indicator runs with their computed outputs.
import { BarBuffer, type FlatBars } from "../../bars";
import type { ContractMath } from "../../markets/contract";
import type { IndicatorLookup } from "../../indicators/registry";
import type { IndicatorInstance } from "../../indicators/types";
import { HeikinAshi } from "../view/kernels";
import type { ChartType, FootprintData, IndicatorRun } from "../view/types";

export interface PriceColumns {
  open: Float64Array;
  high: Float64Array;
  low: Float64Array;
  close: Float64Array;
}

export class ChartSeries {
  bars = new BarBuffer();
  type: ChartType = "candles";
  higher = new Map<number, BarBuffer>();
  footprint: FootprintData | null = null;
  contract: ContractMath | null = null;
  ha = new HeikinAshi();
  runs: IndicatorRun[] = [];
  dataSignature = "";
  /** Outputs and Heikin-Ashi columns are stale. */
  calcDirty = true;
  histPending = false;
  histDone = false;

  get last(): number {
    return this.bars.length - 1;
  }

  /** The price columns the price pane shows: Heikin-Ashi values for that type. */
  priceColumns(): PriceColumns {
    return this.type === "heikin" ? this.ha : this.bars;
  }

  endHistory(): void {
    this.histPending = false;
    this.histDone = false;
  }

  setHigher(tf: number, flat: FlatBars | null): void {
    if (!flat || flat.length === 0) this.higher.delete(tf);
    else {
      const b = new BarBuffer();
      b.set(flat);
      this.higher.set(tf, b);
    }
    this.calcDirty = true;
  }

  /** False when no bars of that timeframe are held. */
  updateHigher(tf: number, flat: FlatBars): boolean {
    const b = this.higher.get(tf);
    if (!b) return false;
    b.update(flat);
    this.calcDirty = true;
    return true;
  }

  /** Runs for the instances whose definitions are found; returns the ids kept. */
  setIndicators(instances: readonly IndicatorInstance[], lookup: IndicatorLookup): Set<string> {
    const runs: IndicatorRun[] = [];
    for (const inst of instances) {
      const def = lookup(inst.def);
      if (def) runs.push({ inst, def, out: [] });
    }
    this.runs = runs;
    this.calcDirty = true;
    return new Set(runs.map((r) => r.inst.uid));
  }

  /** Computes what is stale; reports a change of the bars' signature first. */
  recalc(onDataChanged?: () => void): void {
    if (!this.calcDirty) return;
    this.calcDirty = false;
    const s = this.bars;
    const n = s.length;
    const sig =
      n === 0 ? "" : [n, s.time[0], s.time[n - 1], s.close[n - 1], s.high[n - 1], s.low[n - 1]].join("|");
    if (sig !== this.dataSignature) {
      this.dataSignature = sig;
      onDataChanged?.();
    }
    for (const run of this.runs) run.out = n === 0 ? [] : this.computeRun(run);
    if (this.type === "heikin") this.ha.compute(s.open, s.high, s.low, s.close, n);
  }

  private computeRun(run: IndicatorRun): Float64Array[] {
    const { inst, def } = run;
    if (inst.tf === undefined) return def.compute(this.bars, inst.params);
    const n = this.bars.length;
    const src = this.higher.get(inst.tf);
    if (!src || src.length === 0) return def.outputs.map(() => new Float64Array(n).fill(Number.NaN));
    const outs = def.compute(src, inst.params);
    // A chart bar takes the value of the last higher bar opening at or before it.
    return outs.map((o) => {
      const mapped = new Float64Array(n);
      let j = -1;
      for (let i = 0; i < n; i++) {
        const t = this.bars.time[i]!;
        while (j + 1 < src.length && src.time[j + 1]! <= t) j++;
        mapped[i] = j < 0 ? Number.NaN : o[j]!;
      }
      return mapped;
    });
  }

  /** Whether any bar from..to has volume. */
  hasVolume(from: number, to: number): boolean {
    const v = this.bars.volume;
    for (let i = from; i <= to; i++) if (v[i]! > 0) return true;
    return false;
  }
}
