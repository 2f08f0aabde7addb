// The page's practice account kept in storage and fed with live quotes.
//
// The account is saved 400 ms after the first change of a burst. Other windows trade on the
// same stored account: when one of them saves, this window loads that text (unless a save of
// its own is pending, which then carries this window's newest state), so a later save here
// does not bring back positions another window has since closed.

import { batch, createSignal, type Accessor } from "solid-js";
import type { SymbolSpec } from "../../core/records";
import type { LocalStore } from "../../core/storage";
import { keyValueStorage } from "../../engine/markets/storage";
import type { PracticeAccount } from "../../engine/practice/account";
import { followPractice, PRACTICE_KEY, practiceSaver, restorePractice } from "../../engine/practice/storage";
import type { AppCore } from "../../engine/workspace/types";

export { PRACTICE_KEY };
export const SPEC_REFRESH_MS = 60_000;

export interface PracticeWiring {
  version: Accessor<number>;
  cachedSpec(key: string): SymbolSpec | undefined;
  loadSpec(term: string, symbol: string, fresh?: boolean): Promise<SymbolSpec | null>;
  /** Subscription keys now held (tests). */
  quoteKeys(): string[];
  dispose(): void;
}

/** Terminal id and symbol of a symbol key; the symbol may itself hold "|". */
export function splitKey(key: string): [string, string] {
  const at = key.indexOf("|");
  return at < 0 ? [key, ""] : [key.slice(0, at), key.slice(at + 1)];
}

export function wirePractice(account: PracticeAccount, core: AppCore, store: LocalStore, isConnected: Accessor<boolean>): PracticeWiring {
  const storage = keyValueStorage(store);
  restorePractice(account, storage);

  const [version, setVersion] = createSignal(0);
  const [specVersion, setSpecVersion] = createSignal(0);
  const specs = new Map<string, SymbolSpec>();
  const inFlight = new Map<string, Promise<SymbolSpec | null>>();
  const quoteSubs = new Map<string, () => void>();
  let disposed = false;

  function cachedSpec(key: string): SymbolSpec | undefined {
    specVersion();
    return specs.get(key);
  }

  function loadSpec(term: string, symbol: string, fresh = false): Promise<SymbolSpec | null> {
    const key = `${term}|${symbol}`;
    if (!fresh) {
      const hit = specs.get(key);
      if (hit) return Promise.resolve(hit);
      const pending = inFlight.get(key);
      if (pending) return pending;
    }
    const p = core.spec(term, symbol).then(
      (spec) => {
        // Without tick value and size no money can be worked out; such a spec is not kept.
        if (!(spec.tickValue > 0 && spec.tickSize > 0)) return null;
        specs.set(key, spec);
        account.setSpec(key, spec);
        setSpecVersion((v) => v + 1);
        return spec;
      },
      () => null,
    );
    if (!fresh) {
      inFlight.set(key, p);
      void p.finally(() => {
        if (inFlight.get(key) === p) inFlight.delete(key);
      });
    }
    return p;
  }

  function syncQuoteSubscriptions(): void {
    if (disposed) return;
    const active = new Set(account.activeKeys());
    for (const [key, end] of quoteSubs) {
      if (active.has(key)) continue;
      end();
      quoteSubs.delete(key);
    }
    for (const key of active) {
      if (quoteSubs.has(key)) continue;
      const [term, symbol] = splitKey(key);
      void loadSpec(term, symbol);
      const end = core.subscribe(term, symbol, 1, {
        onBars: () => {},
        onTick: (tick) => {
          const last = account.quoteOf(key);
          const bid = tick.bid ?? last?.bid;
          const ask = tick.ask ?? last?.ask;
          if (bid === undefined || ask === undefined) return;
          account.onQuote(key, tick.time, bid, ask);
        },
      });
      quoteSubs.set(key, end);
    }
  }

  function changed(): void {
    setVersion((v) => v + 1);
    syncQuoteSubscriptions();
  }

  const saver = practiceSaver(account, storage);
  account.onChange = () => {
    changed();
    if (!disposed) saver();
  };

  const unfollow = store.onChange((key) => {
    if (disposed || (key !== null && key !== PRACTICE_KEY)) return;
    if (followPractice(account, saver, storage)) batch(changed);
  });

  const refresh = setInterval(() => {
    if (!isConnected()) return;
    for (const key of account.activeKeys()) {
      const [term, symbol] = splitKey(key);
      void loadSpec(term, symbol, true);
    }
  }, SPEC_REFRESH_MS);

  syncQuoteSubscriptions();

  return {
    version,
    cachedSpec,
    loadSpec,
    quoteKeys: () => [...quoteSubs.keys()],
    dispose() {
      disposed = true;
      clearInterval(refresh);
      saver.flush();
      unfollow();
      for (const end of quoteSubs.values()) end();
      quoteSubs.clear();
    },
  };
}
