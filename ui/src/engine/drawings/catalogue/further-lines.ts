// The further line, Fibonacci, Gann, pattern and cycle tools, in catalogue order.

import type { ToolDef } from "../tools";
import { cyclic, sine, timecycles } from "./cycles";
import { fibarcs, fibchannel, fibcircles, fibfan, fibspiral, fibtime, fibtrendtime, fibwedge, pitchfan } from "./fib2";
import { insidefork, modschiff, pitchfork, schiff } from "./forks";
import { gannbox, gannfan, gannsquare } from "./gann";
import { angle, disjoint, flattop, infoline, regression } from "./lines2";
import { abcd, cypher, elliott5, elliottabc, elliotttri, elliottwxy, elliottwxyxz, headshoulders, threedrives, tripattern, xabcd } from "./patterns";

export const furtherLineTools: readonly ToolDef[] = [
  infoline, angle, regression, flattop, disjoint, pitchfork, schiff, modschiff, insidefork, fibchannel, fibtime, fibfan,
  fibtrendtime, fibcircles, fibarcs, fibspiral, pitchfan, gannbox, gannfan, xabcd, cypher, headshoulders, abcd, tripattern,
  threedrives, elliott5, elliottabc, elliotttri, elliottwxy, elliottwxyxz, cyclic, timecycles, sine, fibwedge, gannsquare,
];
