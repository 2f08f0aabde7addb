// Sketches of the further line, Fibonacci, Gann, pattern and cycle tools for the drawing tools'
// test page: points as (bars back from the newest shown, share of the price range).

import type { DrawingStyle } from "../../../src/engine/drawings/model";

export interface LineSketch {
  type: string;
  at: [number, number][];
  style?: Partial<DrawingStyle>;
  /** Looks changed for the hit test: shading and texts are not what a pointer picks a drawing by. */
  hitStyle?: Partial<DrawingStyle>;
  /** The tool whose painting is what a pointer hits (the rest is painted but not hit). */
  hitAs?: string;
}

const fork: [number, number][] = [[44, 0.45], [28, 0.78], [20, 0.28]];
const xabcd: [number, number][] = [[44, 0.3], [36, 0.78], [28, 0.45], [20, 0.66], [10, 0.2]];
const seven: [number, number][] = [[46, 0.3], [40, 0.58], [34, 0.45], [27, 0.8], [20, 0.45], [14, 0.6], [8, 0.28]];
const six: [number, number][] = [[44, 0.2], [37, 0.5], [31, 0.35], [23, 0.82], [16, 0.62], [9, 0.76]];
const four: [number, number][] = [[42, 0.25], [32, 0.7], [22, 0.4], [12, 0.62]];

const sketches: LineSketch[] = [
  { type: "infoline", at: [[40, 0.25], [15, 0.7]] },
  { type: "angle", at: [[40, 0.3], [15, 0.65]], hitAs: "trend" },
  { type: "regression", at: [[46, 0.5], [6, 0.5]], hitStyle: { o: { pearson: false } } },
  { type: "flattop", at: [[42, 0.3], [12, 0.55], [30, 0.75]], style: { o: { prices: true } }, hitStyle: { o: { prices: false } } },
  { type: "disjoint", at: [[42, 0.25], [12, 0.45], [30, 0.8]], style: { text: "Disjoint", rightEnd: true } },
  { type: "pitchfork", at: fork },
  { type: "schiff", at: fork, style: { o: { medianStyle: 1 } } },
  { type: "modschiff", at: fork, style: { o: { extendLines: false } } },
  {
    type: "insidefork",
    at: fork,
    style: { levels: [{ v: 0.5, c: "#e8b24a", on: true }, { v: 1, c: "#4fc3a1", on: true }, { v: 1.5, c: "#b388ff", on: true }] },
  },
  { type: "fibchannel", at: [[44, 0.12], [14, 0.3], [44, 0.42]] },
  { type: "fibtime", at: [[46, 0.5], [42, 0.5]], style: { o: { bg: true } }, hitStyle: { o: { bg: false } } },
  { type: "fibfan", at: [[44, 0.15], [12, 0.8]], style: { o: { grid: true } } },
  { type: "fibtrendtime", at: [[46, 0.3], [36, 0.7], [40, 0.5]] },
  { type: "fibcircles", at: [[30, 0.5], [24, 0.6]] },
  { type: "fibarcs", at: [[36, 0.15], [22, 0.5]] },
  { type: "fibspiral", at: [[28, 0.5], [24, 0.56]] },
  { type: "pitchfan", at: [[44, 0.5], [20, 0.8], [20, 0.25]] },
  { type: "gannbox", at: [[40, 0.22], [12, 0.78]], style: { o: { angles: true, bottom: true } } },
  { type: "gannfan", at: [[44, 0.2], [30, 0.45]] },
  { type: "xabcd", at: xabcd },
  { type: "cypher", at: [[44, 0.7], [36, 0.25], [28, 0.5], [20, 0.15], [10, 0.65]] },
  { type: "headshoulders", at: seven },
  { type: "abcd", at: four },
  { type: "tripattern", at: [[44, 0.15], [36, 0.85], [26, 0.3], [16, 0.65]] },
  { type: "threedrives", at: [[46, 0.15], [40, 0.4], [34, 0.25], [27, 0.55], [20, 0.4], [14, 0.72], [8, 0.5]] },
  { type: "elliott5", at: six },
  { type: "elliottabc", at: four, style: { o: { degree: "9" } } },
  { type: "elliotttri", at: six.map(([b, p], i) => [b, 0.5 + (p - 0.5) * (1 - i / 8)] as [number, number]), style: { o: { degree: "6" } } },
  { type: "elliottwxy", at: four, style: { o: { degree: "8" } } },
  { type: "elliottwxyxz", at: six, style: { o: { degree: "10" } } },
  { type: "cyclic", at: [[44, 0.5], [36, 0.5]] },
  { type: "timecycles", at: [[40, 0.3], [30, 0.3]] },
  { type: "sine", at: [[40, 0.7], [30, 0.3]] },
  { type: "fibwedge", at: [[40, 0.45], [12, 0.85], [12, 0.2]] },
  { type: "gannsquare", at: [[40, 0.22], [12, 0.78]], style: { o: { ratio: true } }, hitStyle: { o: { ratio: false } } },
];

/** Every sketch, with shading switched off for the hit test. */
export const LINE_SKETCHES: readonly LineSketch[] = sketches.map((s) => ({
  ...s,
  hitStyle: { fill: false, ...s.hitStyle, o: { ...s.style?.o, ...s.hitStyle?.o } },
}));
