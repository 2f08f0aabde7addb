// Keeping the page's practice account in local storage (the page hands in its storage helper;
// tests pass an in-memory storage and a fake timer).

import { readText, writeText, type KeyValueStorage } from "../markets/storage";
import type { PracticeAccount } from "./account";

export const PRACTICE_KEY = "zentavira.paper.v1";
export const SAVE_DELAY_MS = 400;

export interface SaveTimer {
  set(fn: () => void, ms: number): unknown;
}

const realTimer: SaveTimer = { set: (fn, ms) => setTimeout(fn, ms) };

/** Loads the stored text into the account; an unreadable or missing value leaves it fresh. */
export function restorePractice(account: PracticeAccount, storage: KeyValueStorage): void {
  const text = readText(storage, PRACTICE_KEY);
  if (text !== null) account.load(text);
}

/**
 * What trading made of the account: balance, open positions and orders with their levels, and
 * the closed trades; not what quotes move (profit, swap). Two windows that only took quotes
 * have the same trade state.
 */
export function tradeState(account: PracticeAccount): string {
  const last = account.history[account.history.length - 1];
  return JSON.stringify([
    account.balance,
    account.startBalance,
    account.nextId,
    account.positions.map((p) => [p.id, p.volume, p.sl, p.tp]),
    account.orders.map((o) => [o.id, o.volume, o.price, o.sl, o.tp]),
    last ? last.id : 0,
  ]);
}

/** Called after every change of the account; says whether a write is waiting and can force it. */
export interface PracticeSaver {
  (): void;
  /** A change is waiting for its write. */
  pending(): boolean;
  /** Writes a waiting change now (the page is going away). */
  flush(): void;
  /** The trade state last written or loaded. */
  synced(): string;
  /** Notes that the account now holds what storage holds (it was just loaded). */
  markSynced(): void;
}

/**
 * Returns the function to call after every change of the account: the first change of a burst
 * schedules one write 400 ms later, which saves whatever the account holds by then.
 */
export function practiceSaver(
  account: PracticeAccount,
  storage: KeyValueStorage,
  timer: SaveTimer = realTimer,
): PracticeSaver {
  let pending = false;
  let synced = tradeState(account);
  const write = () => {
    if (!pending) return;
    pending = false;
    synced = tradeState(account);
    writeText(storage, PRACTICE_KEY, account.save());
  };
  const saver = () => {
    if (pending) return;
    pending = true;
    timer.set(write, SAVE_DELAY_MS);
  };
  return Object.assign(saver, {
    pending: () => pending,
    flush: write,
    synced: () => synced,
    markSynced: () => void (synced = tradeState(account)),
  });
}

/**
 * Takes the stored account again after another window saved it. A trade of this window that
 * still waits for its write is newer and is kept; a wait caused by quotes alone is not (every
 * window with open positions takes quotes all the time). An unchanged text is not loaded
 * again. Returns whether the account changed.
 */
export function followPractice(account: PracticeAccount, saver: PracticeSaver, storage: KeyValueStorage): boolean {
  if (saver.pending() && tradeState(account) !== saver.synced()) return false;
  const text = readText(storage, PRACTICE_KEY);
  if (text === null || text === account.save()) return false;
  account.load(text);
  saver.markSynced();
  return true;
}
