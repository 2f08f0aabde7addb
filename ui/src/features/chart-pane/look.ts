// How a pane's chart looks for the window's settings and the chart preferences: the chart's
// options, its date labels and its watermark. The pane's runtime follows these as they change;
// the window's first look at its first chart sets the same once, before the page's state exists.

import { optionsFromPrefs, type ChartPrefs } from "../../engine/chart/prefs";
import type { ChartOptions } from "../../engine/chart/view/types";
import type { DateLook } from "../../base/format";
import { timeframeInfo, type Timeframe } from "../../engine/timeframes";
import type { AppSettings, PointerMode } from "../../engine/workspace/types";

/** The window's switches a chart draws by. */
export type PaneLook = Pick<AppSettings, "magnet" | "magnetStrong" | "stay" | "volume" | "logScale" | "profile" | "watermark" | "grid"> & {
  hideDrawings: boolean;
  lockDrawings: boolean;
};

export function paneOptions(look: PaneLook, p: ChartPrefs, mode: PointerMode, box: number): Partial<ChartOptions> {
  return {
    magnet: look.magnet,
    magnetStrong: look.magnetStrong,
    stay: look.stay,
    volume: look.volume,
    logScale: look.logScale,
    profile: look.profile,
    watermark: look.watermark,
    grid: look.grid,
    hideDrawings: look.hideDrawings,
    lockDrawings: look.lockDrawings,
    ...optionsFromPrefs(p),
    mode,
    box,
  };
}

export function paneDateLook(p: ChartPrefs): DateLook {
  return { hour12: !!p.hour12, dateFormat: Number(p.dateFormat) || 0, weekday: p.weekday !== false };
}

/** The digits prices are shown with: the preferences' precision when set, else the symbol's. */
export function paneDigits(p: ChartPrefs, info: { digits: number } | null | undefined): number {
  const set = p.precision;
  if (typeof set === "number" && set >= 0) return set;
  return info?.digits ?? 5;
}

/** The symbol and timeframe written behind the candles. */
export function paneWatermark(symbol: string, tf: Timeframe, desc: string | null | undefined): { title: string; subtitle: string } {
  const name = timeframeInfo(tf).name;
  return { title: symbol, subtitle: desc ? `${desc}, ${name}` : name };
}
