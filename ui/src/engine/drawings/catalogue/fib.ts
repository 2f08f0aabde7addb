// Fibonacci retracement and extension.

import type { ToolDef, ToolOption } from "../tools";
import { drawGuide, drawLevels, extensionPrice, hitLevels, shownLevels as shown, nearGuide, retracementPrice } from "./levels";
import { keepSettings, putSettingsBack } from "./canvas-settings";

const fibOptions: ToolOption[] = [
  {
    key: "labelV",
    label: "Labels sit",
    kind: "select",
    def: "top",
    options: [
      { value: "top", label: "Above the line" },
      { value: "middle", label: "On the line" },
      { value: "bottom", label: "Below the line" },
    ],
  },
  { key: "logLevels", label: "Fib levels based on log scale", kind: "toggle", def: false },
];

const FIB_LEVELS = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618];
const FIBEXT_LEVELS = [0, 0.618, 1, 1.618, 2.618];


export const fib: ToolDef = {
  type: "fib",
  name: "Fibonacci retracement",
  group: "fib",
  clicks: 2,
  labels: true,
  extendable: true,
  levels: FIB_LEVELS,
  options: fibOptions,
  draw: (env, d, pts) => {
    if (pts.length < 2) return;
    const guide = d.style.trendLine !== false;
    if (guide) drawGuide(env, d, pts.slice(0, 2));
    keepSettings(env.c);
    env.c.setLineDash(d.style.dash === 1 ? [6, 4] : d.style.dash === 2 ? [2, 3] : []);
    drawLevels(env, d, pts.slice(0, 2), shown(d), (r) => retracementPrice(d, r), d.style.fill);
    putSettingsBack(env.c);
  },
  hit: (env, d, pts, x, y) => {
    if (pts.length < 2) return false;
    if (d.style.trendLine !== false && nearGuide(pts.slice(0, 2), x, y)) return true;
    return hitLevels(env, d, pts.slice(0, 2), shown(d), (r) => retracementPrice(d, r), x, y);
  },
};

export const fibext: ToolDef = {
  type: "fibext",
  name: "Fibonacci extension",
  group: "fib",
  clicks: 3,
  labels: true,
  extendable: true,
  levels: FIBEXT_LEVELS,
  options: fibOptions,
  draw: (env, d, pts) => {
    if (pts.length < 3 || d.style.trendLine !== false) drawGuide(env, d, pts);
    if (pts.length < 3) return;
    keepSettings(env.c);
    env.c.setLineDash(d.style.dash === 1 ? [6, 4] : d.style.dash === 2 ? [2, 3] : []);
    // A new extension shows bare levels; bands come only once an opacity has been chosen.
    drawLevels(env, d, pts, shown(d), (r) => extensionPrice(d, r), d.style.fill && d.style.fillAlpha !== undefined);
    putSettingsBack(env.c);
  },
  hit: (env, d, pts, x, y) => {
    if (nearGuide(pts, x, y)) return true;
    return pts.length >= 3 && hitLevels(env, d, pts, shown(d), (r) => extensionPrice(d, r), x, y);
  },
};
