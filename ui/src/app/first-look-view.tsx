// The first look's picture: the window's frame as it stands before its bars come (the stand-ins of
// the bars around the charts, with the frame's own classes, so the page's style sheets give the
// chart the very rectangle the built frame gives its pane), the chart drawn by the chart engine
// as the pane draws it, and the pane's legend over it. It lies over the page, which is built under
// it, and takes no input.

import { createRoot, createSignal, Show } from "solid-js";
import { insert } from "solid-js/web";
import { ChartView } from "../engine/chart/view/ChartView";
import type { LegendInfo } from "../engine/chart/view/types";
import type { ChartType } from "../engine/chart/view/types";
import { timeframeInfo } from "../engine/timeframes";
import type { FlatBars } from "../engine/bars";
import { BrokerLogoProvider, createBrokerLogos } from "../kit/BrokerLogo";
import { ChartNav, PaneLegend } from "../features/chart-pane/legend";
import { paneDateLook, paneDigits, paneOptions, paneWatermark } from "../features/chart-pane/look";
import { marketStatus } from "../features/chart-pane/status";
import { terminalLabel } from "../features/workspace/labels";
import { applyTheme } from "../features/workspace/theme";
import { lookViewArrived, type LookPlan } from "./first-look";

const noop = () => {};

/**
 * Shows the look over the page and calls `painted` once its candles and legend are drawn (in the
 * task that draws them). Returns what takes it away.
 */
export function showFirstLook(plan: LookPlan, bars: FlatBars, painted: () => void): () => void {
  const { selection: sel, settings, prefs, terminal, symbol } = plan;
  const doc = document;
  // The chart reads its colours from the page's theme, which the page's state sets the same way.
  applyTheme(doc, settings.theme, settings.colors);
  const layer = doc.createElement("div");
  layer.className = "first-look";
  layer.setAttribute("aria-hidden", "true");
  layer.style.cssText = "position:fixed;inset:0;pointer-events:none";
  let chart: ChartView | null = null;
  const dispose = createRoot((dispose) => {
    const [bar, setBar] = createSignal<LegendInfo | null>(null);
    const digits = paneDigits(prefs, symbol);
    const label = terminalLabel(terminal) || terminal.name;
    const logos = createBrokerLogos({
      isConnected: () => false,
      terminalList: () => [terminal],
      terminalLabel,
      webLogos: () => settings.webLogos,
      icon: () => Promise.resolve(null),
    });
    const stand = (name: string) => <div class={`bar-stand ${name}`} aria-hidden="true" />;
    let host!: HTMLDivElement;
    insert(layer, () => (
      <BrokerLogoProvider value={logos}>
        <div class="app">
          {stand("tabs-stand")}
          {stand("top-stand")}
          <div class="workspace">
            {stand("tools-stand")}
            <div class="center">
              <div class="tab-stack">
                <div class="chart-grid layout-1">
                  <section class="chart-pane" aria-label={`${sel.symbol} chart`}>
                    <div class="chart-host" ref={host} />
                    <Show when={bar()}>
                      <PaneLegend
                        symbol={sel.symbol}
                        tf={sel.tf}
                        desc={symbol.desc || null}
                        caption={null}
                        terminal={terminal}
                        brokerLabel={label}
                        status={marketStatus({ replaying: false, connected: terminal.connected, lastTickAt: 0, loadedAt: Date.now(), now: Date.now() })}
                        prefs={prefs}
                        quick={{ quote: null, digits, symbolDigits: symbol.digits, volumeText: "", replaying: false, onSell: noop, onBuy: noop }}
                        bar={bar()}
                        digits={digits}
                        volume={settings.volume}
                        rows={[]}
                        compareRows={[]}
                        folded={false}
                        onFold={noop}
                        onOpenSearch={noop}
                        onToggleRow={noop}
                        onRowSettings={noop}
                        onRemoveRow={noop}
                        onStopCompare={noop}
                      />
                      <Show when={prefs.navButtons}>
                        <ChartNav onNav={noop} />
                      </Show>
                    </Show>
                  </section>
                </div>
              </div>
              {stand("bottom-stand")}
            </div>
            <div class="side-panels" />
            {stand("rail-stand")}
          </div>
        </div>
      </BrokerLogoProvider>
    ));
    doc.body.appendChild(layer);
    let told = false;
    const view = new ChartView(host, {
      onLegend: (info) => {
        setBar(info);
        if (info && !told) {
          told = true;
          painted();
        }
      },
    });
    chart = view;
    view.setChartType(plan.chartType as ChartType);
    view.setOptions(
      paneOptions(
        {
          magnet: settings.magnet,
          magnetStrong: settings.magnetStrong,
          stay: settings.stay,
          volume: settings.volume,
          logScale: settings.logScale,
          profile: settings.profile,
          watermark: settings.watermark,
          grid: settings.grid,
          hideDrawings: false,
          lockDrawings: false,
        },
        prefs,
        "none",
        0,
      ),
    );
    view.dateLook = paneDateLook(prefs);
    view.setData(bars);
    view.setMeta({
      digits,
      tfSeconds: timeframeInfo(sel.tf).seconds,
      gmtOffset: terminal.gmtOffset ?? 0,
      countdown: !!prefs.countdown,
      // The look is only taken on the broker's clock, where the chart's times are shown as they come.
      shift: () => 0,
    });
    view.setWatermark(paneWatermark(sel.symbol, sel.tf, symbol.desc), null);
    return dispose;
  });
  return () => {
    dispose();
    chart?.destroy();
    chart = null;
    layer.remove();
  };
}

lookViewArrived({ showFirstLook });
