// The panel under the charts with the active chart's last backtest: figures, the equity curve
// and the closed trades. It keeps nothing of its own, so switching charts switches reports.

import { createEffect, For, onCleanup, onMount, Show } from "solid-js";
import { formatDate, type DateLook } from "../../base/format";
import type { BacktestReport } from "../../engine/scripts/types";
import type { AppState } from "../../engine/workspace/types";
import { Icon } from "../../kit";
import { equityGeometry, refusedText, reportFigures, reportLine, signed, tradePrices } from "./figures";
import "./strategy-tester.css";

export type StrategyTesterState = Pick<AppState, "activeChart" | "setTesterOpen" | "setScriptsDialogOpen" | "displayShift">;

/** The report a chart holds, or null when what it holds is not one. */
export function reportOf(value: unknown): BacktestReport | null {
  const r = value as BacktestReport | null;
  return r && typeof r === "object" && r.result && typeof r.result === "object" && Array.isArray(r.result.trades) ? r : null;
}

function cssColor(name: string, fallback: string): string {
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

function EquityCurve(props: { report: BacktestReport }) {
  let canvas!: HTMLCanvasElement;
  const draw = () => {
    const r = props.report.result;
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, w, h);
    const g = equityGeometry(r.equity, r.startBalance, w, h);
    if (!g) return;
    ctx.save();
    ctx.globalAlpha = 0.5;
    ctx.strokeStyle = cssColor("--text-muted", "#7e93a6");
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 4]);
    ctx.beginPath();
    ctx.moveTo(0, g.baseY);
    ctx.lineTo(w, g.baseY);
    ctx.stroke();
    ctx.restore();
    const color = g.rising ? cssColor("--up", "#4fc3a1") : cssColor("--down", "#f06a6a");
    ctx.beginPath();
    g.points.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = color;
    ctx.stroke();
    const last = g.points[g.points.length - 1]!;
    ctx.lineTo(last[0], h);
    ctx.lineTo(g.points[0]![0], h);
    ctx.closePath();
    ctx.globalAlpha = 0.12;
    ctx.fillStyle = color;
    ctx.fill();
    ctx.globalAlpha = 1;
  };
  onMount(() => {
    const ro = new ResizeObserver(() => draw());
    ro.observe(canvas);
    onCleanup(() => ro.disconnect());
  });
  createEffect(() => {
    void props.report;
    draw();
  });
  return <canvas ref={canvas} class="tester-equity" role="img" aria-label="Account equity over the test" />;
}

export function StrategyTester(props: { state: StrategyTesterState; look?: () => DateLook }) {
  const s = props.state;
  const report = () => reportOf(s.activeChart().backtest());
  const term = () => s.activeChart().selection()?.term ?? "";
  const tradeTime = (ms: number) => {
    const t = Math.floor(ms / 1000);
    return formatDate(t + s.displayShift(term(), t), 60, props.look?.());
  };
  return (
    <section class="strategy-tester" aria-label="Strategy tester">
      <header class="tester-head">
        <h2>Strategy tester</h2>
        <Show when={report()}>{(r) => <span class="tester-line">{reportLine(r())}</span>}</Show>
        <div class="tester-spacer" />
        <button type="button" class="btn" onClick={() => s.setScriptsDialogOpen(true)}>
          Open scripts
        </button>
        <button type="button" class="icon-btn" aria-label="Close strategy tester" title="Close strategy tester" onClick={() => s.setTesterOpen(false)}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <Show when={report()} fallback={<p class="tester-empty">No backtest yet. Open Scripts, pick a strategy and choose Run backtest.</p>}>
        {(r) => (
          <div class="tester-body">
            <div class="tester-summary">
              <dl class="tester-figures">
                <For each={reportFigures(r())}>
                  {(f) => (
                    <div>
                      <dt>{f.label}</dt>
                      <dd classList={{ up: f.sign === "up", down: f.sign === "down" }}>{f.text}</dd>
                    </div>
                  )}
                </For>
              </dl>
              <EquityCurve report={r()} />
            </div>
            <div class="tester-trades">
              <Show when={r().result.trades.length > 0} fallback={<p class="tester-empty">The strategy placed no trades on these bars.</p>}>
                <ul aria-label="Trades">
                  <For each={[...r().result.trades].reverse()}>
                    {(t) => (
                      <li>
                        <span classList={{ up: t.side === "buy", down: t.side === "sell" }}>
                          {t.side === "buy" ? "Buy" : "Sell"} {t.volume}
                        </span>
                        <span class="tester-time">{tradeTime(t.openTime)}</span>
                        <span>{tradePrices(t, r().digits)}</span>
                        <span classList={{ up: t.profit >= 0, down: t.profit < 0 }}>{signed(t.profit)}</span>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
              <Show when={refusedText(r().result.stats)}>{(text) => <p class="tester-refused">{text()}</p>}</Show>
            </div>
          </div>
        )}
      </Show>
    </section>
  );
}
