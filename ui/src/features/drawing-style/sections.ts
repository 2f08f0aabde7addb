// Which tabs the drawing settings dialog has for a drawing.

import { toolByType } from "../../engine/drawings/catalogue/catalogue";

/** The dialog's tabs, in order, for a tool and a drawing with that many points. */
export function settingsTabs(type: string, points: number): string[] {
  const tool = toolByType(type);
  const out: string[] = [];
  if (tool?.position || tool?.options?.some((o) => o.tab === "inputs")) out.push("Inputs");
  out.push("Style");
  if (tool?.hasText || tool?.caption) out.push("Text");
  if (tool && tool.clicks !== 0 && points <= 8) out.push("Coordinates");
  out.push("Visibility");
  return out;
}
