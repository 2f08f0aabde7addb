// The page's one book of server clocks, published as a reactive value for the views.

import { createSignal } from "solid-js";
import type { LocalStore } from "../../core/storage";
import { type ClockProbe, SERVER_CLOCK_KEY, ServerClockBook } from "./clock";

/**
 * The page's server clocks, kept in `store` and shared with the other windows: a window
 * changes one terminal's model in the newest stored set and follows the others' changes.
 * Every reading below follows the book's changes reactively.
 */
export function createServerClocks(store: LocalStore) {
  const book = new ServerClockBook({ shared: store.value<unknown>(SERVER_CLOCK_KEY, () => null) });
  const [models, setModels] = createSignal(book.all());
  book.subscribe(() => setModels(book.all()));
  return {
    book,
    /** Reactive view of every terminal's clock model. */
    clockModels: models,
    /** The endpoint client's symbols and bars, which checks against bars need. */
    setClockProbe(probe: ClockProbe | null): void {
      book.probe = probe;
    },
    clockModel: (terminal: string) => (models(), book.clockModel(terminal)),
    clockOffsetAt: (terminal: string, t: number) => (models(), book.clockOffsetAt(terminal, t)),
    serverToUtc: (terminal: string, s: number) => (models(), book.serverToUtc(terminal, s)),
    utcToServer: (terminal: string, t: number) => (models(), book.utcToServer(terminal, t)),
    learnServerOffset: (terminal: string, reported: number, allowCheck: boolean) =>
      book.learnServerOffset(terminal, reported, allowCheck),
    displayOffsetFor: (choice: string, terminal: string, t: number) => (models(), book.displayOffsetFor(choice, terminal, t)),
    displayShiftFor: (choice: string, terminal: string, s: number) => (models(), book.displayShiftFor(choice, terminal, s)),
    displayToServerFor: (choice: string, terminal: string, t: number) => (models(), book.displayToServerFor(choice, terminal, t)),
  };
}

export type ServerClocks = ReturnType<typeof createServerClocks>;
