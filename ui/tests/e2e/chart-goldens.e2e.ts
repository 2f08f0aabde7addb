// Golden pictures of every chart type in Debian's Chromium: fixed fixture bars, a 720 × 420 chart
// at device pixel ratio 1, compared pixel by pixel with a small tolerance for anti-aliasing.
// Regenerate with `npm run e2e:update-goldens`, then look at each changed picture before
// committing it.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { launchChromium, openTestPage } from "./harness";

const GOLDEN_DIR = resolve(import.meta.dirname, "chart-goldens");
const UPDATE = process.env.ZV_UPDATE_GOLDENS === "1";
/** A channel may differ by this much before a pixel counts as changed. */
const CHANNEL_TOLERANCE = 24;
/** Share of changed pixels a picture may have (text hinting, anti-aliased edges). */
const PIXEL_SHARE = 0.002;

interface Scene {
  name: string;
  type: string;
  indicators?: boolean;
  pointer?: [number, number];
  bars?: number;
  spacing?: number;
  options?: Record<string, unknown>;
  overlays?: boolean;
  eventTip?: boolean;
  /** Device pixel ratio of the page; 1 unless said. */
  dpr?: number;
}

const TYPES = [
  "candles", "hollow", "bars", "heikin", "volcandles", "footprint", "tpo", "svp", "renko", "linebreak", "range",
  "kagi", "pnf", "line", "markers", "step", "area", "hlcarea", "baseline", "columns", "highlow",
];

const SCENES: Scene[] = [
  ...TYPES.map((type) => ({ name: type, type })),
  { name: "candles-panes-crosshair", type: "candles", indicators: true, pointer: [420, 120] },
  // Under 2 device pixels a bar: bars sharing a pixel column are merged.
  { name: "candles-dense", type: "candles", bars: 3000, spacing: 0.6 },
  { name: "candles-wick-border-colours", type: "candles", spacing: 16, options: { wickUp: "#ffffff", wickDown: "#e8b24a", borderUp: "#1aa3b8", borderDown: "#7b5cf0" } },
  { name: "hollow-wide", type: "hollow", spacing: 24 },
  { name: "candles-overlays", type: "candles", overlays: true },
  // A high-density screen: bars, thin lines and text in device pixels at twice the CSS size.
  { name: "candles-ratio2", type: "candles", dpr: 2, indicators: true, pointer: [300, 200] },
  { name: "area-ratio2", type: "area", dpr: 2 },
  { name: "candles-dense-ratio2", type: "candles", dpr: 2, bars: 3000, spacing: 0.6 },
  { name: "candles-overlays-event-tip", type: "candles", overlays: true, spacing: 12, eventTip: true },
  { name: "line-log-grid-breaks", type: "line", options: { logScale: true, sessionBreaks: true, highLow: true, prevClose: true } },
];

function writeAtomic(file: string, data: Buffer): void {
  const tmp = `${file}.${process.pid}.tmp`;
  writeFileSync(tmp, data);
  renameSync(tmp, file);
}

const png = (dataUrl: string) => Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");

describe("chart goldens", () => {
  let browser: Browser;
  const pages = new Map<number, Page>();
  let page: Page;
  let failures: string;

  beforeAll(async () => {
    browser = await launchChromium();
    for (const dpr of [1, 2]) {
      pages.set(dpr, await openTestPage(browser, "chart-goldens", "goldens", { viewport: { width: 800, height: 500 }, deviceScaleFactor: dpr }));
    }
    page = pages.get(1)!;
    failures = mkdtempSync(join(tmpdir(), "zv-chart-goldens-"));
    mkdirSync(GOLDEN_DIR, { recursive: true });
  });

  afterAll(async () => {
    await browser?.close();
  });

  it("the page offers all 21 chart types", async () => {
    expect(await page.evaluate(() => window.goldens.types)).toEqual(TYPES);
  });

  it.each(SCENES.map((s) => [s.name, s] as const))("%s", async (_name, scene) => {
    const page = pages.get(scene.dpr ?? 1)!;
    const actual = await page.evaluate((s) => window.goldens.render(s as never), scene);
    const file = join(GOLDEN_DIR, `${scene.name}.png`);
    if (UPDATE || !existsSync(file)) {
      writeAtomic(file, png(actual));
      if (!UPDATE) throw new Error(`No golden for ${scene.name}; wrote ${file}. Look at it, then run again.`);
      return;
    }
    const golden = `data:image/png;base64,${readFileSync(file).toString("base64")}`;
    const d = await page.evaluate(([a, b, t]) => window.goldens.diff(a as string, b as string, t as number), [actual, golden, CHANNEL_TOLERANCE]);
    if (d.differing > PIXEL_SHARE * d.total) {
      writeFileSync(join(failures, `${scene.name}.actual.png`), png(actual));
      if (d.marked) writeFileSync(join(failures, `${scene.name}.diff.png`), png(d.marked));
    }
    expect(d.sameSize, "picture size").toBe(true);
    expect(d.differing, `changed pixels of ${scene.name} (pictures in ${failures})`).toBeLessThanOrEqual(PIXEL_SHARE * d.total);
  });
});

// The window declares the typeface's Latin files once more as a family of their own and the chart
// draws in it first: its pictures must be those of the page's own family, pixel for pixel, text
// in other scripts included (it falls through to the page's family).
/** Pixels two paints of one scene in one font can differ by. */
const SAME_FONT_WOBBLE = 4;

describe("the chart's own Latin faces", () => {
  let browser: Browser;

  beforeAll(async () => {
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
  });

  it.each([1, 2])("paint the same pixels as the page's family at ratio %i", async (dpr) => {
    const page = await openTestPage(browser, "chart-goldens", "goldens", { viewport: { width: 800, height: 500 }, deviceScaleFactor: dpr });
    const scenes = SCENES.filter((s) => (s.dpr ?? 1) === dpr && (s.overlays || s.indicators || s.eventTip || s.name === "footprint" || s.name === "tpo"));
    expect(scenes.length).toBeGreaterThan(0);
    // A watermark in other scripts, beside the Latin text every scene has.
    const other = { name: "watermark-scripts", type: "candles", overlays: true, watermark: { title: "Ωμέγα Рубль", subtitle: "Tiếng Việt · ạ ş" } };
    const all = [...scenes, other];
    // Each picture as a second paint of its scene gives it. Two paints of the overlays' scene can
    // differ by a pixel or two whatever the font, so that many may differ; a face of other glyphs
    // or metrics changes a great many more.
    const pictures = async () => {
      const out: string[] = [];
      for (const s of all) {
        await page.evaluate((s) => window.goldens.render(s as never), s);
        out.push(await page.evaluate((s) => window.goldens.render(s as never), s));
      }
      return out;
    };
    const plain = await pictures();
    await page.evaluate(() => window.goldens.latinFaces());
    const latin = await pictures();
    for (let i = 0; i < all.length; i++) {
      const d = await page.evaluate(([a, b]) => window.goldens.diff(a as string, b as string, 0), [latin[i]!, plain[i]!]);
      expect(d.differing, `pixels of ${all[i]!.name} that changed`).toBeLessThanOrEqual(SAME_FONT_WOBBLE);
    }
    await page.close();
  });
});

describe("chart widget in the browser", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    browser = await launchChromium();
    page = await openTestPage(browser, "chart-goldens", "widget", { viewport: { width: 800, height: 900 }, deviceScaleFactor: 2 });
  });

  afterAll(async () => {
    await browser?.close();
  });

  it("sizes both canvases in device pixels, follows the host's size, and removes them when destroyed", async () => {
    await page.evaluate(() => window.widget.create(100));
    // The chart takes its size from the page's next layout rather than forcing one when built.
    await page.evaluate(() => window.widget.frames(2));
    expect(await page.evaluate(() => window.widget.canvases())).toEqual([
      [800, 600],
      [800, 600],
    ]);
    await page.evaluate(() => window.widget.resize(300, 200));
    await page.evaluate(() => window.widget.frames(3));
    expect(await page.evaluate(() => window.widget.canvases())).toEqual([
      [600, 400],
      [600, 400],
    ]);
    await page.evaluate(() => window.widget.destroy());
    expect(await page.evaluate(() => window.widget.canvases())).toEqual([]);
    await page.evaluate(() => window.widget.resize(400, 300));
  });

  it("paints a new watermark in the frames after the candles, as a direct paint shows it", async () => {
    await page.evaluate(() => window.widget.create(100));
    await page.evaluate(() => window.widget.watermark("EURUSD"));
    await page.evaluate(() => window.widget.frames(4));
    const own = await page.evaluate(() => window.widget.mainPicture());
    expect(own).toBe(await page.evaluate(() => window.widget.paintedNow()));
    await page.evaluate(() => window.widget.watermark(null));
    expect(await page.evaluate(() => window.widget.paintedNow())).not.toBe(own);
  });

  it("asks once for older bars when the view nears the first bar, and reports the live edge", async () => {
    await page.evaluate(() => window.widget.create(100));
    await page.evaluate(() => window.widget.frames(2));
    const first = await page.evaluate(() => window.widget.time(0));
    let log = await page.evaluate(() => window.widget.log());
    expect(log.filter((e) => e[0] === "history")).toEqual([["history", first]]);
    await page.evaluate(() => window.widget.set("right", 60));
    await page.evaluate(() => window.widget.frames(2));
    log = await page.evaluate(() => window.widget.log());
    expect(log.filter((e) => e[0] === "history").length).toBe(1);
    expect(log.filter((e) => e[0] === "edge")).toEqual([["edge", false]]);
  });

  it("reports the bar under the pointer and the legend, and null when the pointer leaves", async () => {
    await page.evaluate(() => window.widget.create(100));
    await page.evaluate(() => window.widget.frames(2));
    const x = await page.evaluate(() => window.widget.xOf(90));
    const box = (await page.locator("#widget").boundingBox())!;
    await page.mouse.move(box.x + x, box.y + 100);
    await page.evaluate(() => window.widget.frames(2));
    await page.mouse.move(box.x + 390, box.y + 100);
    await page.mouse.move(box.x + 500, box.y + 500);
    await page.evaluate(() => window.widget.frames(2));
    const t90 = await page.evaluate(() => window.widget.time(90));
    const cross = (await page.evaluate(() => window.widget.log())).filter((e) => e[0] === "cross");
    expect(cross).toEqual([["cross", t90], ["cross", null]]);
  });

  it("made out of the page, takes its size and theme once put in place and paints as one made there", async () => {
    // Colours of the page's own, not the chart's fallbacks: read out of the page, none would show.
    await page.evaluate(() => {
      document.body.style.setProperty("--chart-bg", "#f3efe4");
      document.body.style.setProperty("--up", "#1b7f3a");
      document.body.style.setProperty("--text-muted", "#5a4a3a");
    });
    await page.evaluate(() => window.widget.create(100));
    await page.evaluate(() => window.widget.frames(2));
    const made = await page.evaluate(() => window.widget.mainPicture());
    await page.evaluate(() => window.widget.createOutside(100));
    await page.evaluate(() => window.widget.frames(2));
    expect(await page.evaluate(() => window.widget.canvases())).toEqual([
      [800, 600],
      [800, 600],
    ]);
    expect(await page.evaluate(() => window.widget.mainPicture())).toBe(made);
    await page.evaluate(() => ["--chart-bg", "--up", "--text-muted"].forEach((v) => document.body.style.removeProperty(v)));
  });

  it("gives a null legend without bars", async () => {
    await page.evaluate(() => window.widget.create(0));
    await page.evaluate(() => window.widget.frames(2));
    const legends = (await page.evaluate(() => window.widget.log())).filter((e) => e[0] === "legend");
    expect(legends.at(-1)).toEqual(["legend", null]);
  });
});
