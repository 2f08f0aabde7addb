// Chart patterns and Elliott waves: a path through labelled points, with shaded triangles, dashed
// extra lines and dotted ratio lines carrying the ratio of two legs' price moves.

import { setFont } from "./canvas-settings";
import type { Drawing } from "../model";
import type { PixelPoint, ToolDef, ToolOption } from "../tools";
import { far, fillOf, fillPoly, fontOf, hitRecorded, inkOf, label, labelsShown, line, opt, pen, recordLine, recording, strokePoly } from "./kit";

export const WAVE_DEGREES: readonly string[] = [
  "Supermillennium", "Millennium", "Submillennium", "Grand supercycle", "Supercycle", "Cycle", "Primary", "Intermediate",
  "Minor", "Minute", "Minuette", "Subminuette", "Micro", "Submicro", "Minuscule",
];

const ROMAN = ["0", "I", "II", "III", "IV", "V"];

/** A wave point's label as written at a degree: numerals, case and parentheses by degree. */
export function waveLabel(text: string, degree: number): string {
  let out = text;
  if (/^[0-5]$/.test(text) && !(degree === 7 || degree === 8)) out = ROMAN[Number(text)]!;
  if (degree >= 9) out = out.toLowerCase();
  if (degree % 2 === 1 || degree === 4) out = `(${out})`;
  return out;
}

interface PatternSpec {
  type: string;
  name: string;
  icon: string;
  labels: readonly string[];
  triangles?: readonly (readonly [number, number, number])[];
  /** (a, b, o, c): a dotted line Pa-Pb carrying |Q(o+1) - Qo| / |Q(c+1) - Qc|. */
  ratios?: readonly (readonly [number, number, number, number])[];
  /** (i, j): a dashed line from Pi through Pj to the edge. */
  extras?: readonly (readonly [number, number])[];
  wave?: boolean;
}

const waveOptions: ToolOption[] = [
  { key: "degree", label: "Degree", kind: "select", def: 7, options: WAVE_DEGREES.map((name, i) => ({ value: String(i), label: name })) },
  { key: "showWave", label: "Wave line", kind: "toggle", def: true },
];

/** The size of a pattern's point labels: the style's, 12 for the default 14, kept to 10..24. */
function pointLabelSize(d: Drawing): number {
  const s = d.style.size;
  return Math.max(10, Math.min(24, !s || s === 14 ? 12 : s));
}

function pattern(spec: PatternSpec): ToolDef {
  const tris = spec.triangles ?? [];
  return {
    type: spec.type,
    name: spec.name,
    group: "patterns",
    icon: spec.icon,
    clicks: spec.labels.length,
    labels: true,
    ink: true,
    fillable: tris.length > 0 || undefined,
    options: spec.wave ? waveOptions : undefined,
    draw: recording(1, (env, d, pts, rec) => {
      const c = env.c;
      const n = pts.length;
      if (d.style.fill) {
        c.fillStyle = fillOf(d, 0.14);
        for (const [i, j, k] of tris) if (k < n) fillPoly(c, [pts[i]!, pts[j]!, pts[k]!]);
      }
      pen(env, d);
      if (!spec.wave || opt(d, "showWave") === true) {
        strokePoly(c, pts);
        recordLine(rec, pts);
      }
      c.setLineDash([5, 4]);
      for (const [i, j] of spec.extras ?? []) {
        if (j >= n) continue;
        const end = far(pts[i]!, pts[j]!, env);
        line(c, pts[i]!, end, env);
        recordLine(rec, [pts[i]!, end]);
      }
      if (labelsShown(d)) {
        c.lineWidth = 1;
        c.setLineDash([3, 4]);
        const Q = d.points;
        for (const [a, b, o, k] of spec.ratios ?? []) {
          if (b >= n) continue;
          line(c, pts[a]!, pts[b]!, env);
          const legO = Q[o + 1] && Q[o] ? Math.abs(Q[o + 1]!.p - Q[o]!.p) : NaN;
          if (!Q[k] || !Q[k + 1] || Q[k + 1]!.p === Q[k]!.p || !Number.isFinite(legO)) continue;
          const ratio = legO / Math.abs(Q[k + 1]!.p - Q[k]!.p);
          label(env, ratio.toFixed(3), (pts[a]!.x + pts[b]!.x) / 2, (pts[a]!.y + pts[b]!.y) / 2, env.bg, inkOf(d), 0.5, 10);
        }
        writePointLabels(c, d, pts, spec);
      }
    }),
    hit: hitRecorded,
  };
}

function writePointLabels(c: CanvasRenderingContext2D, d: Drawing, pts: readonly PixelPoint[], spec: PatternSpec): void {
  const size = pointLabelSize(d);
  const degree = Number(opt(d, "degree"));
  setFont(c, fontOf(d, size, 600));
  c.fillStyle = inkOf(d);
  c.textAlign = "center";
  c.textBaseline = "middle";
  pts.forEach((p, i) => {
    const raw = spec.labels[i];
    if (!raw) return;
    const text = spec.wave ? waveLabel(raw, degree) : raw;
    const other = pts[i === 0 ? 1 : i - 1];
    // Above a point at least as high as its neighbour, below one lower than it.
    const above = !other || p.y <= other.y;
    c.fillText(text, p.x, above ? p.y - (size + 1) : p.y + size + 2);
  });
}

const XABCD_RATIOS = [[0, 2, 1, 0], [1, 3, 2, 1], [2, 4, 3, 2]] as const;
const XABCD_TRIS = [[0, 1, 2], [2, 3, 4]] as const;

export const xabcd = pattern({ type: "xabcd", name: "XABCD pattern", icon: "xabcd", labels: ["X", "A", "B", "C", "D"], triangles: XABCD_TRIS, ratios: XABCD_RATIOS });
export const cypher = pattern({ type: "cypher", name: "Cypher pattern", icon: "xabcd", labels: ["X", "A", "B", "C", "D"], triangles: XABCD_TRIS, ratios: XABCD_RATIOS });
export const headshoulders = pattern({
  type: "headshoulders",
  name: "Head and shoulders",
  icon: "headshoulders",
  labels: ["", "Left shoulder", "", "Head", "", "Right shoulder", ""],
  triangles: [[0, 1, 2], [2, 3, 4], [4, 5, 6]],
  extras: [[2, 4]],
});
export const abcd = pattern({ type: "abcd", name: "ABCD pattern", icon: "abcd", labels: ["A", "B", "C", "D"], ratios: [[0, 2, 1, 0], [1, 3, 2, 1]] });
export const tripattern = pattern({
  type: "tripattern",
  name: "Triangle pattern",
  icon: "abcd",
  labels: ["A", "B", "C", "D"],
  triangles: [[0, 1, 2], [1, 2, 3]],
  extras: [[0, 2], [1, 3]],
});
export const threedrives = pattern({
  type: "threedrives",
  name: "Three drives pattern",
  icon: "wave",
  labels: ["", "1", "", "2", "", "3", ""],
  ratios: [[1, 3, 2, 1], [3, 5, 4, 3]],
});
export const elliott5 = pattern({ type: "elliott5", name: "Elliott impulse wave (1 2 3 4 5)", icon: "wave", labels: ["0", "1", "2", "3", "4", "5"], wave: true });
export const elliottabc = pattern({ type: "elliottabc", name: "Elliott correction wave (A B C)", icon: "wave", labels: ["0", "A", "B", "C"], wave: true });
export const elliotttri = pattern({ type: "elliotttri", name: "Elliott triangle wave (A B C D E)", icon: "wave", labels: ["0", "A", "B", "C", "D", "E"], wave: true });
export const elliottwxy = pattern({ type: "elliottwxy", name: "Elliott double combo (W X Y)", icon: "wave", labels: ["0", "W", "X", "Y"], wave: true });
export const elliottwxyxz = pattern({ type: "elliottwxyxz", name: "Elliott triple combo (W X Y X Z)", icon: "wave", labels: ["0", "W", "X", "Y", "X", "Z"], wave: true });
