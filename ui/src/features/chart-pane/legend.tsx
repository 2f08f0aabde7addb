// The legend over a chart (symbol, timeframe, broker, market status, quick trade buttons, the
// bar's values and the indicator rows) and the chart's navigation buttons. The pane builds them
// from its runtime; the window's first look at its first chart builds the same from the first
// answers, before the page's state exists, so the two agree to the character.

import { For, Index, Show } from "solid-js";
import { timeframeInfo, type Timeframe } from "../../engine/timeframes";
import { formatPrice } from "../../engine/chart/view/kernels";
import type { ChartPrefs } from "../../engine/chart/prefs";
import type { LegendInfo } from "../../engine/chart/view/types";
import type { TerminalInfo } from "../../core/records";
import { BrokerLogo } from "../../kit/BrokerLogo";
import { Icon } from "../../kit/Icon";
import { SymbolIcon } from "../../kit/SymbolIcon";
import { shownName } from "../../base/text";
import { QuickTrade, type QuickTradeProps } from "./QuickTrade";
import { formatVolume, type MarketStatus } from "./status";

/** One row of the legend's indicator section. */
export interface LegendIndicatorRow {
  kind: "model" | "script" | "terminal";
  uid: string;
  title: string;
  hidden: boolean;
  values: { text: string; color: string }[];
  /** Why a terminal indicator or a script is not drawn. */
  note?: string;
}

/** A compared symbol's row. */
export interface LegendCompareRow {
  id: string;
  label: string;
  digits: number | null;
  failed: boolean;
}

export interface PaneLegendProps {
  symbol: string;
  tf: Timeframe;
  /** The symbol's description, when known. */
  desc: string | null;
  /** A price-built chart's caption (its box size, say). */
  caption: { text: string; title: string } | null;
  terminal: TerminalInfo | null;
  /** The terminal as the user knows it ("" when unknown). */
  brokerLabel: string;
  status: MarketStatus | null;
  prefs: ChartPrefs;
  quick: QuickTradeProps;
  /** The bar under the crosshair (or the newest), null before the first paint. */
  bar: LegendInfo | null;
  digits: number;
  /** The volume row shows. */
  volume: boolean;
  rows: readonly LegendIndicatorRow[];
  /** The rows are folded away (the pane keeps this across its legend's rebuilds). */
  folded: boolean;
  onFold: (folded: boolean) => void;
  compareRows: readonly LegendCompareRow[];
  onOpenSearch: () => void;
  onToggleRow: (row: LegendIndicatorRow) => void;
  onRowSettings: (row: LegendIndicatorRow) => void;
  onRemoveRow: (row: LegendIndicatorRow) => void;
  onStopCompare: (id: string) => void;
}

export function PaneLegend(props: PaneLegendProps) {
  const folded = () => props.folded;
  const bar = () => props.bar;
  const prefs = () => props.prefs;
  const rowCount = () => props.rows.length + props.compareRows.length + (props.volume && bar() ? 1 : 0);
  return (
    <div class="legend">
      <div class="legend-title">
        <button type="button" class="legend-symbol" title={`${shownName(props.desc || props.symbol)}: change the symbol`} onClick={() => props.onOpenSearch()}>
          <SymbolIcon symbol={props.symbol} size={20} />
          <span class="legend-name">{shownName(props.symbol)}</span>
          <Show when={prefs().legendDesc && props.desc}>
            <span class="legend-desc">{shownName(props.desc!)}</span>
          </Show>
          <span class="legend-dot">·</span>
          <span>{timeframeInfo(props.tf).label}</span>
          <Show when={props.caption}>
            {(c) => (
              <>
                <span class="legend-dot">·</span>
                <span class="legend-caption" title={c().title}>
                  {c().text}
                </span>
              </>
            )}
          </Show>
          <Show when={prefs().legendBroker && props.brokerLabel}>
            <span class="legend-dot">·</span>
            <BrokerLogo term={props.terminal} size={16} />
            <span class="legend-broker">{props.brokerLabel}</span>
          </Show>
        </button>
        <Show when={props.status}>
          {(m) => (
            <span class={`legend-status ${m().tone}`} title={m().hint}>
              {m().label}
            </span>
          )}
        </Show>
        <Show when={prefs().legendButtons}>
          <QuickTrade
            quote={props.quick.quote}
            digits={props.quick.digits}
            symbolDigits={props.quick.symbolDigits}
            volumeText={props.quick.volumeText}
            replaying={props.quick.replaying}
            onSell={() => props.quick.onSell()}
            onBuy={() => props.quick.onBuy()}
            onTicket={props.quick.onTicket}
          />
        </Show>
      </div>
      <Show when={bar() && (prefs().legendOhlc || prefs().legendChange)}>
        <div class="legend-values" classList={{ up: bar()!.change >= 0, down: bar()!.change < 0 }}>
          <Show when={prefs().legendOhlc}>
            <span>O {formatPrice(bar()!.open, props.digits)}</span>
            <span>H {formatPrice(bar()!.high, props.digits)}</span>
            <span>L {formatPrice(bar()!.low, props.digits)}</span>
            <span>C {formatPrice(bar()!.close, props.digits)}</span>
          </Show>
          <Show when={prefs().legendChange}>
            <span>
              {bar()!.change >= 0 ? "+" : ""}
              {formatPrice(bar()!.change, props.digits)} ({bar()!.changePct >= 0 ? "+" : ""}
              {bar()!.changePct.toFixed(2)}%)
            </span>
          </Show>
        </div>
      </Show>
      <Show when={rowCount() > 0}>
        <button
          type="button"
          class="legend-fold"
          title={folded() ? "Show the indicator legend" : "Hide the indicator legend"}
          aria-label={folded() ? "Show the indicator legend" : "Hide the indicator legend"}
          aria-expanded={!folded()}
          onClick={() => props.onFold(!folded())}
        >
          <span class="legend-caret" classList={{ folded: folded() }}>
            ▾
          </span>
          <Show when={folded()}>
            <span>{rowCount()}</span>
          </Show>
        </button>
      </Show>
      <div class="legend-rows" hidden={folded()}>
        <Show when={props.volume && bar()}>
          <div class="legend-row" classList={{ up: bar()!.change >= 0, down: bar()!.change < 0 }}>
            <span class="legend-row-title">Vol</span>
            <span>{formatVolume(bar()!.volume)}</span>
          </div>
        </Show>
        <Index each={props.rows}>
          {(row) => (
            <div class="legend-row" classList={{ muted: row().hidden || row().note !== undefined }}>
              <span
                class="legend-row-title"
                onDblClick={() => {
                  if (row().kind === "model") props.onRowSettings(row());
                }}
              >
                {row().title}
              </span>
              <span class="legend-row-buttons">
                <Show when={row().kind === "model"}>
                  <button
                    type="button"
                    class="legend-btn"
                    title={row().hidden ? "Show" : "Hide"}
                    aria-label={`${row().hidden ? "Show" : "Hide"} ${row().title}`}
                    onClick={() => props.onToggleRow(row())}
                  >
                    <Icon name={row().hidden ? "eyeoff" : "eye"} size={14} />
                  </button>
                  <button type="button" class="legend-btn" title="Settings" aria-label={`${row().title} settings`} onClick={() => props.onRowSettings(row())}>
                    <Icon name="gear" size={14} />
                  </button>
                </Show>
                <button type="button" class="legend-btn" title="Remove" aria-label={`Remove ${row().title}`} onClick={() => props.onRemoveRow(row())}>
                  <Icon name="close" size={14} />
                </button>
              </span>
              <Show when={row().note === undefined} fallback={<span>{row().note}</span>}>
                <Show when={prefs().legendValues && !row().hidden}>
                  <Index each={row().values}>{(v) => <span style={{ color: v().color }}>{v().text}</span>}</Index>
                </Show>
              </Show>
            </div>
          )}
        </Index>
        <For each={props.compareRows}>
          {(row) => {
            const value = () => bar()?.compare.find((c) => c.id === row.id);
            return (
              <div class="legend-row">
                <span class="legend-swatch" style={{ background: value()?.color ?? "var(--text-muted)" }} />
                <span class="legend-row-title">{row.label}</span>
                <button
                  type="button"
                  class="legend-remove"
                  aria-label={`Stop comparing with ${row.label}`}
                  title={`Stop comparing with ${row.label}`}
                  onClick={() => props.onStopCompare(row.id)}
                >
                  ×
                </button>
                <Show when={!row.failed} fallback={<span title="Its terminal is not running, or it has no bars on this timeframe.">No data</span>}>
                  <Show when={value() && Number.isFinite(value()!.value)}>
                    <span>{formatPrice(value()!.value, row.digits ?? 2)}</span>
                  </Show>
                </Show>
              </div>
            );
          }}
        </For>
      </div>
    </div>
  );
}

const NAV_BUTTONS = [
  ["out", "Zoom out", "−"],
  ["in", "Zoom in", "+"],
  ["left", "Scroll to the left", "‹"],
  ["right", "Scroll to the right", "›"],
  ["reset", "Reset the chart view", "⟲"],
] as const;

/** The zoom and scroll buttons at the chart's foot. */
export function ChartNav(props: { onNav: (action: string) => void }) {
  return (
    <div class="chart-nav" role="group" aria-label="Chart navigation">
      {NAV_BUTTONS.map(([action, title, glyph]) => (
        <button type="button" title={title} aria-label={title} onClick={() => props.onNav(action)}>
          {glyph}
        </button>
      ))}
    </div>
  );
}
