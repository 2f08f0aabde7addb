// Text objects: free text and the price label.

import type { Drawing } from "../model";
import type { DrawingEnv, ToolDef } from "../tools";
import { keepSettings, putSettingsBack, restoreCanvas, setFont } from "./canvas-settings";
import { alpha, fontOf, inBox, inkOf, segDist, wrapLines } from "./kit";

interface TextLayout {
  lines: string[];
  row: number;
  w: number;
  h: number;
}

function textLayout(env: DrawingEnv, d: Drawing): TextLayout {
  const c = env.c;
  const size = d.style.size || 12;
  setFont(c, fontOf(d, size, 400));
  const text = d.style.text || "Text";
  const lines = d.style.wrap ? wrapLines(c, text, 240) : text.split("\n");
  let w = 0;
  for (const l of lines) w = Math.max(w, c.measureText(l).width);
  const row = size + 4;
  return { lines, row, w, h: lines.length * row };
}

export const text: ToolDef = {
  type: "text",
  name: "Text",
  group: "text",
  clicks: 1,
  hasText: true,
  feat: ["box", "wrap"],
  draw: (env, d, pts) => {
    const c = env.c;
    const p = pts[0]!;
    keepSettings(c);
    const lay = textLayout(env, d);
    if (d.style.box || d.style.border) {
      c.beginPath();
      c.roundRect(p.x - 6, p.y - 6, lay.w + 12, lay.h + 10, 4);
      if (d.style.box) {
        c.fillStyle = alpha(d.style.fillColor || d.style.color, d.style.fillAlpha ?? 0.14);
        c.fill();
      }
      if (d.style.border) {
        c.setLineDash([]);
        c.lineWidth = 1;
        c.strokeStyle = d.style.borderColor || d.style.color;
        c.stroke();
      }
    }
    c.fillStyle = inkOf(d);
    c.textAlign = "left";
    c.textBaseline = "top";
    for (let i = 0; i < lay.lines.length; i++) c.fillText(lay.lines[i]!, p.x, p.y + i * lay.row);
    putSettingsBack(c);
  },
  hit: (env, d, pts, x, y) => {
    const p = pts[0]!;
    env.c.save();
    const lay = textLayout(env, d);
    restoreCanvas(env.c);
    // With a backdrop the painted box, grown as a text box is, answers, not only the letters inside it.
    if (d.style.box || d.style.border) return inBox(x, y, p.x - 6, p.y - 6, p.x + lay.w + 6, p.y + lay.h + 4, 3);
    return inBox(x, y, p.x, p.y, p.x + lay.w, p.y + lay.h, 3);
  },
};

function priceLabelShape(env: DrawingEnv, d: Drawing): { text: string; size: number; half: number; w: number } {
  const price = env.fmt(d.points[0]!.p);
  const text = d.style.text ? `${d.style.text}  ${price}` : price;
  const size = Math.max(10, Math.min(20, Math.min(d.style.size || 12, 14)));
  setFont(env.c, fontOf(d, size));
  return { text, size, half: size * 0.5 + 4, w: env.c.measureText(text).width + 14 };
}

export const pricelabel: ToolDef = {
  type: "pricelabel",
  name: "Price label",
  group: "text",
  clicks: 1,
  hasText: true,
  draw: (env, d, pts) => {
    const c = env.c;
    const p = pts[0]!;
    keepSettings(c);
    const s = priceLabelShape(env, d);
    c.beginPath();
    c.moveTo(p.x, p.y);
    c.lineTo(p.x + 8, p.y - s.half);
    c.lineTo(p.x + 8 + s.w, p.y - s.half);
    c.lineTo(p.x + 8 + s.w, p.y + s.half);
    c.lineTo(p.x + 8, p.y + s.half);
    c.closePath();
    c.fillStyle = d.style.color;
    c.fill();
    if (d.style.border) {
      c.setLineDash([]);
      c.lineWidth = 1;
      c.strokeStyle = d.style.borderColor || env.text;
      c.stroke();
    }
    c.fillStyle = d.style.textColor || env.bg;
    c.textAlign = "left";
    c.textBaseline = "middle";
    c.fillText(s.text, p.x + 14, p.y + 1);
    putSettingsBack(c);
  },
  hit: (env, d, pts, x, y) => {
    const p = pts[0]!;
    env.c.save();
    const s = priceLabelShape(env, d);
    restoreCanvas(env.c);
    if (inBox(x, y, p.x + 8, p.y - s.half, p.x + 8 + s.w, p.y + s.half, 3)) return true;
    // The tip: inside its triangle or within 3 px of its sides.
    const tip = [p, { x: p.x + 8, y: p.y - s.half }, { x: p.x + 8, y: p.y + s.half }];
    if (x >= p.x && x <= p.x + 8 && Math.abs(y - p.y) <= ((x - p.x) / 8) * s.half) return true;
    return segDist(x, y, tip[0]!, tip[1]!) <= 3 || segDist(x, y, tip[0]!, tip[2]!) <= 3;
  },
};
