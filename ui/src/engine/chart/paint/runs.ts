// Renderer of one indicator run in the pane whose scale it uses: the shaded band between two
// outputs, then each output as a line, step, area, histogram or dots. Works in CSS pixels on
// the ratio transform.

import { DEFAULT_FILL_ALPHA, DEFAULT_LINE_WIDTH, type OutputKind } from "../../indicators/types";
import { DASHES } from "../view/kernels";
import type { PaintFrame } from "../model/frame";
import type { IndicatorRun, ViewPane } from "../view/types";
import { rgba, type ChartTheme } from "../theme";

export function drawRun(ctx: CanvasRenderingContext2D, v: PaintFrame, theme: ChartTheme, run: IndicatorRun, pane: ViewPane): void {
  if (v.from > v.to || run.out.length === 0) return;
  const { def, inst } = run;
  const style = inst.style;
  const shifts = def.shifts?.(inst.params);
  const a = Math.max(0, v.from - 1);
  const b = Math.min(v.last, v.to + 1);
  const valueAt = (o: number, i: number) => {
    const j = i - (shifts?.[o] ?? 0);
    const s = run.out[o];
    return s && j >= 0 && j < s.length ? s[j]! : Number.NaN;
  };

  if (def.fill && style?.fill !== false) {
    const [p, q] = def.fill;
    const color = style?.fillColor ?? style?.outputs?.[p]?.color ?? def.outputs[p]?.color ?? theme.line;
    ctx.fillStyle = rgba(color, style?.fillAlpha ?? DEFAULT_FILL_ALPHA);
    let i = a;
    while (i <= b) {
      while (i <= b && !(Number.isFinite(valueAt(p, i)) && Number.isFinite(valueAt(q, i)))) i++;
      const start = i;
      while (i <= b && Number.isFinite(valueAt(p, i)) && Number.isFinite(valueAt(q, i))) i++;
      if (i - start < 1) continue;
      ctx.beginPath();
      for (let k = start; k < i; k++) ctx.lineTo(v.xOf(k), v.yIn(pane, valueAt(p, k)));
      for (let k = i - 1; k >= start; k--) ctx.lineTo(v.xOf(k), v.yIn(pane, valueAt(q, k)));
      ctx.closePath();
      ctx.fill();
    }
  }

  const zeroY = Math.max(pane.top, Math.min(pane.top + pane.h, v.yIn(pane, 0)));
  for (let o = 0; o < def.outputs.length; o++) {
    const out = def.outputs[o]!;
    const os = style?.outputs?.[o];
    if (os?.hidden) continue;
    const color = os?.color ?? out.color;
    const width = os?.width ?? DEFAULT_LINE_WIDTH;
    const kind: OutputKind = os?.kind ?? out.kind;
    if (kind === "line" || kind === "step" || kind === "area") {
      ctx.lineWidth = width;
      ctx.lineJoin = "round";
      ctx.setLineDash(DASHES[os?.dash ?? 0] as number[]);
      ctx.strokeStyle = color;
      ctx.beginPath();
      let pen = false;
      let prevY = 0;
      for (let i = a; i <= b; i++) {
        const val = valueAt(o, i);
        if (!Number.isFinite(val)) {
          pen = false;
          continue;
        }
        const x = v.xOf(i);
        const y = v.yIn(pane, val);
        if (!pen) ctx.moveTo(x, y);
        else {
          if (kind === "step") ctx.lineTo(x, prevY);
          ctx.lineTo(x, y);
        }
        pen = true;
        prevY = y;
      }
      ctx.stroke();
      ctx.setLineDash([]);
      if (kind === "area") {
        ctx.fillStyle = rgba(color, 0.14);
        let i = a;
        while (i <= b) {
          while (i <= b && !Number.isFinite(valueAt(o, i))) i++;
          const start = i;
          while (i <= b && Number.isFinite(valueAt(o, i))) i++;
          if (i <= start) continue;
          ctx.beginPath();
          ctx.moveTo(v.xOf(start), zeroY);
          for (let k = start; k < i; k++) ctx.lineTo(v.xOf(k), v.yIn(pane, valueAt(o, k)));
          ctx.lineTo(v.xOf(i - 1), zeroY);
          ctx.closePath();
          ctx.fill();
        }
      }
    } else if (kind === "hist") {
      const w = 0.72 * v.spacing;
      const byCandle = out.colorBy === "candle";
      for (let pass = 0; pass < 2; pass++) {
        const positive = pass === 0;
        ctx.beginPath();
        for (let i = a; i <= b; i++) {
          const val = valueAt(o, i);
          if (!Number.isFinite(val)) continue;
          const pos = byCandle ? v.bars.close[i]! >= v.bars.open[i]! : val >= 0;
          if (pos !== positive) continue;
          const y = v.yIn(pane, val);
          ctx.rect(v.xOf(i) - w / 2, Math.min(y, zeroY), w, Math.max(1 / v.dpr, Math.abs(y - zeroY)));
        }
        ctx.fillStyle = os?.color
          ? rgba(os.color, positive ? 0.75 : 0.45)
          : positive
            ? rgba(theme.up, 0.75)
            : rgba(theme.down, 0.75);
        ctx.fill();
      }
    } else {
      const rad = Math.max(1, Math.min(2.2 + width - DEFAULT_LINE_WIDTH, 0.22 * v.spacing + width - DEFAULT_LINE_WIDTH));
      ctx.beginPath();
      for (let i = a; i <= b; i++) {
        const val = valueAt(o, i);
        if (!Number.isFinite(val)) continue;
        const x = v.xOf(i);
        const y = v.yIn(pane, val);
        ctx.moveTo(x + rad, y);
        ctx.arc(x, y, rad, 0, 2 * Math.PI);
      }
      ctx.fillStyle = color;
      ctx.fill();
    }
  }
}
