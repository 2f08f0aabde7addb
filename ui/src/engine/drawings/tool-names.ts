// What the page shows of the drawing tools before their code is in: each tool's name, group and
// icon in catalogue order, and the default levels of the tools that have them. The tools' code (how
// they paint, hit and seed, their options) is a file of its own that a chart loads once it has
// drawings to paint, or once the window is idle (see `loadTools`); the toolbars, the favourites
// and the alerts on drawings name the tools from this table meanwhile. The catalogue's test holds
// the table to the tools as built.

import type { ToolGroup } from "./tools";

/** A tool as the page names it before its code is in. */
export interface ToolInfo {
  type: string;
  name: string;
  group: ToolGroup;
  icon?: string;
  levels?: number[];
}

// [type, name, group, icon when not named like its type]
const ROWS: readonly (readonly [string, string, ToolGroup, string?])[] = [
  ["trend", "Trend line", "lines"],
  ["ray", "Ray", "lines"],
  ["extended", "Extended line", "lines"],
  ["hline", "Horizontal line", "lines"],
  ["hray", "Horizontal ray", "lines"],
  ["vline", "Vertical line", "lines"],
  ["cross", "Cross line", "lines"],
  ["arrow", "Arrow", "lines"],
  ["channel", "Parallel channel", "lines"],
  ["fib", "Fibonacci retracement", "fib"],
  ["fibext", "Fibonacci extension", "fib"],
  ["rect", "Rectangle", "shapes"],
  ["ellipse", "Ellipse", "shapes"],
  ["triangle", "Triangle", "shapes"],
  ["brush", "Brush", "shapes"],
  ["long", "Long position", "measure"],
  ["short", "Short position", "measure"],
  ["measure", "Date and price range", "measure"],
  ["pricerange", "Price range", "measure"],
  ["daterange", "Date range", "measure"],
  ["text", "Text", "text"],
  ["pricelabel", "Price label", "text"],
  ["infoline", "Info line", "lines"],
  ["angle", "Trend angle", "lines"],
  ["regression", "Regression trend", "lines"],
  ["flattop", "Flat top or bottom", "lines", "channel"],
  ["disjoint", "Disjoint channel", "lines", "channel"],
  ["pitchfork", "Pitchfork", "fib", "pitchfork"],
  ["schiff", "Schiff pitchfork", "fib", "pitchfork"],
  ["modschiff", "Modified Schiff pitchfork", "fib", "pitchfork"],
  ["insidefork", "Inside pitchfork", "fib", "pitchfork"],
  ["fibchannel", "Fibonacci channel", "fib"],
  ["fibtime", "Fibonacci time zones", "fib"],
  ["fibfan", "Fibonacci speed resistance fan", "fib"],
  ["fibtrendtime", "Trend-based Fibonacci time", "fib", "fibtime"],
  ["fibcircles", "Fibonacci circles", "fib"],
  ["fibarcs", "Fibonacci speed resistance arcs", "fib"],
  ["fibspiral", "Fibonacci spiral", "fib"],
  ["pitchfan", "Pitchfan", "fib", "fibfan"],
  ["gannbox", "Gann box", "fib"],
  ["gannfan", "Gann fan", "fib", "fibfan"],
  ["xabcd", "XABCD pattern", "patterns", "xabcd"],
  ["cypher", "Cypher pattern", "patterns", "xabcd"],
  ["headshoulders", "Head and shoulders", "patterns", "headshoulders"],
  ["abcd", "ABCD pattern", "patterns", "abcd"],
  ["tripattern", "Triangle pattern", "patterns", "abcd"],
  ["threedrives", "Three drives pattern", "patterns", "wave"],
  ["elliott5", "Elliott impulse wave (1 2 3 4 5)", "patterns", "wave"],
  ["elliottabc", "Elliott correction wave (A B C)", "patterns", "wave"],
  ["elliotttri", "Elliott triangle wave (A B C D E)", "patterns", "wave"],
  ["elliottwxy", "Elliott double combo (W X Y)", "patterns", "wave"],
  ["elliottwxyxz", "Elliott triple combo (W X Y X Z)", "patterns", "wave"],
  ["cyclic", "Cyclic lines", "patterns"],
  ["timecycles", "Time cycles", "patterns"],
  ["sine", "Sine line", "patterns"],
  ["avwap", "Anchored VWAP", "measure"],
  ["vprofile", "Fixed range volume profile", "measure"],
  ["avprofile", "Anchored volume profile", "measure", "vprofile"],
  ["highlighter", "Highlighter", "shapes"],
  ["arrowmarker", "Arrow marker", "shapes"],
  ["arrowup", "Arrow mark up", "shapes"],
  ["arrowdown", "Arrow mark down", "shapes"],
  ["rotrect", "Rotated rectangle", "shapes", "rect"],
  ["path", "Path", "shapes"],
  ["polyline", "Polyline", "shapes"],
  ["circle", "Circle", "shapes", "ellipse"],
  ["arc", "Arc", "shapes", "curve"],
  ["curve", "Curve", "shapes", "curve"],
  ["dcurve", "Double curve", "shapes", "curve"],
  ["note", "Note", "text"],
  ["pricenote", "Price note", "text"],
  ["callout", "Callout", "text"],
  ["comment", "Comment", "text"],
  ["signpost", "Signpost", "text"],
  ["flag", "Flag mark", "text"],
  ["sticker", "Sticker", "text"],
  ["sector", "Sector", "measure"],
  ["fibwedge", "Fibonacci wedge", "fib", "fibarcs"],
  ["gannsquare", "Gann square", "fib", "gannbox"],
  ["forecast", "Position forecast", "measure"],
  ["table", "Table", "text"],
  ["ghostfeed", "Ghost feed", "measure"],
  ["barspattern", "Bars pattern", "measure"],
  ["image", "Image", "text"],
];

const LEVELS: Readonly<Record<string, readonly number[]>> = {
  fib: [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618],
  fibext: [0, 0.618, 1, 1.618, 2.618],
  pitchfork: [1],
  schiff: [1],
  modschiff: [1],
  insidefork: [1],
  fibchannel: [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618],
  fibtime: [0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89],
  fibfan: [0.236, 0.382, 0.5, 0.618, 0.786, 1],
  fibtrendtime: [0, 0.382, 0.618, 1, 1.382, 1.618, 2, 2.618, 3],
  fibcircles: [0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2.618],
  fibarcs: [0.236, 0.382, 0.5, 0.618, 0.786, 1],
  pitchfan: [0, 0.25, 0.382, 0.5, 0.618, 0.75, 1],
  gannbox: [0, 0.25, 0.382, 0.5, 0.618, 0.75, 1],
  gannfan: [0.125, 0.25, 0.333, 0.5, 1, 2, 3, 4, 8],
  fibwedge: [0.236, 0.382, 0.5, 0.618, 0.786, 1],
};

const INFO = new Map<string, ToolInfo>(
  ROWS.map(([type, name, group, icon]) => {
    const info: ToolInfo = { type, name, group };
    if (icon) info.icon = icon;
    const levels = LEVELS[type];
    if (levels) info.levels = levels.slice();
    return [type, Object.freeze(info)];
  }),
);

/** Every built tool, in catalogue order. */
export const toolInfos: readonly ToolInfo[] = [...INFO.values()];

/** The tool of `type` as the page names it, or undefined for a type the catalogue does not build. */
export function toolInfo(type: string): ToolInfo | undefined {
  return INFO.get(type);
}
