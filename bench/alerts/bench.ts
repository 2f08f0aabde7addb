// Figures: the cost of a tick through the main window's alert watchers with 200 waiting alerts
// of mixed kinds, beside the same ticks fed with no alerts. The history of the move alerts is
// filled to its full 6 hours first, one value a second, so the moves look back over it.

import { LocalStore } from "../../ui/src/core/storage";
import type { BarHandler } from "../../ui/src/core/wire";
import { createAlerts, type AlertOutlets } from "../../ui/src/features/alerts/engine";
import type { AlertCondition } from "../../ui/src/features/alerts/model";
import { MemoryStorage } from "../../ui/tests/fixtures/memory-storage";

const TICKS = 200_000;
const ALERTS = 200;
const HISTORY_S = 6 * 3600;

function row(name: string, usPerTick: number, ref: number, refName: string) {
  const rate = (us: number) => Math.round(1e6 / us).toLocaleString("en-US");
  console.log(
    `${name.padEnd(40)} ${usPerTick.toFixed(3).padStart(8)} us/tick ${rate(usPerTick).padStart(12)} ticks/s   reference ${ref.toFixed(3).padStart(8)} us/tick ${rate(ref).padStart(12)} ticks/s (${refName})`,
  );
}

const outlets: AlertOutlets = {
  alertSound: () => false,
  toastSeconds: () => 0,
  playAlertSound: () => {},
  showDesktopNotification: () => {},
  telegramReady: () => false,
  webhookReady: () => false,
  emailReady: () => false,
  sendTelegramAlert: async () => {},
  postWebhookAlert: async () => {},
  sendEmailAlert: async () => {},
  setDeliveryError: () => {},
};

/** One feed run: the ticks of a random walk around 100 through whatever subscribed. */
function run(alertCount: number): number {
  let t = 1_700_000_000_000;
  const handlers: BarHandler[] = [];
  const alerts = createAlerts({
    store: new LocalStore(new MemoryStorage(), null, () => t),
    isMain: true,
    subscribeBars: (_term, _symbol, _tf, h) => {
      handlers.push(h);
      return () => handlers.splice(handlers.indexOf(h), 1);
    },
    loadBars: () => new Promise(() => {}),
    indicatorDef: () => undefined,
    outlets,
    now: () => t,
    setTimeout: () => 0,
    clearTimeout: () => {},
    setInterval: () => 0,
    clearInterval: () => {},
  });
  const kinds: [AlertCondition, number, number?][] = [
    ["cross", 150],
    ["up", 160],
    ["down", 40],
    ["above", 500],
    ["below", 1],
    ["enter", 300, 310],
    ["exit", 0.5, 1000],
    ["inside", 300, 310],
    ["outside", 1, 1000],
    ["moveup", 80],
    ["movedown", 80],
    ["moveupPct", 90],
    ["movedownPct", 90],
  ];
  for (let i = 0; i < alertCount; i++) {
    const [condition, price, price2] = kinds[i % kinds.length]!;
    const move = condition.startsWith("move");
    alerts.addAlert({
      term: "t1",
      symbol: "EURUSD",
      condition,
      price: price + i * 1e-6,
      ...(price2 !== undefined ? { price2 } : {}),
      ...(move ? { minutes: 360 } : {}),
      ...(i % 5 === 0 ? { also: [{ condition: "above" as const, price: 1 }] } : {}),
      note: "",
      digits: 5,
    });
  }
  let price = 100;
  let seed = 7;
  const step = () => {
    seed = (seed * 1_103_515_245 + 12_345) & 0x7fffffff;
    price += (seed / 0x7fffffff - 0.5) * 0.02;
    return price;
  };
  const tick = (bid: number) => {
    for (const h of handlers) h.onTick({ time: t / 1000, bid, ask: bid });
  };
  // A full 6-hour history, one value a second, before the clock starts.
  for (let i = 0; i < HISTORY_S; i++) {
    t += 1000;
    tick(step());
  }
  const t0 = performance.now();
  for (let i = 0; i < TICKS; i++) {
    t += 1000;
    tick(step());
  }
  const us = ((performance.now() - t0) * 1000) / TICKS;
  const left = alerts.alertList().filter((a) => a.active).length;
  if (left !== alertCount) throw new Error(`${alertCount - left} alerts fired; the levels must stay out of reach`);
  alerts.close();
  return us;
}

run(ALERTS); // warm-up
const none = run(0);
const mixed = run(ALERTS);
row(`${ALERTS} alerts, mixed kinds`, mixed, none, "no alerts");
console.log(`cost of ${ALERTS} alerts a tick: ${(mixed - none).toFixed(3)} us (goal under 20 us)`);
