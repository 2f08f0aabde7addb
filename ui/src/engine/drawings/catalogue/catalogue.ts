// The catalogue: every tool type in the order tools are listed (the assistant lists them in this
// order too), and the definitions of those built so far. A type without a definition is listed
// as not available, so nothing offers it yet.

import { provideTools, type ToolDef } from "../tools";
import { paintArea, paintAreaOfBox, paintReach } from "./area";
import { captionText } from "./caption";
import { fib, fibext } from "./fib";
import { furtherLineTools } from "./further-lines";
import { furtherShapeTools } from "./further-shapes";
import { setToolLookup } from "./kit";
import { arrow, channel, cross, extended, hline, hray, ray, trend, vline } from "./lines";
import { daterange, measure, pricerange } from "./measure";
import { long, short } from "./position";
import { brush, ellipse, rect, triangle } from "./shapes";
import { pricelabel, text } from "./text";

export const TOOL_ORDER: readonly string[] = [
  "trend", "ray", "extended", "hline", "hray", "vline", "cross", "arrow", "channel", "fib", "fibext", "rect", "ellipse",
  "triangle", "brush", "long", "short", "measure", "pricerange", "daterange", "text", "pricelabel",
  "infoline", "angle", "regression", "flattop", "disjoint", "pitchfork", "schiff", "modschiff", "insidefork", "fibchannel",
  "fibtime", "fibfan", "fibtrendtime", "fibcircles", "fibarcs", "fibspiral", "pitchfan", "gannbox", "gannfan", "xabcd",
  "cypher", "headshoulders", "abcd", "tripattern", "threedrives", "elliott5", "elliottabc", "elliotttri", "elliottwxy",
  "elliottwxyxz", "cyclic", "timecycles", "sine", "avwap", "vprofile", "avprofile", "highlighter", "arrowmarker", "arrowup",
  "arrowdown", "rotrect", "path", "polyline", "circle", "arc", "curve", "dcurve", "note", "pricenote", "callout", "comment",
  "signpost", "flag", "sticker", "sector", "fibwedge", "gannsquare", "forecast", "table", "ghostfeed", "barspattern", "image",
];

/** A caption tool paints its drawing's text after itself. */
function withCaption(t: ToolDef): ToolDef {
  if (!t.caption) return t;
  const draw = t.draw;
  return {
    ...t,
    draw: (env, d, pts) => {
      draw(env, d, pts);
      captionText(env, d, pts);
    },
  };
}

/** Every tool reports where its drawings may paint. */
function withArea(t: ToolDef): ToolDef {
  if (t.area) return t;
  return { ...t, area: (env, d, pts) => paintArea(t, env, d, pts), areaOfBox: (env, d, box) => paintAreaOfBox(t, env, d, box), reach: (env, d, out) => paintReach(t, env, d, out) };
}

const BUILT: readonly ToolDef[] = [
  trend, ray, extended, hline, hray, vline, cross, arrow, channel, fib, fibext, rect, ellipse, triangle, brush, long, short,
  measure, pricerange, daterange, text, pricelabel, ...furtherLineTools, ...furtherShapeTools,
].map((t) => withArea(withCaption(t)));

const byType = new Map(BUILT.map((t) => [t.type, t]));

/** The built tools, in catalogue order. */
export const allTools: readonly ToolDef[] = TOOL_ORDER.flatMap((type) => byType.get(type) ?? []);

/** Every catalogue entry and whether its tool can be used yet. */
export const toolCatalogue: readonly { type: string; available: boolean }[] = TOOL_ORDER.map((type) => ({ type, available: byType.has(type) }));

export function toolByType(type: string): ToolDef | undefined {
  return byType.get(type);
}

setToolLookup(toolByType);
provideTools(toolByType);
