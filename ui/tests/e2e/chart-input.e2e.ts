// Chart input in Debian's Chromium: real pointer, wheel and key input on the real chart widget,
// with the symbol's drawing store behind it, on fixed fixture bars.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { buildPages, launchChromium, ORIGIN, servePages } from "./harness";

const PAGE = `${ORIGIN}/tests/e2e/pages/chart-input.html`;

let browser: Browser;

beforeAll(async () => {
  buildPages();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
});

async function openContext(): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: { width: 900, height: 560 } });
  await servePages(context);
  return context;
}

async function openPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(PAGE);
  await page.waitForFunction(() => "chartInput" in window);
  return page;
}

type State = Awaited<ReturnType<typeof stateOf>>;
const stateOf = (page: Page) => page.evaluate(() => window.chartInput.state());
const settle = (page: Page) => page.waitForFunction(() => window.chartInput.settled());
const list = (page: Page) => page.evaluate(() => window.chartInput.list());
const log = (page: Page) => page.evaluate(() => window.chartInput.log.splice(0));

/** Waits until more than `ms` have passed since the last pointer sample, so a release is no fling. */
const pastFlingWindow = (page: Page, ms = 80) =>
  page.waitForFunction((ms) => {
    const s = window.chartInput.view.samples;
    return s.length === 0 || performance.now() - s[s.length - 1]!.t > ms;
  }, ms);

async function drag(page: Page, from: [number, number], to: [number, number], opts: { fling?: boolean; steps?: number } = {}): Promise<void> {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: opts.steps ?? 8 });
  if (!opts.fling) await pastFlingWindow(page);
  await page.mouse.up();
}

async function click(page: Page, at: [number, number]): Promise<void> {
  await page.mouse.move(...at);
  await page.mouse.down();
  await page.mouse.up();
}

describe("chart input", () => {
  let context: BrowserContext;
  let page: Page;

  beforeEach(async () => {
    await context?.close();
    context = await openContext();
    page = await openPage(context);
  });

  afterAll(async () => {
    await context?.close();
  });

  it("a drag pans by the distance moved, without a fling when the pointer rested", async () => {
    const before = await stateOf(page);
    await drag(page, [400, 200], [300, 220]);
    await settle(page);
    const after = await stateOf(page);
    expect(after.right - before.right).toBeCloseTo(100 / before.spacing, 6);
  });

  it("a fling glides on after a quick release and stops by itself", async () => {
    const before = await stateOf(page);
    // A quick throw, played inside the page so a busy machine cannot stretch the gesture: the
    // pointer moves 20 px every 4 ms and is let go at once. The glide's speed is read in the same
    // task as the release: a later read may come after a slow machine's frames already ended it.
    const released = await page.evaluate(() => {
      const over = window.chartInput.view.over;
      const r = over.getBoundingClientRect();
      const send = (type: string, x: number) =>
        over.dispatchEvent(new PointerEvent(type, { clientX: r.left + x, clientY: r.top + 200, button: 0, buttons: type === "pointerup" ? 0 : 1, pointerId: 1, bubbles: true, isPrimary: true }));
      const until = (t: number) => {
        while (performance.now() < t) {
          // the hand moving
        }
      };
      send("pointerdown", 500);
      let t = performance.now();
      for (let x = 480; x >= 300; x -= 20) {
        until((t += 4));
        send("pointermove", x);
      }
      send("pointerup", 300);
      return window.chartInput.state();
    });
    expect(released.velocity).toBeLessThan(-0.25);
    expect(released.velocity).toBeGreaterThanOrEqual(-6);
    await settle(page);
    const after = await stateOf(page);
    expect(after.velocity).toBe(0);
    expect(after.right - before.right).toBeGreaterThan(200 / before.spacing);
  });

  it("the wheel zooms about the bar under the pointer", async () => {
    const at = 300;
    const before = await stateOf(page);
    const barBefore = await page.evaluate((x) => window.chartInput.view.indexAt(x), at);
    await page.mouse.move(at, 200);
    await page.mouse.wheel(0, -240);
    await settle(page);
    const after = await stateOf(page);
    expect(after.spacing).toBeGreaterThan(before.spacing);
    expect(after.spacing).toBeCloseTo(before.spacing * Math.exp(240 * 0.0016), 3);
    const barAfter = await page.evaluate((x) => window.chartInput.view.indexAt(x), at);
    expect(barAfter).toBeCloseTo(barBefore, 3);
  });

  it("dragging the axes stretches the price range and the bar spacing", async () => {
    const s = await stateOf(page);
    const priceX = s.plotW + 20;
    await drag(page, [priceX, 200], [priceX, 250]);
    const stretched = await stateOf(page);
    expect(stretched.auto).toBe(false);
    expect((stretched.max - stretched.min) / (s.max - s.min)).toBeCloseTo(Math.exp(0.006 * 50), 3);
    await drag(page, [400, s.plotBottom + 10], [350, s.plotBottom + 10]);
    const wider = await stateOf(page);
    expect(wider.spacing).toBeCloseTo(s.spacing * Math.exp(0.006 * 50), 3);
    // a double click on the price axis gives the scale back to the chart
    await page.mouse.dblclick(priceX, 200);
    expect((await stateOf(page)).auto).toBe(true);
  });

  it("an overlay left with nothing on it is cleared once, not again at every paint", async () => {
    await page.mouse.move(400, 200);
    await page.evaluate(() => {
      window.chartInput.render();
      const w = window as unknown as { overlayClears: number };
      w.overlayClears = 0;
      const ctx = window.chartInput.view.octx;
      const clear = ctx.clearRect;
      ctx.clearRect = function (...a: Parameters<typeof clear>) {
        w.overlayClears++;
        return clear.apply(this, a);
      };
    });
    const clears = () => page.evaluate(() => (window as unknown as { overlayClears: number }).overlayClears);
    // The pointer leaves the chart: its crosshair is cleared away...
    await page.mouse.move(850, 520);
    await page.evaluate(() => window.chartInput.render());
    await expect.poll(clears).toBe(1);
    // ...and paints that still have nothing for the overlay leave the empty canvas alone.
    const after = await page.evaluate(() => {
      const { view } = window.chartInput;
      for (let i = 0; i < 3; i++) {
        view.invalidate();
        view.render();
      }
      const ctx = view.octx;
      return ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data.every((v) => v === 0);
    });
    expect(after).toBe(true);
    expect(await clears()).toBe(1);
    // The pointer back over the plot draws its crosshair again.
    await page.mouse.move(400, 200);
    await page.evaluate(() => window.chartInput.render());
    await expect.poll(clears).toBe(2);
  });

  it("a chart made out of the page takes no size there, and its host's once put in place", async () => {
    const { whileOut, inPage } = await page.evaluate(() => window.chartInput.madeOutOfPage());
    // A new canvas keeps its own size while out: nothing is painted at a size it will not show at.
    expect(whileOut).toEqual({ w: 300, h: 150 });
    expect(inPage).toEqual({ w: 400, h: 300 });
  });

  it("a pane separator keeps its pane between 8 % and 60 % of the plot", async () => {
    await page.evaluate(() => {
      window.chartInput.view.setIndicators([{ uid: "rsi", def: "rsi", params: { length: 14 } }]);
      window.chartInput.render();
    });
    let s = await stateOf(page);
    const sepY = s.panes[1]!.top + 1;
    await drag(page, [300, sepY], [300, 5]);
    s = await stateOf(page);
    expect(s.panes[1]!.h / s.plotBottom).toBeCloseTo(0.6, 2);
    await drag(page, [300, s.panes[1]!.top + 1], [300, s.plotBottom - 2]);
    s = await stateOf(page);
    expect(s.panes[1]!.h / s.plotBottom).toBeCloseTo(0.08, 1);
    expect(s.panes[1]!.h).toBeGreaterThanOrEqual(0.08 * s.plotBottom - 1);
  });

  it("a two-click drawing equals the same drawing made by one drag", async () => {
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await drag(page, [200, 150], [420, 260]);
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await click(page, [200, 150]);
    await page.mouse.move(420, 260, { steps: 5 });
    await click(page, [420, 260]);
    const [dragged, clicked] = await list(page);
    expect(dragged!.points).toHaveLength(2);
    expect(clicked!.points).toEqual(dragged!.points);
    expect(clicked!.type).toBe("trend");
    expect((await stateOf(page)).tool).toBeNull();
  });

  it("a locked drawing can be selected but not moved, reshaped, erased or copied by a drag", async () => {
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await drag(page, [200, 150], [420, 260]);
    const cases = [
      { name: "own lock", lock: (d: { locked?: boolean }) => (d.locked = true), all: false },
      { name: "all drawings locked", lock: () => {}, all: true },
    ];
    for (const c of cases) {
      await page.evaluate(
        ([own, all]) => {
          const ci = window.chartInput;
          for (const d of ci.store.list) d.locked = own ? true : undefined;
          if (!own) for (const d of ci.store.list) delete d.locked;
          ci.setOptions({ lockDrawings: all as boolean });
        },
        [!c.all, c.all],
      );
      const before = await list(page);
      await drag(page, [310, 205], [350, 300]); // the body
      await drag(page, [200, 150], [250, 100]); // a handle
      await page.keyboard.down("Control");
      await drag(page, [310, 205], [330, 330]); // a copy
      await page.keyboard.up("Control");
      await page.evaluate(() => window.chartInput.setOptions({ mode: "eraser" }));
      await click(page, [310, 205]);
      await page.evaluate(() => window.chartInput.setOptions({ mode: "none" }));
      const after = await list(page);
      expect(after.map((d) => d.points), c.name).toEqual(before.map((d) => d.points));
      expect((await stateOf(page)).selected, c.name).toBe(before[0]!.id);
    }
    // unlocked, the same drag moves it
    await page.evaluate(() => {
      for (const d of window.chartInput.store.list) delete d.locked;
      window.chartInput.setOptions({ lockDrawings: false });
    });
    const before = await list(page);
    await drag(page, [310, 205], [350, 300]);
    expect((await list(page))[0]!.points).not.toEqual(before[0]!.points);
  });

  it("a box's corner and edge handles move only their own coordinates", async () => {
    await page.evaluate(() => window.chartInput.setTool("box"));
    await drag(page, [200, 150], [420, 300]);
    const [box] = await list(page);
    const [a, b] = box!.points as [{ t: number; p: number }, { t: number; p: number }];
    const cases: { handle: [number, number]; to: [number, number]; moves: ("a.t" | "a.p" | "b.t" | "b.p")[] }[] = [
      { handle: [310, 150], to: [310, 100], moves: ["a.p"] }, // middle of the first point's edge
      { handle: [310, 300], to: [310, 340], moves: ["b.p"] },
      { handle: [200, 225], to: [150, 225], moves: ["a.t"] }, // middle of the first point's side
      { handle: [420, 225], to: [480, 225], moves: ["b.t"] },
      { handle: [200, 300], to: [170, 330], moves: ["a.t", "b.p"] }, // corner 2
      { handle: [420, 150], to: [450, 120], moves: ["a.p", "b.t"] }, // corner 3
    ];
    for (const c of cases) {
      await page.evaluate((pts) => {
        const d = window.chartInput.store.list[0]!;
        d.points = pts;
        window.chartInput.render();
      }, [a, b]);
      const before = await page.evaluate(() => window.chartInput.list()[0]!.points);
      await drag(page, c.handle, c.to);
      const after = (await list(page))[0]!.points;
      const moved = (["a.t", "a.p", "b.t", "b.p"] as const).filter((k) => {
        const [i, f] = [k[0] === "a" ? 0 : 1, k[2] as "t" | "p"];
        return after[i]![f] !== before[i]![f];
      });
      expect(moved, `handle at ${c.handle}`).toEqual(c.moves);
    }
  });

  it("Shift binds a point to its anchor, the magnet snaps to the bar's prices, Ctrl-drag copies", async () => {
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await page.keyboard.down("Shift");
    await drag(page, [200, 150], [420, 163]); // nearly level: bound level
    await page.keyboard.up("Shift");
    const [level] = await list(page);
    expect(level!.points[1]!.p).toBe(level!.points[0]!.p);

    await page.evaluate(() => {
      window.chartInput.setOptions({ magnet: true });
      window.chartInput.setTool("hline");
    });
    const target = await page.evaluate(() => {
      const v = window.chartInput.view;
      const i = Math.round(v.indexAt(300));
      return { x: v.xOf(i), y: v.yIn(v.panes[0]!, v.series.high[i]!) - 6, high: v.series.high[i]! }; // above the high: it is the nearest price
    });
    await click(page, [target.x, target.y]);
    expect((await list(page))[1]!.points[0]!.p).toBe(target.high);
    await page.evaluate(() => window.chartInput.setOptions({ magnet: false }));

    // the magnet's line goes away so the press finds the level trend line
    await page.evaluate(() => window.chartInput.store.remove(window.chartInput.list()[1]!.id));
    const before = await list(page);
    const at = await page.evaluate(([t, p]) => window.chartInput.at(t!, p!), [before[0]!.points[0]!.t, before[0]!.points[0]!.p]);
    await page.keyboard.down("Control");
    await drag(page, [at.x + 60, at.y], [at.x + 80, at.y + 120]);
    await page.keyboard.up("Control");
    const after = await list(page);
    expect(after).toHaveLength(2);
    expect(after[0]!.points).toEqual(before[0]!.points);
    expect(after[1]!.type).toBe("trend");
    expect(after[1]!.id).not.toBe(before[0]!.id);
    expect(after[1]!.points).not.toEqual(before[0]!.points);
  });

  it("a press by the plot's right edge opens the quick menu; a trade line is dragged and dropped", async () => {
    const s = await stateOf(page);
    await click(page, [s.plotW - 10, 200]);
    expect((await log(page)).some((l) => l.startsWith("menu "))).toBe(true);
    const y = await page.evaluate(() => {
      const v = window.chartInput.view;
      const main = v.panes[0]!;
      const price = (main.scale.min + main.scale.max) / 2;
      v.setTradeLines([{ id: "sl", draggable: true, price, color: "#f06a6a", label: "SL", dashed: true }]);
      window.chartInput.render();
      return v.yIn(main, price);
    });
    await drag(page, [300, y], [300, y + 40]);
    const dropped = (await log(page)).find((l) => l.startsWith("trade "));
    const want = await page.evaluate((yy) => window.chartInput.view.priceIn(window.chartInput.view.panes[0]!, yy), y + 40);
    expect(dropped).toBe(`trade sl ${want.toFixed(2)}`);
  });

  it("double clicks finish an open-ended drawing, edit a drawing, reset the price axis and return the time axis", async () => {
    await page.evaluate(() => window.chartInput.setTool("path"));
    await click(page, [200, 150]);
    await click(page, [260, 220]);
    await page.mouse.dblclick(330, 180);
    const [path] = await list(page);
    // the double click's second press placed a point of its own, which goes again
    expect(path!.points).toHaveLength(3);
    expect((await stateOf(page)).creating).toBe(-1);

    await page.evaluate(() => (window.chartInput.view.events.onEditDrawing = (d) => window.chartInput.log.push(`edit ${(d as { id: string }).id}`)));
    await log(page);
    await page.mouse.dblclick(230, 185);
    expect(await log(page)).toContain(`edit ${path!.id}`);

    const s = await stateOf(page);
    await drag(page, [400, s.plotBottom + 10], [300, s.plotBottom + 10]);
    await drag(page, [300, 200], [500, 200]);
    await page.mouse.dblclick(400, s.plotBottom + 10);
    await settle(page);
    const back = await stateOf(page);
    expect(back.spacing).toBe(8);
    expect(back.right).toBeCloseTo(await page.evaluate(() => window.chartInput.view.liveRight()), 6);
  });

  it("Enter finishes an open-ended drawing; Delete removes the selection; the eraser and the zoom area act on the price pane", async () => {
    await page.evaluate(() => window.chartInput.setTool("path"));
    await click(page, [200, 150]);
    await click(page, [260, 220]);
    await page.keyboard.press("Enter");
    expect((await list(page))[0]!.points).toHaveLength(2);
    await page.keyboard.press("Delete");
    expect(await list(page)).toHaveLength(0);

    await page.evaluate(() => window.chartInput.setTool("hline"));
    await click(page, [300, 200]);
    await page.evaluate(() => window.chartInput.setOptions({ mode: "eraser" }));
    await click(page, [300, 200]);
    expect(await list(page)).toHaveLength(0);

    await page.evaluate(() => window.chartInput.setOptions({ mode: "zoom" }));
    const before = await stateOf(page);
    await drag(page, [200, 100], [400, 300]);
    const zoomed = await stateOf(page);
    expect(zoomed.auto).toBe(false);
    expect(zoomed.spacing).toBeCloseTo(before.spacing * (before.plotW / 200), 1);
  });

  it("pick mode picks a bar; a right click on a drawing names it to the menu", async () => {
    await page.evaluate(() => window.chartInput.view.setPickMode(true));
    await click(page, [300, 200]);
    const picked = await page.evaluate(() => Math.round(window.chartInput.view.indexAt(300)));
    expect(await log(page)).toContain(`picked ${picked}`);
    await page.evaluate(() => {
      window.chartInput.view.setPickMode(false);
      window.chartInput.setTool("hline");
    });
    await click(page, [300, 200]);
    const [line] = await list(page);
    await log(page);
    await page.mouse.click(350, 200, { button: "right" });
    expect((await log(page)).some((l) => l.startsWith("menu ") && l.endsWith(line!.id))).toBe(true);
  });

  it("a paste with the pointer over the price pane puts the first point at the pointer; a clone goes 4 bars on", async () => {
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await drag(page, [200, 150], [420, 260]);
    await page.keyboard.press("Control+C");
    await page.mouse.move(500, 320);
    await page.keyboard.press("Control+V");
    const [orig, pasted] = await list(page);
    const at = await page.evaluate(() => {
      const v = window.chartInput.view;
      return { t: v.timeOfIndex(Math.round(v.indexAt(500))), p: v.priceIn(v.panes[0]!, 320) };
    });
    expect(pasted!.points[0]!.t).toBe(at.t);
    expect(pasted!.points[0]!.p).toBeCloseTo(at.p, 6);
    expect(await page.evaluate(() => window.chartInput.view.cloneSelected())).toBe(true);
    const clone = (await list(page))[2]!;
    const bars = await page.evaluate(
      ([a, b]) => window.chartInput.view.indexOfTime(b!) - window.chartInput.view.indexOfTime(a!),
      [pasted!.points[0]!.t, clone.points[0]!.t],
    );
    expect(bars).toBe(4);
    expect(orig!.id).not.toBe(clone.id);
  });

  it("a paste with the pointer away from the chart lands 4 bars later and 3 % of the range higher", async () => {
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await drag(page, [200, 150], [420, 260]);
    await page.keyboard.press("Control+C");
    await page.mouse.move(850, 540); // off the chart
    const s = await stateOf(page);
    await page.keyboard.press("Control+V");
    const [orig, copy] = await list(page);
    expect(copy).toBeDefined();
    expect(copy!.id).not.toBe(orig!.id);
    const bars = await page.evaluate(
      ([a, b]) => window.chartInput.view.indexOfTime(b!) - window.chartInput.view.indexOfTime(a!),
      [orig!.points[0]!.t, copy!.points[0]!.t],
    );
    expect(bars).toBe(4);
    expect(copy!.points[0]!.p - orig!.points[0]!.p).toBeCloseTo((s.max - s.min) * 0.03, 6);
    expect((await stateOf(page)).selected).toBe(copy!.id);
  });

  it("undo and redo reach back through a hundred steps of a hundred and one edits", async () => {
    await page.evaluate(() => window.chartInput.setOptions({ stay: true }));
    await page.evaluate(() => window.chartInput.setTool("hline"));
    for (let i = 0; i < 101; i++) await click(page, [300, 60 + (i % 60) * 5]);
    expect(await list(page)).toHaveLength(101);
    await page.evaluate(() => window.chartInput.setTool(null));
    for (let i = 0; i < 101; i++) await page.keyboard.press("Control+Z");
    expect(await list(page)).toHaveLength(1);
    for (let i = 0; i < 100; i++) await page.keyboard.press(i % 2 ? "Control+Y" : "Control+Shift+Z");
    expect(await list(page)).toHaveLength(101);
  });

  it("Escape steps back one level at a time", async () => {
    // an open-ended drawing comes first, before a mode
    await page.evaluate(() => window.chartInput.setOptions({ stay: true }));
    await page.evaluate(() => window.chartInput.setTool("path"));
    await click(page, [200, 150]);
    await click(page, [300, 200]);
    await page.evaluate(() => window.chartInput.setOptions({ mode: "zoom" }));
    await page.keyboard.press("Escape");
    expect(await list(page)).toHaveLength(1);
    expect((await stateOf(page)).mode).toBe("zoom");
    await page.evaluate(() => window.chartInput.setOptions({ mode: "none" }));
    // then: mode, drawing in progress, tool, pick mode, selection
    const id = (await list(page))[0]!.id;
    await page.evaluate(() => window.chartInput.setTool("trend"));
    await click(page, [250, 300]);
    await page.evaluate((id) => {
      const ci = window.chartInput;
      ci.view.select(id);
      ci.view.setPickMode(true);
      ci.setOptions({ mode: "eraser" });
    }, id);
    await log(page);
    const steps: [string, (s: State) => boolean][] = [
      ["mode", (s) => s.mode === "none" && s.creating > 0],
      ["drawing in progress", (s) => s.creating === -1 && s.tool === "trend"],
      ["tool", (s) => s.tool === null && s.pickMode],
      ["pick mode", (s) => !s.pickMode && s.selected === id],
      ["selection", (s) => s.selected === ""],
    ];
    for (const [name, holds] of steps) {
      await page.keyboard.press("Escape");
      expect(holds(await stateOf(page)), name).toBe(true);
    }
    expect(await log(page)).toEqual(["mode done", "tool ended", "pick cancelled", "selected none"]);
    expect(await list(page)).toHaveLength(1);
  });
});

describe("drawings of one symbol in two windows", () => {
  it("both windows keep their drawings", async () => {
    const context = await openContext();
    try {
      const one = await openPage(context);
      const two = await openPage(context);
      for (const [page, y] of [
        [one, 120],
        [two, 220],
        [one, 320],
      ] as const) {
        await page.evaluate(() => window.chartInput.setTool("hline"));
        await click(page, [300, y]);
      }
      // the second window hears of the first one's saves without reloading
      await two.waitForFunction(() => window.chartInput.list().length === 3);
      const reloaded = await openPage(context);
      expect((await list(reloaded)).map((d) => d.type)).toEqual(["hline", "hline", "hline"]);
      expect(await one.evaluate(() => window.chartInput.saveFailures)).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
