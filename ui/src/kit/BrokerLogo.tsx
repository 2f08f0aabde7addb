// A broker's small round picture: always its monogram, covered by a picture once one loads.
// The pictures come from the broker's own site (when the user allows web logos) or from the
// terminal's own icon; the monogram is drawn first, so offline nothing waits on a picture.
import { createContext, createEffect, createMemo, createSignal, onCleanup, Show, useContext, type Accessor } from "solid-js";
import { createStore } from "solid-js/store";
import type { TerminalInfo } from "../core/records";

/** Brand keys in the order they are tried, each with one picture on that company's own site. */
export const brandPictures: readonly (readonly [string, string])[] = Object.freeze([
  ["roboforex", "https://roboforex.com/favicon.ico"],
  ["ultimamarkets", "https://www.ultimamarkets.com/favicon.ico"],
  ["exness", "https://www.exness.com/favicon.ico"],
  ["icmarkets", "https://www.icmarkets.com/favicon.ico"],
  ["vantage", "https://www.vantagemarkets.com/favicon.ico"],
  ["fusionmarkets", "https://fusionmarkets.com/favicon.ico"],
  ["monaxa", "https://monaxa.com/wp-content/uploads/2023/06/monaxa-logo.png"],
  ["xmglobal", "https://www.xm.com/favicon.ico"],
  ["tradingpoint", "https://www.xm.com/favicon.ico"],
  ["metaquotes", "https://www.metaquotes.net/favicon.ico"],
]);

const MONOGRAM_COLOURS = ["#2357e0", "#0f9d85", "#b3257a", "#b26a00", "#7a3fe0", "#0b7c8c", "#c2410c", "#4d5b70"];

/** A picture that has not loaded by then counts as failed, so a slow or absent site never holds anything up. */
export const PICTURE_TIMEOUT_MS = 5_000;

/** Up to two letters for a label: the first letters of two words, or the first two of one word. */
export function monogram(label: string): string {
  const words = label
    .replace(/[^\p{L}\p{N}]/gu, " ")
    .split(" ")
    .filter((w) => w !== "");
  if (words.length === 0) return "?";
  const text = words.length >= 2 ? words[0]![0]! + words[1]![0]! : words[0]!.slice(0, 2);
  return text.toUpperCase();
}

/** The monogram's background, picked from the label so one broker always gets one colour. */
export function monogramColour(label: string): string {
  let h = 0;
  for (const ch of label) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  return MONOGRAM_COLOURS[h % 8]!;
}

/** The first brand key found in the terminal's company, name and server texts. */
export function brandOf(term: TerminalInfo): string | null {
  const text = [term.company, term.name, term.server, ...term.servers]
    .join(" ")
    .toLowerCase()
    .replace(/[^a-z0-9]/g, "");
  const hit = brandPictures.find(([key]) => text.includes(key));
  return hit ? hit[0] : null;
}

function brandPicture(term: TerminalInfo): string | null {
  const key = brandOf(term);
  return key === null ? null : brandPictures.find(([k]) => k === key)![1];
}

export interface BrokerLogoDeps {
  isConnected: Accessor<boolean>;
  terminalList: Accessor<TerminalInfo[]>;
  terminalLabel(term: TerminalInfo | null | undefined): string;
  webLogos: Accessor<boolean>;
  icon(term: string): Promise<string | null>;
}

export interface BrokerLogos {
  label(term: TerminalInfo | null | undefined): string;
  /** Asks for the terminal's own icon once per page, while the core is connected. */
  want(term: TerminalInfo): void;
  /** The pictures worth trying for a terminal, best first, leaving out failed ones. */
  candidates(term: TerminalInfo): string[];
  failed(src: string): void;
}

/** The page-wide logo state shared by every BrokerLogo of a page. */
export function createBrokerLogos(deps: BrokerLogoDeps): BrokerLogos {
  const [icons, setIcons] = createStore<Record<string, string | null>>({});
  const asked = new Set<string>();
  const [failedSet, setFailedSet] = createSignal<ReadonlySet<string>>(new Set());

  // An icon that several brokers' terminals share (a white-label build) says nothing about the broker.
  const shared = createMemo(() => {
    const byIcon = new Map<string, Set<string>>();
    for (const t of deps.terminalList()) {
      const icon = icons[t.id];
      if (!icon) continue;
      const identity = brandPicture(t) ?? (deps.terminalLabel(t) || t.name);
      let set = byIcon.get(icon);
      if (!set) byIcon.set(icon, (set = new Set()));
      set.add(identity);
    }
    return new Set([...byIcon].filter(([, ids]) => ids.size > 1).map(([icon]) => icon));
  });

  return {
    label: (term) => (term ? deps.terminalLabel(term) || term.name : ""),
    want(term) {
      if (term.synthetic || !deps.isConnected() || asked.has(term.id)) return;
      asked.add(term.id);
      deps.icon(term.id).then(
        (icon) => setIcons(term.id, icon),
        () => setIcons(term.id, null),
      );
    },
    candidates(term) {
      if (term.synthetic) return [];
      const out: string[] = [];
      const brand = brandPicture(term);
      if (brand && deps.webLogos()) out.push(brand);
      const own = icons[term.id];
      if (own && !shared().has(own)) out.push(own);
      const failed = failedSet();
      return out.filter((src) => !failed.has(src));
    },
    failed(src) {
      setFailedSet((prev) => new Set(prev).add(src));
    },
  };
}

const LogoContext = createContext<BrokerLogos | null>(null);
export const BrokerLogoProvider = LogoContext.Provider;

/** A terminal's round picture over its monogram; without logo state (or a picture) the monogram alone. */
export function BrokerLogo(props: { term: TerminalInfo | null | undefined; size?: number }) {
  const logos = useContext(LogoContext);
  const size = () => props.size ?? 22;
  const label = () => (logos ? logos.label(props.term) : (props.term?.name ?? ""));
  createEffect(() => {
    const t = props.term;
    if (t && logos) logos.want(t);
  });
  const src = () => (props.term && logos ? (logos.candidates(props.term)[0] ?? null) : null);
  return (
    <span
      class="broker-logo"
      title={label()}
      style={{ width: `${size()}px`, height: `${size()}px`, "font-size": `${Math.round(size() * 0.42)}px`, background: monogramColour(label()) }}
    >
      <span class="monogram" aria-hidden="true">
        {monogram(label())}
      </span>
      <Show when={src()} keyed>
        {(address) => <Picture src={address} onFail={() => logos!.failed(address)} />}
      </Show>
    </span>
  );
}

function Picture(props: { src: string; onFail: () => void }) {
  const [ready, setReady] = createSignal(false);
  let done = false;
  const fail = () => {
    if (done) return;
    done = true;
    props.onFail();
  };
  const timer = setTimeout(fail, PICTURE_TIMEOUT_MS);
  onCleanup(() => clearTimeout(timer));
  return (
    <img
      src={props.src}
      alt=""
      draggable={false}
      referrerPolicy="no-referrer"
      classList={{ ready: ready() }}
      style={{ opacity: ready() ? 1 : 0 }}
      onLoad={(ev) => {
        if (done) return;
        clearTimeout(timer);
        if (ev.currentTarget.naturalWidth < 8) return fail();
        done = true;
        setReady(true);
      }}
      onError={() => {
        clearTimeout(timer);
        fail();
      }}
    />
  );
}
