// Pitchforks: a median line from a start point through the middle of the second and third points,
// and level lines parallel to it at ratios of the half width between those two points.

import type { PixelPoint, ToolDef, ToolOption } from "../tools";
import { far, fillOf, fillPoly, hitRecorded, labelsShown, levelText, line, lineUntilThird, opt, pen, plainText, recordLine } from "./kit";
import { shownLevels as levelsOf } from "./levels";

export type ForkType = "pitchfork" | "schiff" | "modschiff" | "insidefork";

const forkOptions: ToolOption[] = [
  { key: "extendLines", label: "Extend lines", kind: "toggle", def: true },
  { key: "median", label: "Median line", kind: "toggle", def: true },
  { key: "medianColor", label: "Median colour", kind: "color", def: "" },
  {
    key: "medianStyle",
    label: "Median style",
    kind: "select",
    def: 0,
    options: [
      { value: "0", label: "Solid" },
      { value: "1", label: "Dashed" },
      { value: "2", label: "Dotted" },
    ],
  },
  { key: "medianWidth", label: "Median width", kind: "select", def: 1.5, options: ["1", "1.5", "2", "3", "4"].map((v) => ({ value: v, label: `${v} px` })) },
];

const mid = (p: PixelPoint, q: PixelPoint): PixelPoint => ({ x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 });

/** The median's start S and the point P it passes through; M is the middle of B and C. */
export function forkMedian(type: string, a: PixelPoint, b: PixelPoint, c: PixelPoint): { S: PixelPoint; P: PixelPoint; M: PixelPoint } {
  const M = mid(b, c);
  const S = type === "schiff" ? { x: a.x, y: (a.y + b.y) / 2 } : type === "modschiff" || type === "insidefork" ? mid(a, b) : a;
  return { S, P: type === "insidefork" ? c : M, M };
}

function fork(type: ForkType, name: string): ToolDef {
  return {
    type,
    name,
    group: "fib",
    clicks: 3,
    icon: "pitchfork",
    fillable: true,
    levels: [1],
    options: forkOptions,
    draw: lineUntilThird((env, d, pts, rec) => {
      const c = env.c;
      pen(env, d);
      const [A, B, C] = [pts[0]!, pts[1]!, pts[2]!];
      const { S, P, M } = forkMedian(type, A, B, C);
      const E = opt(d, "extendLines") === true ? far(S, P, env) : { x: 2 * P.x - S.x, y: 2 * P.y - S.y };
      const D = { x: E.x - P.x, y: E.y - P.y };
      const W = { x: (B.x - C.x) / 2, y: (B.y - C.y) / 2 };
      const at = (v: number, side: number): PixelPoint => ({ x: M.x + side * v * W.x, y: M.y + side * v * W.y });
      const plus = (p: PixelPoint): PixelPoint => ({ x: p.x + D.x, y: p.y + D.y });
      const levels = levelsOf(d);
      const top = levels.length ? levels[levels.length - 1]!.v : 0;
      if (d.style.fill && top > 0) {
        c.fillStyle = fillOf(d, 0.08);
        fillPoly(c, [at(top, 1), plus(at(top, 1)), plus(at(top, -1)), at(top, -1)]);
      }
      if (opt(d, "median") === true) {
        const style = Number(opt(d, "medianStyle"));
        c.strokeStyle = String(opt(d, "medianColor")) || d.style.color;
        c.lineWidth = Number(opt(d, "medianWidth")) || 1.5;
        c.setLineDash(style === 1 ? [6, 4] : style === 2 ? [2, 3] : []);
        line(c, S, E, env);
        recordLine(rec, [S, E]);
        pen(env, d);
      }
      // Levels keep the line colour until the user edits them; then each has its own colour and text.
      const edited = d.style.levels !== undefined;
      for (const l of levels) {
        c.strokeStyle = edited ? l.c : d.style.color;
        for (const side of [1, -1]) {
          const p = at(l.v, side);
          line(c, p, plus(p), env);
          recordLine(rec, [p, plus(p)]);
        }
        if (edited && labelsShown(d)) {
          const p = at(l.v, 1);
          plainText(c, levelText(d, l), p.x + 6, p.y, l.c, 10, "left");
        }
      }
      c.strokeStyle = d.style.color;
      c.setLineDash([4, 4]);
      line(c, A, B, env);
      line(c, B, C, env);
      recordLine(rec, [A, B, C]);
    }),
    hit: hitRecorded,
  };
}

export const pitchfork = fork("pitchfork", "Pitchfork");
export const schiff = fork("schiff", "Schiff pitchfork");
export const modschiff = fork("modschiff", "Modified Schiff pitchfork");
export const insidefork = fork("insidefork", "Inside pitchfork");
