// The "Chart settings" dialog: one tab per area, each row reading and writing a setting that
// another part of the page keeps. Every change takes effect and is saved at once.

import { createContext, createMemo, createSignal, For, Match, onMount, Show, Switch, useContext } from "solid-js";
import { DEFAULT_CHART_PREFS, type ChartPrefs } from "../../engine/chart/prefs";
import type { ChartPrefsState } from "../../engine/chart/prefs-state";
import { timeZoneList, zoneLabel } from "../../engine/markets/zones";
import { Icon } from "../../kit";
import { AiTab } from "./AiTab";
import { ColorPicker, Choice, ControlRow, Heading, LinkButton, Note, NumberInput, Pressed, SwitchRow, TextField, longColor, parseNumber } from "./controls";
import { AlertsTab } from "./AlertsTab";
import type { SettingsDeps } from "./deps";
import { UpdatesTab } from "./UpdatesTab";

export const SETTINGS_TABS = [
  { id: "symbol", label: "Symbol", icon: "type-candles" },
  { id: "status", label: "Status line", icon: "list" },
  { id: "scales", label: "Scales and lines", icon: "measure" },
  { id: "canvas", label: "Canvas", icon: "rect" },
  { id: "trading", label: "Trading", icon: "trade" },
  { id: "alerts", label: "Alerts", icon: "bell" },
  { id: "events", label: "Events", icon: "calendar" },
  { id: "ai", label: "AI Trader", icon: "ai" },
  { id: "general", label: "General", icon: "gear" },
  { id: "updates", label: "Updates", icon: "update" },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]["id"];

/** The tab the dialog opens on: the asked one when it names a tab, else "symbol". */
export function openingTab(asked: string): SettingsTabId {
  return (SETTINGS_TABS.find((t) => t.id === asked)?.id ?? "symbol") as SettingsTabId;
}

export const PRECISION_CHOICES: { value: number | null; label: string }[] = [
  { value: null, label: "Default" },
  ...Array.from({ length: 9 }, (_, n) => ({ value: n, label: `${n} decimal${n === 1 ? "" : "s"}` })),
];
const DATE_FORMATS = ["24 Nov '26", "Nov 24, 2026", "2026-11-24", "24/11/2026", "11/24/2026"].map((label, value) => ({ value, label }));
const CROSS_DASH = [
  { value: 0, label: "Solid" },
  { value: 1, label: "Dashed" },
  { value: 2, label: "Dotted" },
];
const CROSS_DEFAULT = "#7e93a6";
/** The theme property behind each colour that may be overridden. */
const THEME_PROPERTY = { up: "--up", down: "--down", background: "--chart-bg" } as const;
/** Dark-theme values, for a page where the theme's properties cannot be read. */
const BASE_COLORS = { up: "#4fc3a1", down: "#f06a6a", background: "#0c1724" } as const;

/** The colour in use: the override, else the current theme's own. */
function colorInUse(s: SettingsDeps["state"], name: "up" | "down" | "background"): string {
  const own = s.colors()[name];
  if (own) return own;
  // Read again whenever the theme changes, so the row shows the light theme's colour in it.
  s.theme();
  return longColor(s.cssVar(THEME_PROPERTY[name]) || BASE_COLORS[name]);
}

/** Reads a brick size: a number above 0 (a comma may be the decimal point), else none. */
export function brickSize(text: string): number | null {
  const v = parseNumber(text);
  return Number.isFinite(v) && v > 0 ? v : null;
}

/** The chart look differs from how it came, or a colour is overridden. */
export function chartLookChanged(prefs: ChartPrefs, colors: Record<string, string | undefined>): boolean {
  const defaults = DEFAULT_CHART_PREFS as Record<string, unknown>;
  const changed = Object.keys(defaults).some((k) => JSON.stringify(prefs[k]) !== JSON.stringify(defaults[k]));
  return changed || Object.values(colors).some((c) => !!c);
}

export function SettingsDialog(props: { deps: SettingsDeps; onClose: () => void }) {
  const s = props.deps.state;
  const [tab, setTab] = createSignal<SettingsTabId>(openingTab(s.settingsTab()));
  s.setSettingsTab("");
  // One test message at a time for the whole dialog.
  const [message, setMessage] = createSignal<{ section: string; text: string; bad: boolean } | null>(null);

  let dialog!: HTMLDivElement;
  onMount(() => dialog.focus());
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      props.onClose();
    }
  };

  return (
    <div class="modal-backdrop set-backdrop" onPointerDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div ref={dialog} class="modal settings-dialog set-dialog" role="dialog" aria-modal="true" aria-label="Chart settings" tabIndex={-1} onKeyDown={onKey}>
        <header class="set-head">
          <h2>Chart settings</h2>
          <button type="button" class="set-close" aria-label="Close" onClick={() => props.onClose()}>
            ×
          </button>
        </header>
        <PrefsContext.Provider value={props.deps.chartPrefs}>
        <div class="set-body">
          <nav class="set-nav" role="tablist" aria-orientation="vertical">
            <For each={SETTINGS_TABS}>
              {(t) => (
                <button type="button" role="tab" aria-selected={tab() === t.id} data-tab={t.id} onClick={() => setTab(t.id)}>
                  <Icon name={t.icon} size={18} />
                  <span>{t.label}</span>
                </button>
              )}
            </For>
          </nav>
          <section class="set-page" role="tabpanel" aria-label={SETTINGS_TABS.find((t) => t.id === tab())!.label}>
            <Switch>
              <Match when={tab() === "symbol"}>
                <SymbolTab deps={props.deps} />
              </Match>
              <Match when={tab() === "status"}>
                <StatusTab />
              </Match>
              <Match when={tab() === "scales"}>
                <ScalesTab deps={props.deps} />
              </Match>
              <Match when={tab() === "canvas"}>
                <CanvasTab deps={props.deps} />
              </Match>
              <Match when={tab() === "trading"}>
                <TradingTab />
              </Match>
              <Match when={tab() === "alerts"}>
                <AlertsTab deps={props.deps} message={message()} setMessage={setMessage} />
              </Match>
              <Match when={tab() === "events"}>
                <EventsTab deps={props.deps} />
              </Match>
              <Match when={tab() === "ai"}>
                <AiTab deps={props.deps} />
              </Match>
              <Match when={tab() === "general"}>
                <GeneralTab deps={props.deps} />
              </Match>
              <Match when={tab() === "updates"}>
                <UpdatesTab deps={props.deps} />
              </Match>
            </Switch>
          </section>
        </div>
        </PrefsContext.Provider>
      </div>
    </div>
  );
}

/** The page's chart look, for the rows of every tab. */
export const PrefsContext = createContext<ChartPrefsState>();
/** Called while a tab is built (handlers run later, outside any owner). */
function usePrefs() {
  const st = useContext(PrefsContext)!;
  return {
    st,
    p: () => st.prefs(),
    pref:
      <K extends keyof ChartPrefs & string>(k: K) =>
      (v: ChartPrefs[K]) =>
        st.set({ [k]: v } as Partial<ChartPrefs>),
  };
}

function OptionalColor(props: { label: string; value: string | null; shown: string; resetLabel: string; onChange: (c: string | null) => void }) {
  return (
    <>
      <ColorPicker label={props.label} value={props.value ?? props.shown} onChange={(c) => props.onChange(c)} />
      <Show when={props.value !== null}>
        <LinkButton onClick={() => props.onChange(null)}>{props.resetLabel}</LinkButton>
      </Show>
    </>
  );
}

function OverrideColor(props: { deps: SettingsDeps; name: "up" | "down" | "background"; label: string }) {
  const s = props.deps.state;
  const override = () => s.colors()[props.name] ?? null;
  const shown = () => colorInUse(s, props.name);
  const set = (c: string | null) => {
    const next = { ...s.colors() };
    if (c === null) delete next[props.name];
    else next[props.name] = c;
    s.setColors(next);
  };
  return (
    <ControlRow label={props.label}>
      <ColorPicker label={props.label} value={shown()} onChange={set} />
      <Show when={override() !== null}>
        <LinkButton onClick={() => set(null)}>Theme's colour</LinkButton>
      </Show>
    </ControlRow>
  );
}

function SymbolTab(props: { deps: SettingsDeps }) {
  const { p, pref } = usePrefs();
  const s = props.deps.state;
  const body = (side: "up" | "down") => colorInUse(s, side);
  const sideColor = (label: string, key: "borderUp" | "borderDown" | "wickUp" | "wickDown", side: "up" | "down") => (
    <ControlRow label={label}>
      <OptionalColor label={label} value={p()[key]} shown={body(side)} resetLabel="Same as the body" onChange={pref(key)} />
    </ControlRow>
  );
  const zones = createMemo(() => [
    ...["server", "utc", "local"].map((id) => ({ value: id, label: zoneLabel(id) })),
    ...timeZoneList.map((z) => ({ value: z.id, label: zoneLabel(z.id) })),
  ]);
  return (
    <>
      <Heading>Candles</Heading>
      <OverrideColor deps={props.deps} name="up" label="Rising body" />
      <OverrideColor deps={props.deps} name="down" label="Falling body" />
      {sideColor("Rising border", "borderUp", "up")}
      {sideColor("Falling border", "borderDown", "down")}
      {sideColor("Rising wick", "wickUp", "up")}
      {sideColor("Falling wick", "wickDown", "down")}
      <SwitchRow
        label="Colour bars by the previous close"
        hint="Rising means it closed above the bar before, not above its own open"
        checked={p().byPrevClose}
        onChange={pref("byPrevClose")}
      />
      <Heading>Data</Heading>
      <ControlRow label="Precision" hint="Decimals shown for prices">
        <Choice label="Precision" value={p().precision} options={PRECISION_CHOICES} onChange={pref("precision")} />
      </ControlRow>
      <ControlRow label="Time zone" hint="The clock chart times are shown in">
        <Choice label="Time zone" value={s.timeZone()} options={zones()} onChange={(v) => s.setTimeZone(v)} />
      </ControlRow>
      <ControlRow
        label="Brick, range and box size"
        hint="For Renko, Range, Kagi and Point & figure charts, in price. Leave it empty to size it from each chart's recent range."
      >
        <TextField
          label="Brick, range and box size"
          placeholder="Auto"
          value={s.renkoBrick() === null ? "" : String(s.renkoBrick())}
          onCommit={(t) => s.setRenkoBrick(brickSize(t))}
        />
      </ControlRow>
    </>
  );
}

function StatusTab() {
  const { p, pref } = usePrefs();
  return (
    <>
      <Heading>Symbol</Heading>
      <SwitchRow label="Description" hint="The symbol's full name after its code" checked={p().legendDesc} onChange={pref("legendDesc")} />
      <SwitchRow label="Broker" hint="The broker's logo and name" checked={p().legendBroker} onChange={pref("legendBroker")} />
      <SwitchRow label="Open, high, low and close" hint="Of the bar under the crosshair" checked={p().legendOhlc} onChange={pref("legendOhlc")} />
      <SwitchRow label="Bar change" hint="The bar's move in price and percent" checked={p().legendChange} onChange={pref("legendChange")} />
      <SwitchRow label="Sell and Buy buttons" hint="With the live bid, ask and spread" checked={p().legendButtons} onChange={pref("legendButtons")} />
      <Heading>Indicators</Heading>
      <SwitchRow label="Values" hint="Each indicator's value at the crosshair" checked={p().legendValues} onChange={pref("legendValues")} />
      <Note>Each indicator can also hide its own inputs and values: double-click it, then Style.</Note>
    </>
  );
}

function ScalesTab(props: { deps: SettingsDeps }) {
  const { p, pref } = usePrefs();
  const s = props.deps.state;
  return (
    <>
      <Heading>Price scale</Heading>
      <SwitchRow label="Logarithmic scale" hint="Equal distances are equal percentage moves" checked={s.logScale()} onChange={(v) => s.setLogScale(v)} />
      <Heading>Price labels and lines</Heading>
      <SwitchRow label="Countdown to bar close" hint="Under the last price on the scale" checked={p().countdown} onChange={pref("countdown")} />
      <SwitchRow label="Last price line" hint="A dashed line across the chart at the last price" checked={p().priceLine} onChange={pref("priceLine")} />
      <SwitchRow label="High and low" hint="The highest high and lowest low on screen" checked={p().highLow} onChange={pref("highLow")} />
      <SwitchRow label="Previous day close" hint="Where the day before closed (intraday timeframes)" checked={p().prevClose} onChange={pref("prevClose")} />
      <Heading>Time scale</Heading>
      <ControlRow label="Date format" hint="At the crosshair, under the chart">
        <Choice label="Date format" value={p().dateFormat} options={DATE_FORMATS} onChange={pref("dateFormat")} />
      </ControlRow>
      <SwitchRow label="Day of the week" hint="Before the date: Tue 24 Nov" checked={p().weekday} onChange={pref("weekday")} />
      <ControlRow label="Time format">
        <Pressed
          label="Time format"
          value={p().hour12}
          options={[
            { value: false, label: "24-hour" },
            { value: true, label: "12-hour" },
          ]}
          onChange={pref("hour12")}
        />
      </ControlRow>
    </>
  );
}

function CanvasTab(props: { deps: SettingsDeps }) {
  const { p, pref } = usePrefs();
  const s = props.deps.state;
  return (
    <>
      <Heading>Chart basic styles</Heading>
      <ControlRow label="Theme" hint="The colours of the whole app">
        <Pressed
          label="Theme"
          value={s.theme()}
          options={[
            { value: "light" as const, label: "Light", icon: "sun" },
            { value: "dark" as const, label: "Dark", icon: "moon" },
          ]}
          onChange={(v) => s.setTheme(v)}
        />
      </ControlRow>
      <OverrideColor deps={props.deps} name="background" label="Background" />
      <ControlRow label="Background fade" hint="A second colour the background fades to at the bottom">
        <OptionalColor
          label="Background fade"
          value={p().background2}
          shown={colorInUse(s, "background")}
          resetLabel="Plain"
          onChange={pref("background2")}
        />
      </ControlRow>
      <SwitchRow label="Grid lines" hint="Price and time guide lines" checked={s.grid()} onChange={(v) => s.setGrid(v)} />
      <Show when={s.grid()}>
        <SwitchRow label="Vertical grid lines" checked={p().gridV} onChange={pref("gridV")} />
        <SwitchRow label="Horizontal grid lines" checked={p().gridH} onChange={pref("gridH")} />
      </Show>
      <SwitchRow
        label="Session breaks"
        hint="A dashed line where each day starts (intraday timeframes)"
        checked={p().sessionBreaks}
        onChange={pref("sessionBreaks")}
      />
      <ControlRow label="Crosshair">
        <OptionalColor label="Crosshair colour" value={p().crossColor} shown={CROSS_DEFAULT} resetLabel="Theme's colour" onChange={pref("crossColor")} />
        <Choice label="Crosshair line" value={p().crossDash} options={CROSS_DASH} onChange={pref("crossDash")} />
      </ControlRow>
      <SwitchRow label="Linked crosshair" hint="Show the same moment on every chart in a tab" checked={s.syncCrosshair()} onChange={(v) => s.setSyncCrosshair(v)} />
      <SwitchRow label="Symbol watermark" hint="The symbol name behind the candles" checked={s.watermark()} onChange={(v) => s.setWatermark(v)} />
      <SwitchRow label="Volume bars" hint="Tick volume along the bottom of the chart" checked={s.volume()} onChange={(v) => s.setVolume(v)} />
      <SwitchRow label="Volume profile" hint="Volume traded at each price across the bars on screen" checked={s.profile()} onChange={(v) => s.setProfile(v)} />
      <SwitchRow
        label="Navigation buttons"
        hint="Zoom, scroll and reset buttons at the bottom of the chart, while the pointer is over it"
        checked={p().navButtons}
        onChange={pref("navButtons")}
      />
      <Heading>Margins</Heading>
      <ControlRow label="Top" hint="Space above the highest bar, in percent of the price range">
        <NumberInput label="Top" value={p().marginTop} min={0} max={45} onChange={pref("marginTop")} />
      </ControlRow>
      <ControlRow label="Bottom" hint="Space below the lowest bar, in percent">
        <NumberInput label="Bottom" value={p().marginBottom} min={0} max={45} onChange={pref("marginBottom")} />
      </ControlRow>
      <ControlRow label="Right" hint="Empty bars after the newest one; 0 keeps a small fixed gap">
        <NumberInput label="Right" value={p().rightBars} min={0} max={500} whole onChange={pref("rightBars")} />
      </ControlRow>
    </>
  );
}

function TradingTab() {
  const { p, pref } = usePrefs();
  return (
    <>
      <Heading>Practice trading on the chart</Heading>
      <SwitchRow label="Sell and Buy buttons" hint="One-click practice orders at the top left of the chart" checked={p().legendButtons} onChange={pref("legendButtons")} />
      <SwitchRow
        label="Positions and orders"
        hint="Lines for open positions, their stops and targets, and waiting orders"
        checked={p().tradeLines}
        onChange={pref("tradeLines")}
      />
      <SwitchRow label="Execution marks" hint="Arrows where trades were opened and closed" checked={p().tradeMarks} onChange={pref("tradeMarks")} />
      <Note>Zentavira's trading is practice only: no order is ever sent to a broker.</Note>
    </>
  );
}

function EventsTab(props: { deps: SettingsDeps }) {
  const { p, pref } = usePrefs();
  const s = props.deps.state;
  return (
    <>
      <Heading>Economic calendar</Heading>
      <SwitchRow label="Economic releases on charts" hint="Marks along the bottom for this symbol's currencies" checked={s.showEvents()} onChange={(v) => s.setShowEvents(v)} />
      <SwitchRow label="Only future releases" hint="Leave out the ones that have already been published" checked={p().futureEventsOnly} onChange={pref("futureEventsOnly")} />
      <ControlRow label="Calendar from" hint="ForexFactory's list, or the broker terminal's own">
        <Choice
          label="Calendar from"
          value={s.calendarSource()}
          options={[
            { value: "forexfactory" as const, label: "ForexFactory" },
            { value: "terminal" as const, label: "MetaTrader" },
          ]}
          onChange={(v) => s.setCalendarSource(v)}
        />
      </ControlRow>
      <Heading>Sessions</Heading>
      <SwitchRow label="Session breaks" hint="A dashed line where each day starts" checked={p().sessionBreaks} onChange={pref("sessionBreaks")} />
    </>
  );
}

function GeneralTab(props: { deps: SettingsDeps }) {
  const { p, pref } = usePrefs();
  const s = props.deps.state;
  const prefs = useContext(PrefsContext)!;
  const changed = () => chartLookChanged(p(), s.colors());
  return (
    <>
      <Heading>Drawing</Heading>
      <SwitchRow label="Magnet" hint="Snap drawing points to open, high, low and close" checked={s.magnet()} onChange={(v) => s.setMagnet(v)} />
      <ControlRow label="Magnet strength" hint="Weak snaps when the pointer is near a price of the bar; strong always snaps to the nearest one">
        <Choice
          label="Magnet strength"
          value={s.magnetStrong()}
          options={[
            { value: false, label: "Weak" },
            { value: true, label: "Strong" },
          ]}
          onChange={(v) => s.setMagnetStrong(v)}
        />
      </ControlRow>
      <Heading>Brokers</Heading>
      <SwitchRow label="Broker logos from the web" hint="Loads each broker's icon from the broker's own website" checked={s.webLogos()} onChange={(v) => s.setWebLogos(v)} />
      <Heading>Reset</Heading>
      <ControlRow label="Chart settings" hint="Everything in Symbol, Status line, Scales, Canvas, Trading, Alerts and Events back to how it came">
        <button
          type="button"
          class="set-button"
          disabled={!changed()}
          onClick={() => {
            prefs.reset();
            s.setColors({});
          }}
        >
          Reset
        </button>
      </ControlRow>
    </>
  );
}

