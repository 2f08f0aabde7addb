// What a symbol's small round picture shows: flags, coins, metal and energy discs or two letters.
// Only the data lives here; the SymbolIcon component draws it.

export type IconMark = { src: string } | { text: string; bg: string; fg: string };
export type PictureSet = "flag" | "coin";

/** Pictures the application holds; a flag or coin outside these counts as unknown. */
export const heldFlags: readonly string[] = Object.freeze([
  "au", "br", "ca", "ch", "cn", "cz", "de", "dk", "es", "eu", "fr", "gb", "hk", "hu", "il",
  "in", "it", "jp", "kr", "mx", "nl", "no", "nz", "pl", "se", "sg", "th", "tr", "us", "za",
]);
export const heldCoins: readonly string[] = Object.freeze([
  "ada", "atom", "avax", "bch", "bnb", "btc", "dash", "doge", "dot", "eos", "etc", "eth",
  "link", "ltc", "matic", "neo", "sol", "trx", "uni", "usdt", "xlm", "xmr", "xrp", "zec",
]);
const flagSet = new Set(heldFlags);
const coinSet = new Set(heldCoins);

export const currencyFlags: Readonly<Record<string, string>> = Object.freeze({
  USD: "us", EUR: "eu", GBP: "gb", JPY: "jp", CHF: "ch", AUD: "au", NZD: "nz", CAD: "ca", CNH: "cn",
  CNY: "cn", HKD: "hk", SGD: "sg", SEK: "se", NOK: "no", DKK: "dk", PLN: "pl", CZK: "cz", HUF: "hu",
  TRY: "tr", ZAR: "za", MXN: "mx", INR: "in", BRL: "br", KRW: "kr", THB: "th", ILS: "il",
});

export const discRows: readonly { prefixes: readonly string[]; text: string; bg: string; fg: string }[] = Object.freeze([
  { prefixes: ["XAU", "GOLD"], text: "Au", bg: "#e8b24a", fg: "#3a2a05" },
  { prefixes: ["XAG", "SILVER"], text: "Ag", bg: "#c3ced8", fg: "#1d2731" },
  { prefixes: ["XPT"], text: "Pt", bg: "#9fb3c2", fg: "#16212b" },
  { prefixes: ["XPD"], text: "Pd", bg: "#b9a7d6", fg: "#231a36" },
  { prefixes: ["COPPER", "XCU"], text: "Cu", bg: "#d98a5a", fg: "#33180a" },
  { prefixes: ["USOIL", "USO", "WTI", "XTI", "CL"], text: "WTI", bg: "#27323d", fg: "#dce6ee" },
  { prefixes: ["UKOIL", "UKO", "BRENT", "XBR"], text: "BRN", bg: "#27323d", fg: "#dce6ee" },
  { prefixes: ["NGAS", "XNG", "NATGAS"], text: "GAS", bg: "#2a4a6b", fg: "#dce6ee" },
]);

export const coinOrder: readonly string[] = Object.freeze([
  "BTC", "ETH", "LTC", "XRP", "BCH", "ADA", "SOL", "DOGE", "DOT", "BNB", "LINK", "XLM",
  "EOS", "TRX", "MATIC", "AVAX", "UNI", "ATOM", "ETC", "XMR", "DASH", "NEO", "ZEC",
]);

export const indexFlags: readonly { prefixes: readonly string[]; flag: string }[] = Object.freeze([
  { prefixes: ["US30", "US500", "US100", "US2000", "USTEC", "NAS100", "NDX", "SPX", "SP500", "DJ30", "DJI", "WS30", "USDX", "DXY"], flag: "us" },
  { prefixes: ["GER40", "GER30", "DE40", "DE30", "DAX"], flag: "de" },
  { prefixes: ["UK100", "FTSE"], flag: "gb" },
  { prefixes: ["JP225", "JPN225", "NIKKEI", "NI225"], flag: "jp" },
  { prefixes: ["FRA40", "FR40", "CAC"], flag: "fr" },
  { prefixes: ["EU50", "EUSTX50", "STOXX50"], flag: "eu" },
  { prefixes: ["AUS200", "AU200"], flag: "au" },
  { prefixes: ["HK50", "HSI"], flag: "hk" },
  { prefixes: ["ESP35", "ES35"], flag: "es" },
  { prefixes: ["CHINA50", "CN50", "CHINAH"], flag: "cn" },
  { prefixes: ["SWI20", "CH20"], flag: "ch" },
  { prefixes: ["IT40", "ITA40"], flag: "it" },
  { prefixes: ["NETH25", "NL25"], flag: "nl" },
]);

const pictureUrl = (set: PictureSet, code: string) => `/icons/${set}s/${code}.svg`;
/** Marks already worked out; a symbol's marks never change. */
const cache = new Map<string, IconMark[]>();

function flagMark(code: string | undefined): IconMark | null {
  return code && flagSet.has(code) ? { src: pictureUrl("flag", code) } : null;
}

function currencyFlag(currency: string): IconMark | null {
  return flagMark(currencyFlags[currency]);
}

function computeMarks(name: string): IconMark[] {
  const run = /^[A-Za-z0-9]+/.exec(name);
  const base = (run ? run[0] : name).toUpperCase();
  for (const row of discRows) {
    const prefix = row.prefixes.find((p) => base.startsWith(p));
    if (prefix === undefined) continue;
    const disc: IconMark = { text: row.text, bg: row.bg, fg: row.fg };
    const flag = currencyFlag(base.slice(prefix.length, prefix.length + 3));
    return flag ? [disc, flag] : [disc];
  }
  const coin = coinOrder.find((c) => base.startsWith(c) && coinSet.has(c.toLowerCase()));
  if (coin !== undefined) {
    const front: IconMark = { src: pictureUrl("coin", coin.toLowerCase()) };
    const rest = base.slice(coin.length);
    const back = rest.startsWith("USDT") ? { src: pictureUrl("coin", "usdt") } : currencyFlag(rest.slice(0, 3));
    return back ? [front, back] : [front];
  }
  const a = currencyFlag(base.slice(0, 3));
  const b = currencyFlag(base.slice(3, 6));
  if (a && b) return [a, b];
  for (const row of indexFlags) {
    if (row.prefixes.some((p) => base.startsWith(p))) return [flagMark(row.flag)!];
  }
  return [{ text: base.slice(0, 2), bg: "#18304a", fg: "#dce6ee" }];
}

/** One or two marks (front first) for a symbol name, cached for the page's life. */
export function symbolMarks(name: string): readonly IconMark[] {
  let marks = cache.get(name);
  if (!marks) {
    marks = computeMarks(name);
    cache.set(name, marks);
  }
  return marks;
}
