import { createSignal, For, Show } from "solid-js";
import { timeframeInfo, type Timeframe } from "../../engine/timeframes";
import type { AppState, LayoutId } from "../../engine/workspace/types";
import { Icon, MenuButton, NameDialog, Popup, Select, SymbolIcon } from "../../kit";
import { chartTypeOptions, layoutOptions } from "./choices";
import { templateActions } from "./templates";
import { TimeframeMenu } from "./TimeframeMenu";
import { chooseTimeframe, quickTimeframes } from "./timeframes";

export type TopBarState = Pick<
  AppState,
  | "activeSelection"
  | "activeChart"
  | "activeChartType"
  | "activeTab"
  | "openSelection"
  | "rememberTimeframe"
  | "customTimeframes"
  | "changeLayout"
  | "templates"
  | "saveTemplate"
  | "applyTemplate"
  | "deleteTemplate"
  | "toggleFullScreen"
  | "setSettingsOpen"
  | "testerOpen"
  | "setTesterOpen"
  | "activeController"
  | "openPanel"
  | "togglePanel"
>;

export function TopBar(props: {
  state: TopBarState;
  onSearch: (compare: boolean) => void;
  onIndicators?: () => void;
  onAlert?: () => void;
  onScripts?: () => void;
}) {
  const s = props.state;
  const sel = () => s.activeSelection();
  const noSymbol = () => sel() === null;
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [naming, setNaming] = createSignal(false);
  let menuButton!: HTMLButtonElement;

  // A replay is on from its start pick on; only then does the button end it.
  const replayOn = () => s.activeChart().replay().status !== "off";
  // The store is not reactive: the chart's drawings version says when to look again.
  const history = () => {
    s.activeChart().drawingsVersion();
    const store = s.activeController()?.drawings?.store;
    return { undo: !!store?.canUndo, redo: !!store?.canRedo };
  };
  const step = (forward: boolean) => {
    const store = s.activeController()?.drawings?.store;
    if (forward) store?.redo();
    else store?.undo();
  };

  const choose = (code: Timeframe) => {
    chooseTimeframe(s, code);
    setMenuOpen(false);
  };

  return (
    <header class="topbar">
      <button
        type="button"
        class="symbol-btn"
        classList={{ empty: noSymbol() }}
        title="Search symbols (just start typing a name)"
        onClick={() => props.onSearch(false)}
      >
        <Show when={sel()} fallback={<Icon name="search" size={18} />}>
          {(x) => <SymbolIcon symbol={x().symbol} size={20} />}
        </Show>
        <span class="symbol-name">{sel()?.symbol ?? "Choose a symbol"}</span>
      </button>
      <button
        type="button"
        class="icon-btn"
        title="Compare with a symbol"
        aria-label="Compare with a symbol"
        disabled={noSymbol()}
        onClick={() => props.onSearch(true)}
      >
        <Icon name="compare" size={18} />
      </button>
      <div class="topbar-divider" />
      <div class="tf-group" role="group" aria-label="Timeframe">
        <For each={quickTimeframes(sel()?.tf)}>
          {(code) => (
            <button
              type="button"
              class="tf-btn"
              title={timeframeInfo(code).name}
              aria-pressed={sel()?.tf === code}
              disabled={noSymbol()}
              onClick={() => choose(code)}
            >
              {timeframeInfo(code).label}
            </button>
          )}
        </For>
        <button
          ref={menuButton}
          type="button"
          class="icon-btn tf-more"
          title="All timeframes (or type a number on the chart)"
          aria-label="All timeframes"
          aria-haspopup="menu"
          aria-expanded={menuOpen()}
          disabled={noSymbol()}
          onClick={() => setMenuOpen(!menuOpen())}
        >
          <Icon name="chevdown" size={16} />
        </button>
        <Show when={menuOpen()}>
          <Popup anchor={menuButton} minWidth={332} onClose={() => setMenuOpen(false)}>
            <TimeframeMenu active={sel()?.tf ?? null} own={s.customTimeframes()} onChoose={choose} />
          </Popup>
        </Show>
      </div>
      <div class="topbar-divider" />
      <Select
        label="Chart type"
        iconOnly
        value={s.activeChartType()}
        options={chartTypeOptions}
        minWidth={240}
        onChange={(v) => s.activeChart().setChartType(v)}
      />
      <Show when={props.onIndicators}>
        <button type="button" class="topbar-btn" title="Indicators (Alt+I)" onClick={() => props.onIndicators?.()}>
          <Icon name="indicators" size={18} />
          <span class="btn-label">Indicators</span>
        </button>
      </Show>
      <MenuButton
        class="topbar-btn"
        label="Templates: saved sets of indicators and chart type"
        actions={() =>
          templateActions(s.templates(), {
            apply: (n) => s.applyTemplate(n),
            remove: (n) => s.deleteTemplate(n),
            save: () => setNaming(true),
          })
        }
      >
        <Icon name="template" size={18} />
        <span class="btn-label">Templates</span>
      </MenuButton>
      <Show when={props.onScripts}>
        <button type="button" class="topbar-btn" title="Scripts" onClick={() => props.onScripts?.()}>
          <Icon name="code" size={18} />
          <span class="btn-label">Scripts</span>
        </button>
      </Show>
      <Show when={s.activeChart().backtest() !== null}>
        <button
          type="button"
          class="topbar-btn"
          title="Strategy tester: the last backtest"
          aria-pressed={s.testerOpen()}
          onClick={() => s.setTesterOpen(!s.testerOpen())}
        >
          <Icon name="tester" size={18} />
          <span class="btn-label">Tester</span>
        </button>
      </Show>
      <Show when={props.onAlert}>
        <button type="button" class="topbar-btn" title="Create an alert (Alt + A)" aria-label="Alert" disabled={noSymbol()} onClick={() => props.onAlert?.()}>
          <Icon name="bell" size={18} />
          <span class="btn-label">Alert</span>
        </button>
      </Show>
      <button
        type="button"
        class="topbar-btn"
        title={replayOn() ? "End the replay and go back to the live chart" : "Replay history bar by bar from a bar you pick"}
        aria-label="Replay"
        aria-pressed={replayOn()}
        disabled={noSymbol()}
        onClick={() => {
          const c = s.activeChart().controller();
          if (replayOn()) c?.replayExit?.();
          else c?.replayPick?.();
        }}
      >
        <Icon name="replay" size={18} />
        <span class="btn-label">Replay</span>
      </button>
      <div class="topbar-divider" />
      <button type="button" class="icon-btn" title="Undo (Ctrl+Z)" aria-label="Undo" disabled={!history().undo} onClick={() => step(false)}>
        <Icon name="undo" size={18} />
      </button>
      <button type="button" class="icon-btn" title="Redo (Ctrl+Y)" aria-label="Redo" disabled={!history().redo} onClick={() => step(true)}>
        <Icon name="redo" size={18} />
      </button>
      <div class="topbar-spacer" />
      <Select
        label="Chart layout"
        iconOnly
        align="end"
        value={s.activeTab().layout()}
        options={layoutOptions}
        minWidth={220}
        onChange={(v) => s.changeLayout(v as LayoutId)}
      />
      <button type="button" class="icon-btn" title="Chart settings" aria-label="Chart settings" onClick={() => s.setSettingsOpen(true)}>
        <Icon name="gear" size={18} />
      </button>
      <button type="button" class="icon-btn" title="Full screen (F11)" aria-label="Full screen" onClick={() => void s.toggleFullScreen()}>
        <Icon name="fullscreen" size={18} />
      </button>
      <button
        type="button"
        class="icon-btn"
        title="Save the chart as an image (Alt+S)"
        aria-label="Save the chart as an image"
        disabled={noSymbol()}
        onClick={() => s.activeController()?.snapshot()}
      >
        <Icon name="camera" size={18} />
      </button>
      <button
        type="button"
        class="topbar-btn"
        title="Practice trading with pretend money"
        aria-label="Trade"
        aria-pressed={s.openPanel() === "trade"}
        onClick={() => s.togglePanel("trade")}
      >
        <Icon name="trade" size={18} />
        <span class="btn-label">Trade</span>
      </button>
      <Show when={naming()}>
        <NameDialog
          title="Save a chart template"
          hint="The chart type, indicators and scripts are saved. Applying it leaves the symbol, timeframe and drawings alone."
          action="Save"
          onDone={(name) => s.saveTemplate(name)}
          onClose={() => setNaming(false)}
        />
      </Show>
    </header>
  );
}
