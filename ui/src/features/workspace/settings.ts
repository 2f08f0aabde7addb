// The application settings: defaults, reading a stored object field by field, and the one
// stored copy shared by every window.

import type { LocalStore, StoredValue } from "../../core/storage";
import type { AppSettings, ColorOverride } from "../../engine/workspace/types";

export const SETTINGS_KEY = "zentavira.settings.v1";
export const MAX_CUSTOM_TIMEFRAMES = 12;

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  magnet: false,
  magnetStrong: false,
  stay: false,
  volume: true,
  syncCrosshair: true,
  logScale: false,
  profile: false,
  watermark: true,
  grid: true,
  webLogos: true,
  renkoBrick: null,
  showEvents: true,
  calendarSource: "forexfactory",
  colors: {},
  theme: "light",
  timeZone: "server",
  customTimeframes: [],
  autoStart: [],
  terminalWindow: "hidden",
  closeTerminals: true,
});

export const SETTINGS_FIELDS = Object.keys(DEFAULT_SETTINGS) as (keyof AppSettings)[];

const COLOR_NAMES: readonly ColorOverride[] = ["up", "down", "background"];

/** The colours an override is compared against; an override equal to its default is dropped. */
export const DEFAULT_COLORS: Readonly<Record<ColorOverride, string>> = Object.freeze({
  up: "#4fc3a1",
  down: "#f06a6a",
  background: "#0c1724",
});

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);

/** Keeps only overrides that are texts and differ (in lower case) from the defaults. */
export function cleanColors(v: unknown): Partial<Record<ColorOverride, string>> {
  const out: Partial<Record<ColorOverride, string>> = {};
  if (!isObject(v)) return out;
  for (const name of COLOR_NAMES) {
    const c = v[name];
    if (typeof c !== "string" || c === "") continue;
    const lower = c.toLowerCase();
    if (lower !== DEFAULT_COLORS[name]) out[name] = lower;
  }
  return out;
}

function cleanTimeframes(v: unknown): number[] {
  if (!Array.isArray(v)) return [];
  const out = v.filter((x): x is number => typeof x === "number" && Number.isInteger(x) && x > 0);
  return out.slice(-MAX_CUSTOM_TIMEFRAMES);
}

/** Every field from a stored object; a field that is missing or of the wrong kind takes its default. */
export function readSettings(stored: unknown): AppSettings {
  const s = isObject(stored) ? stored : {};
  const d = DEFAULT_SETTINGS;
  const brick = s.renkoBrick;
  return {
    magnet: bool(s.magnet, d.magnet),
    magnetStrong: bool(s.magnetStrong, d.magnetStrong),
    stay: bool(s.stay, d.stay),
    volume: bool(s.volume, d.volume),
    syncCrosshair: bool(s.syncCrosshair, d.syncCrosshair),
    logScale: bool(s.logScale, d.logScale),
    profile: bool(s.profile, d.profile),
    watermark: bool(s.watermark, d.watermark),
    grid: bool(s.grid, d.grid),
    webLogos: bool(s.webLogos, d.webLogos),
    renkoBrick: typeof brick === "number" && Number.isFinite(brick) && brick > 0 ? brick : null,
    showEvents: bool(s.showEvents, d.showEvents),
    calendarSource: s.calendarSource === "terminal" ? "terminal" : "forexfactory",
    colors: cleanColors(s.colors),
    theme: s.theme === "dark" ? "dark" : "light",
    timeZone: typeof s.timeZone === "string" && s.timeZone !== "" ? s.timeZone : "server",
    customTimeframes: cleanTimeframes(s.customTimeframes),
    autoStart: Array.isArray(s.autoStart) ? s.autoStart.filter((x): x is string => typeof x === "string") : [],
    terminalWindow: s.terminalWindow === "minimised" || s.terminalWindow === "normal" ? s.terminalWindow : "hidden",
    closeTerminals: bool(s.closeTerminals, d.closeTerminals),
  };
}

/**
 * The stored settings. Each change is applied to the newest stored object (another window may
 * have changed other fields since this page started), and the other fields stay as stored.
 */
export function settingsStore(store: LocalStore): StoredValue<unknown> {
  return store.value<unknown>(SETTINGS_KEY, () => ({}));
}

/** The stored object with one field changed; only the settings' own fields are written. */
export function withField<K extends keyof AppSettings>(stored: unknown, field: K, value: AppSettings[K]): AppSettings {
  const next = readSettings(stored);
  next[field] = value;
  next.colors = cleanColors(next.colors);
  return next;
}

/** Legacy fields of an older settings object that seed a window's first workspace. */
export function legacyChartSetup(stored: unknown): { chartType: string | null; indicators: unknown[] } {
  const s = isObject(stored) ? stored : {};
  return {
    chartType: typeof s.chartType === "string" && s.chartType !== "" ? s.chartType : null,
    indicators: Array.isArray(s.indicators) ? s.indicators : [],
  };
}
