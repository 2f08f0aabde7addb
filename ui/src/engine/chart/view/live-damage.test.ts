import { describe, expect, it } from "vitest";
import { ChartModel } from "../model/model";
import { joinBands, LiveDamage } from "./live-damage";

describe("joining bands of rows", () => {
  const CASES: { name: string; bands: number[]; gap: number; most: number; out: number[] }[] = [
    { name: "none", bands: [], gap: 4, most: 3, out: [] },
    { name: "empty bands dropped", bands: [5, 5, 9, 7], gap: 4, most: 3, out: [] },
    { name: "overlapping, in any order", bands: [20, 30, 0, 10, 8, 22], gap: 1, most: 3, out: [0, 30] },
    { name: "one inside another", bands: [0, 40, 10, 12], gap: 1, most: 3, out: [0, 40] },
    { name: "fewer than the gap apart joined", bands: [10, 11, 14, 15], gap: 4, most: 3, out: [10, 15] },
    { name: "the gap apart kept apart", bands: [10, 11, 15, 16], gap: 4, most: 3, out: [10, 11, 15, 16] },
    {
      name: "past the most bands, the nearest joined first",
      bands: [39, 40, 0, 1, 13, 14, 10, 11, 30, 31],
      gap: 2,
      most: 3,
      out: [0, 1, 10, 14, 30, 40],
    },
    { name: "one band at most", bands: [3, 4, 20, 21, 33, 34], gap: 2, most: 1, out: [3, 34] },
  ];
  for (const c of CASES)
    it(c.name, () => {
      expect(joinBands([...c.bands], c.gap, c.most)).toEqual(c.out);
    });
});

/** Hourly bars rising by one a bar (low close − 0.5, high close + 0.5), one a volume of 1. */
function chart(count: number): ChartModel {
  const m = new ChartModel();
  m.box.w = 800;
  m.box.h = 400;
  m.setMeta({ digits: 2, tfSeconds: 3600, gmtOffset: 0, countdown: false, shift: () => 0 });
  const flat = new Float64Array(count * 6);
  for (let i = 0; i < count; i++) flat.set([1_704_067_200 + i * 3600, 100 + i, 100.5 + i, 99.5 + i, 100 + i, 1], i * 6);
  m.setData(flat);
  m.prepareFrame(() => 30);
  return m;
}

/** A tick of the newest bar to `close` (inside its range), painted as the live feed's are. */
function tick(m: ChartModel, damage: LiveDamage, close: number, out: number[], strips: number[]): boolean {
  const s = m.series;
  const n = s.length - 1;
  m.update(Float64Array.of(s.time[n]!, s.open[n]!, s.high[n]!, s.low[n]!, close, s.volume[n]!));
  m.prepareFrame(() => 30);
  return damage.rects(m.frame(), true, out, strips);
}

describe("where a tick changes the chart", () => {
  it("the column and the axis only in the rows of the newest bar, its tag and the volume", () => {
    const m = chart(60);
    const damage = new LiveDamage();
    const out: number[] = [];
    const strips: number[] = [];
    expect(damage.rects(m.frame(), false, out, strips)).toBe(false);
    const n = m.series.length - 1;
    const f = m.frame();
    const pane = f.panes[0]!;
    const top = f.yIn(pane, m.series.high[n]!) - 20;
    const bottom = f.yIn(pane, m.series.low[n]!) + 20;
    const volumeTop = pane.top + pane.h * 0.84 - 8;
    for (const close of [m.series.low[n]! + 0.2, m.series.high[n]! - 0.1, m.series.open[n]!]) {
      expect(tick(m, damage, close, out, strips)).toBe(true);
      expect(out.length).toBeGreaterThan(0);
      for (let i = 0; i < out.length; i += 4) {
        const y0 = out[i + 1]!;
        const y1 = y0 + out[i + 3]!;
        // Around the newest bar, or the volume's rows at the pane's foot.
        const nearBar = y0 >= top && y1 <= bottom;
        const volume = y0 >= volumeTop && y1 <= pane.top + pane.h + 1;
        expect([y0, y1, nearBar || volume]).toEqual([y0, y1, true]);
        // Reaching the axis's edge from the newest bar's column.
        expect(out[i]! + out[i + 2]!).toBe(f.w);
      }
      // Far less than the column's height in all.
      let rows = 0;
      for (let i = 0; i < out.length; i += 4) rows += out[i + 3]!;
      expect(rows).toBeLessThan(f.h / 2);
    }
  });

  it("a tick that turns the bar from rising to falling repaints the price line across the plot, moved or not", () => {
    const m = chart(60);
    const damage = new LiveDamage();
    const out: number[] = [];
    const strips: number[] = [];
    m.setOptions({ priceLine: true });
    m.prepareFrame(() => 30);
    damage.rects(m.frame(), false, out, strips);
    const n = m.series.length - 1;
    const open = m.series.open[n]!;
    // Closes a hair apart on either side of the open: the same row, the other colour.
    expect(tick(m, damage, open + 1e-9, out, strips)).toBe(true);
    expect(tick(m, damage, open - 1e-9, out, strips)).toBe(true);
    expect(strips.length).toBeGreaterThan(0);
    // Unchanged colour and row: no strip.
    expect(tick(m, damage, open - 2e-9, out, strips)).toBe(true);
    expect(strips).toEqual([]);
  });
});
