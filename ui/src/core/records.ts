// Records the core sends, as the web application reads them.

export interface TerminalInfo {
  id: string;
  name: string;
  installPath: string;
  servers: string[];
  ready: boolean;
  bridgeInstalled: boolean;
  connected: boolean;
  online: boolean;
  cached: boolean;
  server: string;
  company: string;
  gmtOffset: number;
  demo: boolean;
  synthetic: boolean;
  proto: number;
  ticks: boolean;
  legacyBridge: boolean;
  running: boolean;
  hidden: boolean;
  managed: boolean;
  serviceListed: boolean;
  bridgeCurrent: boolean;
}

export interface SymbolInfo {
  name: string;
  desc: string;
  path: string;
  digits: number;
  selected: boolean;
}

export interface SymbolSpec {
  digits: number;
  point: number;
  contractSize: number;
  tickSize: number;
  tickValue: number;
  volMin: number;
  volMax: number;
  volStep: number;
  marginPerLot: number;
  swapLong: number;
  swapShort: number;
  swapMode: number;
  swap3day: number;
  stopsLevel: number;
  spread: number;
  leverage: number;
  bid: number | null;
  ask: number | null;
  profitCurrency: string;
  accountCurrency: string;
}

export interface CalendarEvent {
  time: number;
  currency: string;
  country: string;
  importance: number;
  name: string;
  actual: number | null;
  forecast: number | null;
  previous: number | null;
  unit: number;
  multiplier: number;
  digits: number;
}

export interface Headline {
  time: number;
  title: string;
  summary: string;
  source: string;
}

export interface PelorinStatus {
  installed: boolean;
  running: boolean;
  started: boolean;
  addr: string;
  note: string;
}

export interface NewsReply {
  fetched: unknown;
  events: unknown;
  error: string | null;
}

export interface TermOutcome {
  ok: boolean;
  msg: string;
  needsRestart: boolean;
}

export interface Mail {
  host: string;
  port: number;
  user: string;
  password: string;
  from: string;
  to: string;
  subject: string;
  body: string;
}

export interface IndicatorValues {
  times: Float64Array;
  buffers: Float64Array[];
}

/** Terminal window mode when a terminal is started or set up. */
export type TerminalShow = "hidden" | "minimised" | "normal";
