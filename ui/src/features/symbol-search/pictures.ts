// Finding, a slice at a time, one symbol for each picture the search can show.

import type { SymbolInfo, TerminalInfo } from "../../core/records";
import { symbolMarks } from "../../engine/markets/icons";

/** A terminal's symbol, as the picture search hands it back. */
export interface PictureSample {
  term: TerminalInfo;
  symbol: SymbolInfo;
}

/** The name's leading run of letters and digits (the whole name when it has none). */
function leadOf(name: string): string {
  let end = 0;
  while (end < name.length) {
    const c = name.charCodeAt(end) | 0x20;
    if (!((c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39))) break;
    end++;
  }
  return end === 0 ? name : name.slice(0, end);
}

/** Symbols looked at between two questions whether there is time left. */
const BATCH = 256;

/**
 * Goes through symbols in the order given and keeps the first one showing each picture not seen
 * before, and the first one showing each kind of lettered disc. Every flag or coin is its own
 * small image document, which the browser parses the first time it is shown; a lettered disc
 * draws its letters at a size of its own (smaller in a pair, smaller still for three letters),
 * and the first text drawn at a size waits on the browser for how to render that size. The dialog
 * shows these samples out of sight before the trader types, so a keystroke bringing a new picture
 * or disc into view finds it ready.
 */
export class PictureSamples {
  /** The addresses of the pictures found so far, in the order found. */
  readonly seen = new Set<string>();
  private readonly leads = new Set<string>();
  /** The kinds of lettered disc seen: alone or in a pair, with up to two letters or more. */
  private readonly lettered = new Set<string>();
  private group = 0;
  private at = 0;
  readonly found: PictureSample[] = [];

  constructor(private readonly groups: readonly { term: TerminalInfo; symbols: readonly SymbolInfo[] }[]) {}

  /** Looks on while `more()` says so (asked every few hundred symbols); true once every symbol was looked at. */
  step(more: () => boolean): boolean {
    let looked = 0;
    while (this.group < this.groups.length) {
      const { term, symbols } = this.groups[this.group]!;
      while (this.at < symbols.length) {
        if (looked > 0 && looked % BATCH === 0 && !more()) return false;
        looked++;
        const symbol = symbols[this.at++]!;
        // A symbol's picture comes from its leading letters and digits ("EURUSD.r" shows what
        // "EURUSD" shows): each such lead is looked at once.
        const lead = leadOf(symbol.name);
        if (this.leads.has(lead)) continue;
        this.leads.add(lead);
        let fresh = false;
        const marks = symbolMarks(lead);
        for (const mark of marks) {
          if (!("src" in mark)) {
            const look = `${marks.length}:${mark.text.length > 2}`;
            if (!this.lettered.has(look)) {
              this.lettered.add(look);
              fresh = true;
            }
            continue;
          }
          if (this.seen.has(mark.src)) continue;
          this.seen.add(mark.src);
          fresh = true;
        }
        if (fresh) this.found.push({ term, symbol });
      }
      this.group++;
      this.at = 0;
    }
    return true;
  }
}
