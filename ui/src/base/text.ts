// Names that come from a terminal (symbols, descriptions, companies, servers) are shown as the
// broker wrote them, but never with their text-direction controls at work: an override or an
// embedding in a name would reorder the name itself (a reversed "BTCUSD" spelt backwards shows
// as "BTCUSD") and the text that follows it. Each control is written out by its short name.

const CONTROLS: Readonly<Record<string, string>> = {
  "\u202a": "LRE",
  "\u202b": "RLE",
  "\u202c": "PDF",
  "\u202d": "LRO",
  "\u202e": "RLO",
  "\u2066": "LRI",
  "\u2067": "RLI",
  "\u2068": "FSI",
  "\u2069": "PDI",
};

const CONTROL = /[\u202a-\u202e\u2066-\u2069]/g;

/** A name from a terminal as it is shown: each text-direction control becomes a visible mark such as ‹RLO›. */
export function shownName(text: string): string {
  return text.replace(CONTROL, (c) => `\u2039${CONTROLS[c]}\u203a`);
}

/** The name without its text-direction controls, for the few letters of a symbol's monogram. */
export function withoutControls(text: string): string {
  return text.replace(CONTROL, "");
}
