// The drawing toolbar's groups and the favourites list: the data and the small rules the bars
// follow, kept apart from the components so they can be checked on their own.

import { createSignal, type Accessor } from "solid-js";
import type { LocalStore } from "../../core/storage";
import { toolInfo, type ToolInfo } from "../../engine/drawings";

export interface ToolSection {
  title: string;
  tools: string[];
}

export interface ToolGroupDef {
  title: string;
  sections: ToolSection[];
}

export const TOOL_GROUPS: readonly ToolGroupDef[] = [
  {
    title: "Trend tools",
    sections: [
      { title: "Lines", tools: ["trend", "ray", "infoline", "extended", "angle", "hline", "hray", "vline", "cross", "arrow"] },
      { title: "Channels", tools: ["channel", "regression", "flattop", "disjoint"] },
      { title: "Pitchforks", tools: ["pitchfork", "schiff", "modschiff", "insidefork"] },
    ],
  },
  {
    title: "Gann and Fibonacci tools",
    sections: [
      {
        title: "Fibonacci",
        tools: ["fib", "fibext", "fibchannel", "fibtime", "fibfan", "fibtrendtime", "fibcircles", "fibspiral", "fibarcs", "fibwedge", "pitchfan"],
      },
      { title: "Gann", tools: ["gannbox", "gannsquare", "gannfan"] },
    ],
  },
  {
    title: "Patterns",
    sections: [
      { title: "Chart patterns", tools: ["xabcd", "cypher", "headshoulders", "abcd", "tripattern", "threedrives"] },
      { title: "Elliott waves", tools: ["elliott5", "elliottabc", "elliotttri", "elliottwxy", "elliottwxyxz"] },
      { title: "Cycles", tools: ["cyclic", "timecycles", "sine"] },
    ],
  },
  {
    title: "Forecasting and measurement tools",
    sections: [
      { title: "Forecasting", tools: ["long", "short", "forecast", "barspattern", "ghostfeed", "sector"] },
      { title: "Volume-based", tools: ["avwap", "vprofile", "avprofile"] },
      { title: "Measurers", tools: ["pricerange", "daterange", "measure"] },
    ],
  },
  {
    title: "Geometric shapes",
    sections: [
      { title: "Brushes", tools: ["brush", "highlighter"] },
      { title: "Arrows", tools: ["arrowmarker", "arrowup", "arrowdown"] },
      { title: "Shapes", tools: ["rect", "rotrect", "path", "circle", "ellipse", "polyline", "triangle", "arc", "curve", "dcurve"] },
    ],
  },
  {
    title: "Annotation tools",
    sections: [
      { title: "Text and notes", tools: ["text", "note", "pricenote", "callout", "comment", "pricelabel", "signpost", "flag", "sticker", "table"] },
      { title: "Content", tools: ["image"] },
    ],
  },
];

/** The group's tools that the catalogue knows, section by section (empty sections dropped). */
export function knownSections(group: ToolGroupDef, lookup: (t: string) => ToolInfo | undefined = toolInfo): { title: string; tools: ToolInfo[] }[] {
  return group.sections
    .map((s) => ({ title: s.title, tools: s.tools.map(lookup).filter((t): t is ToolInfo => !!t) }))
    .filter((s) => s.tools.length > 0);
}

export function groupTools(group: ToolGroupDef): string[] {
  return group.sections.flatMap((s) => s.tools);
}

/** The group a tool belongs to, or -1. */
export function groupOf(type: string | null): number {
  if (!type) return -1;
  return TOOL_GROUPS.findIndex((g) => groupTools(g).includes(type));
}

/** The icon of a tool's button: its own, else the one named like its type. */
export function toolIcon(tool: ToolInfo): string {
  return tool.icon ?? tool.type;
}

/** Alt-key shortcuts of the tools, by the key's code. */
export const TOOL_KEYS: Readonly<Record<string, string>> = {
  KeyT: "trend",
  KeyH: "hline",
  KeyV: "vline",
  KeyF: "fib",
  KeyR: "rect",
  KeyC: "channel",
  KeyM: "measure",
  KeyX: "text",
};

export const FAVORITES_KEY = "zentavira.favorite-tools.v1";

/** A stored favourites list made sound: known tool types only, each once, in stored order. */
export function readFavorites(raw: unknown, known: (type: string) => boolean): string[] {
  if (!Array.isArray(raw)) return [];
  const out: string[] = [];
  for (const v of raw) if (typeof v === "string" && known(v) && !out.includes(v)) out.push(v);
  return out;
}

/** Moves `from` next to `to`: after it when `from` stood before it, else before it. */
export function moveInList(list: readonly string[], from: string, to: string): string[] {
  if (from === to) return list.slice();
  const fi = list.indexOf(from);
  const ti = list.indexOf(to);
  if (fi < 0 || ti < 0) return list.slice();
  const rest = list.filter((t) => t !== from);
  const at = rest.indexOf(to);
  rest.splice(fi < ti ? at + 1 : at, 0, from);
  return rest;
}

export interface Favorites {
  list: Accessor<string[]>;
  isFavorite(type: string): boolean;
  toggleFavorite(type: string): void;
  moveFavorite(from: string, to: string): void;
}

/** The page's favourites: read once, every change writes the whole list. */
export function createFavorites(local: LocalStore, known: (type: string) => boolean = (t) => !!toolInfo(t)): Favorites {
  let raw: unknown = null;
  try {
    raw = JSON.parse(local.readText(FAVORITES_KEY) ?? "null");
  } catch {
    raw = null;
  }
  const [list, setList] = createSignal(readFavorites(raw, known));
  const put = (next: string[]) => {
    setList(next);
    local.writeJson(FAVORITES_KEY, next);
  };
  return {
    list,
    isFavorite: (type) => list().includes(type),
    toggleFavorite: (type) => put(list().includes(type) ? list().filter((t) => t !== type) : [...list(), type]),
    moveFavorite: (from, to) => {
      if (from === to || !list().includes(to) || !list().includes(from)) return;
      put(moveInList(list(), from, to));
    },
  };
}
