// The theme and colour overrides on the document, so the style sheets and the charts (which
// read the CSS variables) follow the settings.

import type { AppSettings, ColorOverride } from "../../engine/workspace/types";
import { cleanColors } from "./settings";

const COLOR_VARS: Readonly<Record<ColorOverride, string>> = Object.freeze({ up: "--up", down: "--down", background: "--chart-bg" });

export function applyTheme(doc: Document, theme: AppSettings["theme"], colors: AppSettings["colors"]): void {
  const root = doc.documentElement;
  root.setAttribute("data-theme", theme);
  const kept = cleanColors(colors);
  for (const name of Object.keys(COLOR_VARS) as ColorOverride[]) {
    const value = kept[name];
    if (value === undefined) root.style.removeProperty(COLOR_VARS[name]);
    else root.style.setProperty(COLOR_VARS[name], value);
  }
}
