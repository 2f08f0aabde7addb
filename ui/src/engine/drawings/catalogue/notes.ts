// Text objects: note, price note, callout, comment, signpost, flag, sticker and table. The notes
// and callouts write into the shared text bubble; each records what it paints for its hit test.

import { restoreCanvas, setFont } from "./canvas-settings";
import type { Drawing } from "../model";
import type { DrawingEnv, PixelPoint, ToolDef, ToolOption } from "../tools";
import { alpha, FONT, fontOf, hitRecorded, type HitShapes, opt, pen, recording, recordLine, textWidth } from "./kit";
import { fillPolygon, recordBox, textBubble } from "./shape-kit";

/** Emoji are set in the emoji font of the desktop, else Debian's colour emoji font, else the text font. */
export const EMOJI_FONT = `"Segoe UI Emoji", "Noto Color Emoji", ${FONT}`;

const BUBBLE_FEAT = ["border", "wrap"];

const note1 = (t: Omit<ToolDef, "group" | "hit" | "clicks"> & { clicks?: number }): ToolDef => ({ group: "text", clicks: 1, hit: hitRecorded, ...t });

function disc(c: CanvasRenderingContext2D, x: number, y: number, r: number, colour: string): void {
  c.beginPath();
  c.arc(x, y, r, 0, Math.PI * 2);
  c.fillStyle = colour;
  c.fill();
}

/** A solid vertical line `len` px up from (x, y). */
function pole(c: CanvasRenderingContext2D, x: number, y: number, len: number, width: number, colour: string): void {
  c.strokeStyle = colour;
  c.lineWidth = width;
  c.setLineDash([]);
  c.beginPath();
  c.moveTo(x, y);
  c.lineTo(x, y - len);
  c.stroke();
}

export const note = note1({
  type: "note",
  name: "Note",
  hasText: true,
  feat: BUBBLE_FEAT,
  draw: recording(0, (env, d, pts, g) => {
    const { x, y } = pts[0]!;
    const c = env.c;
    disc(c, x, y - 16, 8, d.style.color);
    fillPolygon(c, [{ x: x - 6, y: y - 11 }, { x: x + 6, y: y - 11 }, { x, y }], d.style.color);
    disc(c, x, y - 16, 3, env.bg);
    recordBox(g, x - 8, y - 24, x + 8, y);
    textBubble(env, g, d, d.style.text || "Note", x + 14, y - 16, 0, 0.5, alpha(d.style.color, 0.16), env.text);
  }),
});

export const comment = note1({
  type: "comment",
  name: "Comment",
  hasText: true,
  feat: BUBBLE_FEAT,
  draw: recording(0, (env, d, pts, g) => {
    const { x, y } = pts[0]!;
    const c = env.c;
    const tail = [{ x, y }, { x: x + 12, y: y - 13 }, { x: x + 24, y: y - 13 }];
    fillPolygon(c, tail, d.style.color);
    recordLine(g, tail, true);
    textBubble(env, g, d, d.style.text || "Comment", x + 10, y - 12, 0, 1, d.style.color, env.bg);
  }),
});

export const signpost = note1({
  type: "signpost",
  name: "Signpost",
  hasText: true,
  feat: BUBBLE_FEAT,
  options: [
    { key: "pin", label: "Emoji pin", kind: "toggle", def: false },
    { key: "emoji", label: "Emoji", kind: "text", def: "📌" },
  ],
  draw: recording(0, (env, d, pts, g) => {
    const { x, y } = pts[0]!;
    const c = env.c;
    pole(c, x, y, 44, 1.5, d.style.color);
    disc(c, x, y, 3, d.style.color);
    recordBox(g, x - 3, y - 44, x + 3, y);
    if (opt(d, "pin") === true) {
      disc(c, x, y - 58, 14, d.style.color);
      setFont(c, `16px ${EMOJI_FONT}`);
      c.textAlign = "center";
      c.textBaseline = "middle";
      c.fillStyle = d.style.color;
      c.fillText(String(opt(d, "emoji") || "📌"), x, y - 58);
      recordBox(g, x - 14, y - 72, x + 14, y - 44);
      if (d.style.text) textBubble(env, g, d, d.style.text, x + 20, y - 58, 0, 0.5, d.style.color, env.bg);
    } else textBubble(env, g, d, d.style.text || "Signpost", x, y - 44, 0.5, 1, d.style.color, env.bg);
  }),
});

export const flag = note1({
  type: "flag",
  name: "Flag mark",
  draw: recording(0, (env, d, pts, g) => {
    const { x, y } = pts[0]!;
    const c = env.c;
    pole(c, x, y, 26, 2, d.style.color);
    fillPolygon(c, [{ x, y: y - 26 }, { x: x + 18, y: y - 20 }, { x, y: y - 14 }], d.style.color);
    recordBox(g, x - 2, y - 28, x + 20, y);
  }),
});

/** Price note and callout: a line from A to a bubble at B. */
function pointer(type: string, name: string, textOf: (env: DrawingEnv, d: Drawing) => string): ToolDef {
  return note1({
    type,
    name,
    clicks: 2,
    hasText: true,
    feat: BUBBLE_FEAT,
    draw: recording(0, (env, d, pts, g) => {
      const a = pts[0]!;
      const b = pts[1] ?? a;
      const c = env.c;
      pen(env, d);
      c.beginPath();
      c.moveTo(a.x, a.y);
      c.lineTo(b.x, b.y);
      c.stroke();
      disc(c, a.x, a.y, 3, d.style.color);
      recordLine(g, [a, b]);
      textBubble(env, g, d, textOf(env, d), b.x, b.y, b.x > a.x ? 0 : 1, 0.5, d.style.color, env.bg);
    }),
  });
}

export const pricenote = pointer("pricenote", "Price note", (env, d) => {
  const price = env.fmt(d.points[0]!.p);
  return d.style.text ? `${d.style.text}\n${price}` : price;
});

export const callout = pointer("callout", "Callout", (_env, d) => d.style.text || "Callout");

export const sticker = note1({
  type: "sticker",
  name: "Sticker",
  hasText: true,
  options: [{ key: "angle", label: "Angle, in degrees", kind: "number", def: 0, min: -180, max: 180 }],
  draw: recording(0, (env, d, pts, g) => {
    const { x, y } = pts[0]!;
    const c = env.c;
    const size = Math.max(16, 2 * (d.style.size || 14));
    const text = d.style.text || "🚀";
    const turn = ((Number(opt(d, "angle")) || 0) * Math.PI) / 180;
    setFont(c, `${size}px ${EMOJI_FONT}`);
    const w = c.measureText(text).width;
    const h = size * 1.2;
    c.save();
    c.translate(x, y);
    c.rotate(turn);
    c.textAlign = "center";
    c.textBaseline = "middle";
    c.fillStyle = d.style.color;
    c.fillText(text, 0, 0);
    restoreCanvas(c);
    // The box of the turned text, as the screen sees it.
    const cos = Math.abs(Math.cos(turn));
    const sin = Math.abs(Math.sin(turn));
    const bw = w * cos + h * sin;
    const bh = w * sin + h * cos;
    recordBox(g, x - bw / 2, y - bh / 2, x + bw / 2, y + bh / 2);
  }),
});

// ---------------------------------------------------------------------------------------------
// Table.

export const DEFAULT_TABLE = "Level | Price\nSupport | \nResistance | ";

/** The table's cells: a row a line of the text, cells split at "|" and trimmed. */
export function tableCells(text: string): string[][] {
  return (text || DEFAULT_TABLE).split("\n").map((row) => row.split("|").map((cell) => cell.trim()));
}

export interface TableLayout {
  cells: string[][];
  size: number;
  widths: number[];
  row: number;
  w: number;
  h: number;
}

const rowFont = (d: Drawing, size: number, r: number) => fontOf(d, size, r === 0 && opt(d, "heading") === true ? 600 : 400);

// A table's cells by its text: a repainted chart lays out the same tables every frame.
const cellsByText = new Map<string, string[][]>();

function cellsOf(text: string): string[][] {
  let cells = cellsByText.get(text);
  if (!cells) {
    if (cellsByText.size >= 200) cellsByText.clear();
    cellsByText.set(text, (cells = tableCells(text)));
  }
  return cells;
}

export function tableLayout(c: CanvasRenderingContext2D, d: Drawing): TableLayout {
  const cells = cellsOf(d.style.text);
  const size = Math.max(11, Math.min(20, d.style.size || 12));
  let cols = 0;
  for (const r of cells) cols = Math.max(cols, r.length);
  const widths = new Array<number>(cols).fill(40);
  cells.forEach((r, i) => {
    const font = rowFont(d, size, i);
    setFont(c, font);
    r.forEach((cell, j) => (widths[j] = Math.max(widths[j]!, textWidth(c, font, cell) + 16)));
  });
  const row = size + 12;
  return { cells, size, widths, row, w: widths.reduce((a, b) => a + b, 0), h: cells.length * row };
}

const TABLE_OPTIONS: ToolOption[] = [
  { key: "heading", label: "First row is a heading", kind: "toggle", def: true },
  {
    key: "align",
    label: "Text alignment",
    kind: "select",
    def: "left",
    options: [
      { value: "left", label: "Left" },
      { value: "center", label: "Centre" },
      { value: "right", label: "Right" },
    ],
  },
  { key: "bg", label: "Background", kind: "toggle", def: true },
];

function paintTable(env: DrawingEnv, d: Drawing, g: HitShapes, p: PixelPoint): void {
  const c = env.c;
  const lay = tableLayout(c, d);
  const { x, y } = p;
  c.setLineDash([]);
  if (opt(d, "bg") === true) {
    c.fillStyle = d.style.fillColor ? alpha(d.style.fillColor, d.style.fillAlpha ?? 1) : env.bg;
    c.fillRect(x, y, lay.w, lay.h);
  }
  if (opt(d, "heading") === true) {
    c.fillStyle = alpha(d.style.color, 0.16);
    c.fillRect(x, y, lay.w, lay.row);
  }
  c.strokeStyle = d.style.borderColor || d.style.color;
  c.lineWidth = 1;
  c.strokeRect(x, y, lay.w, lay.h);
  c.beginPath();
  for (let i = 1; i < lay.cells.length; i++) {
    c.moveTo(x, y + i * lay.row);
    c.lineTo(x + lay.w, y + i * lay.row);
  }
  let cx = x;
  for (let j = 0; j < lay.widths.length - 1; j++) {
    cx += lay.widths[j]!;
    c.moveTo(cx, y);
    c.lineTo(cx, y + lay.h);
  }
  c.stroke();
  const align = String(opt(d, "align"));
  c.fillStyle = d.style.textColor || env.text;
  c.textBaseline = "middle";
  c.textAlign = align === "center" || align === "right" ? align : "left";
  lay.cells.forEach((r, i) => {
    setFont(c, rowFont(d, lay.size, i));
    let left = x;
    r.forEach((cell, j) => {
      const w = lay.widths[j]!;
      const tx = align === "center" ? left + w / 2 : align === "right" ? left + w - 8 : left + 8;
      c.fillText(cell, tx, y + i * lay.row + lay.row / 2);
      left += w;
    });
  });
  recordBox(g, x, y, x + lay.w, y + lay.h);
}

export const table = note1({
  type: "table",
  name: "Table",
  hasText: true,
  options: TABLE_OPTIONS,
  draw: recording(0, (env, d, pts, g) => {
    paintTable(env, d, g, pts[0]!);
  }),
});

export const noteTools: readonly ToolDef[] = [note, pricenote, callout, comment, signpost, flag, sticker, table];
