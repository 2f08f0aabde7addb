// Where a repainted frame's drawing time goes, by kind of canvas call: the 2D context's calls are
// wrapped while the chart paints its drawings, each call is sorted into a kind (text, a dashed
// stroke, a stroke with curves, a large fill, ...) with its count and size, and a kind's cost is
// what the frame saves with that kind's calls left out. The software canvas records calls and
// lays their pixels when the frame is read, so timing the calls themselves would show only the
// recording; leaving a kind out takes both its script and its pixels away.

/** A kind of call: how many a frame makes and how large they are. */
export interface OpKind {
  kind: string;
  calls: number;
  /** Summed size per frame: characters for texts, bounding-box pixels for paths and rectangles. */
  size: number;
  /** The tools making most of them, with their calls a frame. */
  tools: string;
}

/** The path being built since the last beginPath, as much as the kinds need. */
const path = { points: 0, curve: false, round: false, rects: 0, minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };

function reset(): void {
  path.points = 0;
  path.curve = false;
  path.round = false;
  path.rects = 0;
  path.minX = path.minY = Infinity;
  path.maxX = path.maxY = -Infinity;
}

function see(x: number, y: number): void {
  path.points++;
  if (x < path.minX) path.minX = x;
  if (y < path.minY) path.minY = y;
  if (x > path.maxX) path.maxX = x;
  if (y > path.maxY) path.maxY = y;
}

/** The path's bounding box in pixels, cut to the 1200 × 600 canvas. */
function area(): number {
  if (path.points === 0) return 0;
  const w = Math.max(0, Math.min(1200, path.maxX) - Math.max(0, path.minX));
  const h = Math.max(0, Math.min(600, path.maxY) - Math.max(0, path.minY));
  return Math.max(w, 1) * Math.max(h, 1);
}

/** How far the path reaches out of the canvas (a stroke laid far out of sight). */
function reachesOut(): boolean {
  return path.minX < -50 || path.minY < -50 || path.maxX > 1250 || path.maxY > 650;
}

function shape(): string {
  if (path.round) return "rounded rect";
  if (path.curve) return "curve";
  if (path.rects > 0 && path.points === path.rects * 2) return "rect path";
  if (path.points === 2 && (path.minX === path.maxX || path.minY === path.maxY)) return "h/v line";
  return path.points <= 2 ? "line" : "polyline";
}

function strokeKind(c: CanvasRenderingContext2D): string {
  const dashed = c.getLineDash().length > 0 ? " dashed" : "";
  const out = reachesOut() ? " reaching out" : "";
  return `stroke ${shape()}${dashed}${out}`;
}

function fillKind(c: CanvasRenderingContext2D): string {
  const a = area();
  const big = a >= 20_000 ? " large" : "";
  const fs = c.fillStyle;
  const see = c.globalAlpha < 1 || (typeof fs === "string" && fs.startsWith("rgba")) ? " translucent" : "";
  return `fill ${shape()}${big}${see}`;
}

/** Counting (and leaving out) only while the chart paints its drawings. */
let on = false;
let knocked: string | null = null;
const counts = new Map<string, { calls: number; size: number; tools: Map<string, number> }>();
/** The tool of the drawing being painted. */
let tool = "";

function count(kind: string, size: number): boolean {
  let k = counts.get(kind);
  if (!k) counts.set(kind, (k = { calls: 0, size: 0, tools: new Map() }));
  k.calls++;
  k.size += size;
  k.tools.set(tool, (k.tools.get(tool) ?? 0) + 1);
  return kind !== knocked;
}

type Fn = (...a: never[]) => unknown;

/** Wraps the context's calls once; `paintList` of the chart's input turns the counting on. */
export function wrapCanvas(): void {
  const P = CanvasRenderingContext2D.prototype as unknown as Record<string, Fn>;
  const wrap = (name: string, make: (orig: Fn) => Fn) => {
    const orig = P[name]!;
    P[name] = make(orig);
  };
  const pathCall = (name: string, onCall: (a: number[]) => void) =>
    wrap(name, (orig) =>
      function (this: CanvasRenderingContext2D, ...a: never[]) {
        if (on) onCall(a as unknown as number[]);
        return orig.apply(this, a);
      },
    );
  pathCall("beginPath", () => reset());
  pathCall("moveTo", (a) => see(a[0]!, a[1]!));
  pathCall("lineTo", (a) => see(a[0]!, a[1]!));
  pathCall("rect", (a) => {
    path.rects++;
    see(a[0]!, a[1]!);
    see(a[0]! + a[2]!, a[1]! + a[3]!);
  });
  pathCall("roundRect", (a) => {
    path.round = true;
    see(a[0]!, a[1]!);
    see(a[0]! + a[2]!, a[1]! + a[3]!);
  });
  pathCall("arc", (a) => {
    path.curve = true;
    see(a[0]! - a[2]!, a[1]! - a[2]!);
    see(a[0]! + a[2]!, a[1]! + a[2]!);
  });
  pathCall("ellipse", (a) => {
    path.curve = true;
    const r = Math.max(a[2]!, a[3]!);
    see(a[0]! - r, a[1]! - r);
    see(a[0]! + r, a[1]! + r);
  });
  pathCall("quadraticCurveTo", (a) => {
    path.curve = true;
    see(a[0]!, a[1]!);
    see(a[2]!, a[3]!);
  });
  pathCall("bezierCurveTo", (a) => {
    path.curve = true;
    see(a[0]!, a[1]!);
    see(a[2]!, a[3]!);
    see(a[4]!, a[5]!);
  });
  const drawCall = (name: string, kindOf: (c: CanvasRenderingContext2D, a: never[]) => [string, number]) =>
    wrap(name, (orig) =>
      function (this: CanvasRenderingContext2D, ...a: never[]) {
        if (on) {
          const [kind, size] = kindOf(this, a);
          if (!count(kind, size)) return name === "measureText" ? orig.apply(this, a) : undefined;
        }
        return orig.apply(this, a);
      },
    );
  drawCall("stroke", (c) => [strokeKind(c), area()]);
  drawCall("fill", (c) => [fillKind(c), area()]);
  drawCall("fillText", (_c, a) => ["fillText", String(a[0]).length]);
  drawCall("strokeText", (_c, a) => ["strokeText", String(a[0]).length]);
  // A measurement is never left out (the texts would move); its count is shown.
  drawCall("measureText", (_c, a) => ["measureText", String(a[0]).length]);
  const rectKind = (what: string) => (_c: CanvasRenderingContext2D, a: never[]): [string, number] => {
    const n = a as unknown as number[];
    const s = Math.abs(n[2]! * n[3]!);
    return [`${what}${s >= 20_000 ? " large" : ""}`, s];
  };
  drawCall("fillRect", rectKind("fillRect"));
  drawCall("strokeRect", rectKind("strokeRect"));
  drawCall("drawImage", () => ["drawImage", 0]);
  drawCall("clip", () => ["clip", 0]);
  // Saves and restores are counted, never left out (a restore left out would leave the canvas turned).
  for (const name of ["save", "restore", "setTransform", "translate", "rotate", "scale"]) {
    wrap(name, (orig) =>
      function (this: CanvasRenderingContext2D, ...a: never[]) {
        if (on) count(`(${name})`, 0);
        return orig.apply(this, a);
      },
    );
  }
}

/** Turns counting on while `paint` runs: the chart's drawings, not its own picture. */
export function counting<T>(paint: () => T): T {
  on = true;
  try {
    return paint();
  } finally {
    on = false;
  }
}

/** The drawings painted from here on are of this tool. */
export function paintingTool(type: string): void {
  tool = type;
}

/** Starts counting afresh, with `kind` (or nothing) left out. */
export function startCount(kind: string | null): void {
  counts.clear();
  knocked = kind;
}

/** The kinds seen since `startCount`, per frame over `frames`. */
export function kindsSeen(frames: number): OpKind[] {
  return [...counts].map(([kind, v]) => ({
    kind,
    calls: v.calls / frames,
    size: v.size / frames,
    tools: [...v.tools].sort((a, b) => b[1] - a[1]).slice(0, 4).map(([t, n]) => `${t} ${Math.round(n / frames)}`).join(", "),
  }));
}

/** Whether a kind may be left out (measurements, saves and transforms may not). */
export function knockable(kind: string): boolean {
  return kind !== "measureText" && !kind.startsWith("(");
}
