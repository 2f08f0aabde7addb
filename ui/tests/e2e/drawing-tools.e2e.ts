// The base drawing tools in Debian's Chromium: a golden picture per tool (dark and light theme,
// not selected and selected) on fixed fixture bars, and hit tests read off the painted pixels.
// Regenerate the pictures with `npm run e2e:update-drawing-goldens`, then look at each changed
// one before committing it.

import { describe, expect, it } from "vitest";
import { resolve } from "node:path";
import { pictureChecks, useDrawingPage } from "./drawing-pictures";

const GOLDEN_DIR = resolve(import.meta.dirname, "drawing-goldens");

const BASE_TOOLS = [
  "trend", "ray", "extended", "hline", "hray", "vline", "cross", "arrow", "channel", "fib", "fibext", "rect", "ellipse",
  "triangle", "brush", "long", "short", "measure", "pricerange", "daterange", "text", "pricelabel",
];

describe("drawing tools in the browser", () => {
  const pages = useDrawingPage();

  it("pictures and checks every tool built so far", async () => {
    const { types, builtInOrder } = await pages.page().evaluate(() => ({ types: window.drawingTools.types, builtInOrder: window.drawingTools.builtInOrder }));
    // Every built tool has a sketch on the page; the further tools' pictures are checked by their own files.
    expect([...types].sort()).toEqual([...builtInOrder].sort());
    expect(types.slice(0, BASE_TOOLS.length)).toEqual(BASE_TOOLS);
    expect(builtInOrder.slice(0, BASE_TOOLS.length)).toEqual(BASE_TOOLS);
  });

  pictureChecks(pages, BASE_TOOLS, GOLDEN_DIR);
});
