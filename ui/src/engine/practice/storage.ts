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
 * Returns the function to call after every change of the account: the first change of a burst
 * schedules one write 400 ms later, which saves whatever the account holds by then.
 */
export function practiceSaver(
  account: PracticeAccount,
  storage: KeyValueStorage,
  timer: SaveTimer = realTimer,
): () => void {
  let pending = false;
  return () => {
    if (pending) return;
    pending = true;
    timer.set(() => {
      pending = false;
      writeText(storage, PRACTICE_KEY, account.save());
    }, SAVE_DELAY_MS);
  };
}
