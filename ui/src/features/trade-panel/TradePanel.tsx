// The side panel for simulated trading: the account the active chart trades on (its replay
// account while it replays, else the page's practice account), an order ticket for the chart's
// symbol, open positions, pending orders and the latest closed trades.

import { createMemo, createSignal, For, Index, Show } from "solid-js";
import type { PracticeAccount, Side } from "../../engine/practice/account";
import type { AppState } from "../../engine/workspace/types";
import { Icon, MenuButton, Select, type SelectOption } from "../../kit";
import { money, readField, reasonText, signedMoney, stepVolume } from "./ticket";
import "./trade-panel.css";
import { shownName } from "../../base/text";

export type TradePanelState = Pick<
  AppState,
  "tradingAccount" | "practiceVersion" | "activeChart" | "activeSelection" | "cachedSpec" | "orderVolume" | "setOrderVolume" | "terminalList" | "setPanelShown"
>;

type TicketKind = "market" | "limit" | "stop";

const kindOptions: SelectOption<TicketKind>[] = [
  { value: "market", label: "Market", hint: "Fill now" },
  { value: "limit", label: "Limit", hint: "At a better price" },
  { value: "stop", label: "Stop", hint: "On a breakout" },
];

const LATEST_TRADES = 30;

export function TradePanel(props: { state: TradePanelState }) {
  const s = props.state;
  const [kind, setKind] = createSignal<TicketKind>("market");
  const [price, setPrice] = createSignal("");
  const [sl, setSl] = createSignal("");
  const [tp, setTp] = createSignal("");
  const [error, setError] = createSignal("");

  // The account is a plain object: every change of either account moves one of these versions.
  const version = () => (s.practiceVersion(), s.activeChart().simVersion(), s.activeChart().replay().status);
  const trading = createMemo(() => {
    version();
    return s.tradingAccount();
  }, undefined, { equals: false });
  const account = (): PracticeAccount => trading().account;
  const sel = () => s.activeSelection();
  const key = () => {
    const x = sel();
    return x ? `${x.term}|${x.symbol}` : "";
  };
  const spec = () => (key() ? s.cachedSpec(key()) : undefined);
  const digitsOf = (k: string) => s.cachedSpec(k)?.digits ?? account().specOf(k)?.digits ?? 2;
  const quote = () => {
    trading();
    return key() ? account().quoteOf(key()) : undefined;
  };
  const fmt = (v: number, d: number) => v.toFixed(d);

  const placeholderNote = () => {
    const x = sel();
    if (!x) return "Open a chart to trade on it.";
    const term = s.terminalList().find((t) => t.id === x.term);
    if (term?.connected && !term.ticks)
      return "This terminal runs an older bridge. Update it in Broker terminals and restart the ZentaviraBridge service to trade here.";
    return "Loading this symbol's contract details.";
  };

  const show = (r: { ok: true } | { ok: false; error: string }) => setError(r.ok ? "" : r.error);

  const send = (side: Side) => {
    const x = sel();
    const volume = readField(s.orderVolume());
    if (!x || volume === null) return setError("Enter a volume.");
    const k = kind();
    show(
      account().place({
        key: key(),
        symbol: x.symbol,
        side,
        volume,
        kind: k === "market" ? null : k,
        price: k === "market" ? undefined : (readField(price()) ?? 0),
        sl: readField(sl()),
        tp: readField(tp()),
      }),
    );
  };

  const figures = () => {
    trading();
    const a = account();
    return [
      ["Balance", a.balance],
      ["Equity", a.equity],
      ["Margin used", a.margin],
      ["Free margin", a.freeMargin],
    ] as const;
  };

  // Copies: the account changes its records in place, and a row redraws only for a new record.
  const positions = () => (trading(), account().positions.map((p) => ({ ...p })));
  const orders = () => (trading(), account().orders.map((o) => ({ ...o })));
  const trades = () => (trading(), account().history.slice(-LATEST_TRADES).reverse());
  const stats = () => (trading(), account().stats());

  return (
    <section class="trade-panel" aria-label="Simulated trading">
      <header class="panel-head">
        <h2>{trading().replay ? "Replay account" : "Paper account"}</h2>
        <MenuButton
          label="Account options"
          actions={() => [
            { label: "Close all positions", disabled: account().positions.length === 0, run: () => show(account().closeAll()) },
            { label: "Start over with a fresh balance", divider: true, danger: true, run: () => account().reset(account().startBalance) },
          ]}
        >
          <Icon name="dots" size={18} />
        </MenuButton>
        <button type="button" class="icon-btn" title="Close panel" aria-label="Close panel" onClick={() => s.setPanelShown("trade", false)}>
          <Icon name="close" size={18} />
        </button>
      </header>
      <p class="trade-note">
        {trading().replay ? "Practice money on replayed prices. Nothing is sent to your broker." : "Practice money on live prices. Nothing is sent to your broker."}
      </p>
      <dl class="trade-figures">
        <For each={figures()}>
          {([label, v]) => (
            <div>
              <dt>{label}</dt>
              <dd>{money(v)}</dd>
            </div>
          )}
        </For>
      </dl>

      <Show when={spec()} fallback={<p class="trade-empty">{placeholderNote()}</p>}>
        {(sp) => (
          <div class="ticket" role="group" aria-label="Order ticket">
            <div class="ticket-symbol">{shownName(sel()?.symbol ?? "")}</div>
            <div class="ticket-row">
              <Select label="Order type" value={kind()} options={kindOptions} onChange={setKind} />
            </div>
            <label class="ticket-field">
              <span>Volume (lots)</span>
              <div class="volume-row">
                <button type="button" class="icon-btn" aria-label="Less volume" onClick={() => s.setOrderVolume(stepVolume(s.orderVolume(), -1, sp()))}>
                  -
                </button>
                <input aria-label="Volume (lots)" value={s.orderVolume()} onInput={(e) => s.setOrderVolume(e.currentTarget.value)} />
                <button type="button" class="icon-btn" aria-label="More volume" onClick={() => s.setOrderVolume(stepVolume(s.orderVolume(), 1, sp()))}>
                  +
                </button>
              </div>
            </label>
            <Show when={kind() !== "market"}>
              <label class="ticket-field">
                <span>Order price</span>
                <input
                  aria-label="Order price"
                  value={price()}
                  placeholder={quote() ? fmt(quote()!.bid, sp().digits) : ""}
                  onInput={(e) => setPrice(e.currentTarget.value)}
                />
              </label>
            </Show>
            <label class="ticket-field">
              <span>Stop loss</span>
              <input aria-label="Stop loss" value={sl()} placeholder="None" onInput={(e) => setSl(e.currentTarget.value)} />
            </label>
            <label class="ticket-field">
              <span>Take profit</span>
              <input aria-label="Take profit" value={tp()} placeholder="None" onInput={(e) => setTp(e.currentTarget.value)} />
            </label>
            <div class="ticket-sides">
              <button type="button" class="btn side sell" disabled={!quote()} onClick={() => send("sell")}>
                <span>Sell</span>
                <span class="side-price">{quote() ? fmt(quote()!.bid, sp().digits) : "-"}</span>
              </button>
              <button type="button" class="btn side buy" disabled={!quote()} onClick={() => send("buy")}>
                <span>Buy</span>
                <span class="side-price">{quote() ? fmt(quote()!.ask, sp().digits) : "-"}</span>
              </button>
            </div>
            <p class="ticket-error" role="alert">
              {error()}
            </p>
          </div>
        )}
      </Show>

      <h3>Positions</h3>
      <Show when={positions().length > 0} fallback={<p class="trade-empty">No open positions.</p>}>
        <ul class="trade-list" aria-label="Positions">
          <Index each={positions()}>
            {(row) => {
              const p = row;
              const d = () => digitsOf(p().key);
              const result = () => p().profit + p().swap - p().commission;
              return (
                <li class="trade-row" classList={{ buy: p().side === "buy", sell: p().side === "sell" }}>
                  <div class="row-main">
                    <strong>
                      {p().side === "buy" ? "Buy" : "Sell"} {p().volume}
                    </strong>
                    <span class="row-sub">
                      {shownName(p().symbol)} at {fmt(p().entry, d())}
                      {p().sl !== null ? `  SL ${fmt(p().sl!, d())}` : ""}
                      {p().tp !== null ? `  TP ${fmt(p().tp!, d())}` : ""}
                    </span>
                  </div>
                  <span class="row-result" classList={{ rising: result() >= 0, falling: result() < 0 }}>
                    {signedMoney(result())}
                  </span>
                  <MenuButton
                    label="Position options"
                    actions={[
                      { label: "Close", run: () => show(account().close(p().id)) },
                      { label: "Close half", run: () => show(account().close(p().id, p().volume / 2)) },
                      { label: "Use the stop and target above", divider: true, run: () => show(account().modify(p().id, readField(sl()), readField(tp()))) },
                    ]}
                  >
                    <Icon name="dots" size={16} />
                  </MenuButton>
                </li>
              );
            }}
          </Index>
        </ul>
      </Show>

      <Show when={orders().length > 0}>
        <h3>Pending orders</h3>
        <ul class="trade-list" aria-label="Pending orders">
          <Index each={orders()}>
            {(o) => (
              <li class="trade-row" classList={{ buy: o().side === "buy", sell: o().side === "sell" }}>
                <div class="row-main">
                  <strong>
                    {o().side === "buy" ? "Buy" : "Sell"} {o().kind} {o().volume}
                  </strong>
                  <span class="row-sub">
                    {shownName(o().symbol)} at {fmt(o().price, digitsOf(o().key))}
                  </span>
                </div>
                <button type="button" class="icon-btn" title="Cancel order" aria-label="Cancel order" onClick={() => account().cancel(o().id)}>
                  <Icon name="close" size={16} />
                </button>
              </li>
            )}
          </Index>
        </ul>
      </Show>

      <h3>Closed trades</h3>
      <Show when={trades().length > 0} fallback={<p class="trade-empty">Nothing closed yet.</p>}>
        <p class="trade-stats">
          {stats().trades} trades, {Math.round(stats().winRate)}% won, net{" "}
          <strong classList={{ rising: stats().net >= 0, falling: stats().net < 0 }}>
            {signedMoney(stats().net)} {spec()?.accountCurrency ?? ""}
          </strong>
        </p>
        <ul class="trade-list" aria-label="Closed trades">
          <For each={trades()}>
            {(t) => {
              const d = () => digitsOf(t.key);
              return (
                <li class="trade-row" classList={{ buy: t.side === "buy", sell: t.side === "sell" }}>
                  <div class="row-main">
                    <strong>
                      {t.side === "buy" ? "Buy" : "Sell"} {t.volume}
                    </strong>
                    <span class="row-sub">
                      {shownName(t.symbol)} {fmt(t.entry, d())} to {fmt(t.exit, d())}
                      {reasonText[t.reason] ? `  ${reasonText[t.reason]}` : ""}
                    </span>
                  </div>
                  <span class="row-result" classList={{ rising: t.profit >= 0, falling: t.profit < 0 }}>
                    {signedMoney(t.profit)}
                  </span>
                </li>
              );
            }}
          </For>
        </ul>
      </Show>
    </section>
  );
}
