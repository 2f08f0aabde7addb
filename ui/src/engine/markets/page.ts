// The page's one book of server clocks, published as a reactive value for the views.

import { createSignal } from "solid-js";
import { type ClockProbe, ServerClockBook, type ServerClockModel } from "./clock";
import { pageStorage } from "./storage";

let book: ServerClockBook | null = null;
const [models, setModels] = createSignal<ReadonlyMap<string, ServerClockModel>>(new Map());

/** Created on first use from the stored models; later changes in other windows are not read. */
export function serverClocks(): ServerClockBook {
  if (!book) {
    const b = new ServerClockBook({ storage: pageStorage });
    book = b;
    setModels(b.all());
    b.subscribe(() => setModels(b.all()));
  }
  return book;
}

/** Reactive view of every terminal's clock model. */
export const clockModels = models;

/** The endpoint client's symbols and bars, which checks against bars need. */
export function setClockProbe(probe: ClockProbe | null): void {
  serverClocks().probe = probe;
}

export const clockModel = (terminal: string) => (models(), serverClocks().clockModel(terminal));
export const clockOffsetAt = (terminal: string, t: number) => (models(), serverClocks().clockOffsetAt(terminal, t));
export const serverToUtc = (terminal: string, s: number) => (models(), serverClocks().serverToUtc(terminal, s));
export const utcToServer = (terminal: string, t: number) => (models(), serverClocks().utcToServer(terminal, t));
export const learnServerOffset = (terminal: string, reported: number, allowCheck: boolean) =>
  serverClocks().learnServerOffset(terminal, reported, allowCheck);
export const displayOffsetFor = (choice: string, terminal: string, t: number) =>
  (models(), serverClocks().displayOffsetFor(choice, terminal, t));
export const displayShiftFor = (choice: string, terminal: string, s: number) =>
  (models(), serverClocks().displayShiftFor(choice, terminal, s));
export const displayToServerFor = (choice: string, terminal: string, t: number) =>
  (models(), serverClocks().displayToServerFor(choice, terminal, t));
