// The canvas chart of one pane: the widget around the view model. It owns the two canvases (the
// picture and the overlay above it), the resize observer, the countdown timer and the frame
// loop, and hands each frame to the renderers. Pointer editing and drawings come on top of it.

import { drawMain, MainScratch } from "../paint/main";
import { drawOverlay } from "../paint/overlay";
import { readChartTheme, type ChartTheme } from "../theme";
import { ViewCore } from "./core";
import { CHART_FONT, COMPARE_COLORS } from "./kernels";
import type { ChartViewEvents } from "./types";

const COUNTDOWN_MS = 500;
const FONT_WEIGHTS = [400, 500, 600];

export class ChartView extends ViewCore {
  readonly host: HTMLElement;
  readonly main: HTMLCanvasElement;
  readonly over: HTMLCanvasElement;
  readonly mctx: CanvasRenderingContext2D;
  readonly octx: CanvasRenderingContext2D;
  theme: ChartTheme;
  private readonly ro: ResizeObserver;
  private readonly timer: ReturnType<typeof setInterval>;
  private readonly motionQuery: MediaQueryList | null;
  private readonly scratch = new MainScratch();
  private destroyed = false;
  private readonly onPointerMove = (ev: PointerEvent) => this.pointerAt(ev.offsetX, ev.offsetY);
  private readonly onPointerLeave = () => this.pointerAt(null, null);
  private readonly onMotion = () => (this.reducedMotion = !!this.motionQuery?.matches);

  constructor(host: HTMLElement, events: ChartViewEvents = {}) {
    super(events);
    this.host = host;
    const doc = host.ownerDocument;
    const canvas = () => {
      const c = doc.createElement("canvas");
      c.style.cssText = "position:absolute;left:0;top:0;width:100%;height:100%;display:block";
      host.appendChild(c);
      return c;
    };
    this.main = canvas();
    this.over = canvas();
    this.over.tabIndex = 0;
    this.over.style.outline = "none";
    this.mctx = this.main.getContext("2d", { alpha: false })!;
    this.octx = this.over.getContext("2d")!;
    this.theme = readChartTheme(host);
    this.motionQuery = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;
    this.reducedMotion = !!this.motionQuery?.matches;
    this.motionQuery?.addEventListener("change", this.onMotion);
    this.over.addEventListener("pointermove", this.onPointerMove);
    this.over.addEventListener("pointerleave", this.onPointerLeave);
    this.ro = new ResizeObserver(() => this.resize());
    this.ro.observe(host);
    this.timer = setInterval(() => {
      if (this.series.length > 0 && this.meta.countdown) this.invalidate(true, false);
    }, COUNTDOWN_MS);
    // Canvas text does not make the page load a font, so ask for the weights the chart uses.
    const fonts = doc.fonts;
    if (fonts) {
      const repaint = () => !this.destroyed && this.invalidate();
      void Promise.all(FONT_WEIGHTS.map((w) => fonts.load(`${w} 11px ${CHART_FONT}`).catch(() => []))).then(repaint);
      void fonts.ready.then(repaint);
    }
    this.resize();
  }

  destroy(): void {
    this.destroyed = true;
    this.ro.disconnect();
    clearInterval(this.timer);
    if (this.raf) cancelAnimationFrame(this.raf);
    this.raf = 0;
    this.motionQuery?.removeEventListener("change", this.onMotion);
    this.over.removeEventListener("pointermove", this.onPointerMove);
    this.over.removeEventListener("pointerleave", this.onPointerLeave);
    this.main.remove();
    this.over.remove();
  }

  refreshTheme(): void {
    this.theme = readChartTheme(this.host);
    this.invalidate();
  }

  /** Pointer position in CSS px inside the host, or null when it left. */
  pointerAt(x: number | null, y: number | null): void {
    this.mouse = x === null || y === null ? null : { x, y };
    this.invalidate(false, true);
  }

  protected override requestFrame(): void {
    if (this.raf || this.destroyed) return;
    this.raf = requestAnimationFrame((t) => this.frame(t));
  }

  private frame(now: number): void {
    this.raf = 0;
    const dt = this.lastFrame ? Math.min(50, now - this.lastFrame) : 16;
    const moving = this.step(dt);
    if (moving) this.dirtyMain = this.dirtyOver = true;
    this.render();
    if (moving) {
      this.lastFrame = now;
      this.requestFrame();
    } else this.lastFrame = 0;
  }

  render(): void {
    if (this.dirtyMain) {
      this.dirtyMain = false;
      drawMain(this.mctx, this, this.theme, this.scratch);
      this.afterMainPaint();
    }
    if (this.dirtyOver) {
      this.dirtyOver = false;
      this.paintOverlay();
    }
  }

  private paintOverlay(): void {
    const idx = this.legendIndex();
    const legend = this.legendInfo(idx, (k) => COMPARE_COLORS[k % COMPARE_COLORS.length]!);
    this.events.onLegend?.(legend);
    const cross = this.crossIndex();
    const crossTime = cross < 0 ? null : this.series.time[cross]!;
    if (crossTime !== this.lastCross) {
      this.lastCross = crossTime;
      this.events.onCrosshair?.(crossTime);
    }
    drawOverlay(this.octx, this, this.theme, legend);
  }

  resize(): void {
    const box = this.host.getBoundingClientRect();
    const w = Math.max(1, Math.floor(box.width));
    const h = Math.max(1, Math.floor(box.height));
    const dpr = (typeof devicePixelRatio === "number" && devicePixelRatio) || 1;
    if (w === this.w && h === this.h && dpr === this.dpr && this.main.width > 0 && this.main.width === Math.round(w * dpr)) return;
    this.w = w;
    this.h = h;
    this.dpr = dpr;
    for (const c of [this.main, this.over]) {
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
    }
    this.layout();
    this.dirtyMain = this.dirtyOver = true;
    this.render();
  }

  snapshot(): string {
    this.dirtyMain = true;
    this.render();
    return this.main.toDataURL("image/png");
  }

  picture(maxWidth = 1280): string {
    this.mouse = null;
    this.dirtyMain = this.dirtyOver = true;
    this.render();
    const scale = Math.min(1, maxWidth / this.main.width);
    const c = this.host.ownerDocument.createElement("canvas");
    c.width = Math.max(1, Math.round(this.main.width * scale));
    c.height = Math.max(1, Math.round(this.main.height * scale));
    const ctx = c.getContext("2d")!;
    ctx.fillStyle = this.theme.bg;
    ctx.fillRect(0, 0, c.width, c.height);
    ctx.drawImage(this.main, 0, 0, c.width, c.height);
    return c.toDataURL("image/jpeg", 0.82);
  }
}
