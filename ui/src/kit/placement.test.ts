import { describe, expect, it } from "vitest";
import { menuKeyTarget, placePopup, placeSubmenu, type Rect } from "./placement";

function rect(left: number, top: number, width: number, height: number): Rect {
  return { left, top, width, height, right: left + width, bottom: top + height };
}

describe("placePopup", () => {
  it.each([
    ["below its anchor, left edges aligned", rect(100, 100, 80, 30), undefined, { left: 100, top: 134, up: false }],
    ["right edges aligned for end", rect(100, 100, 80, 30), "end", { left: 8, top: 134, up: false }],
    ["upwards near the bottom edge", rect(100, 700, 80, 30), undefined, { left: 100, top: 496, up: true }],
    ["pulled left near the right edge", rect(950, 100, 40, 30), undefined, { left: 1024 - 200 - 8, top: 134, up: false }],
    ["top kept 8 px from the window top when opening upwards", rect(100, 150, 80, 500), undefined, { left: 100, top: 8, up: true }],
  ])("%s", (_name, anchor, align, want) => {
    expect(placePopup(anchor, 200, 200, align, 1024, 768)).toEqual(want);
  });

  it("stays below when there is less room above than below", () => {
    expect(placePopup(rect(0, 250, 50, 20), 100, 500, undefined, 800, 600).up).toBe(false);
  });
});

describe("placeSubmenu", () => {
  it.each([
    ["to the right of the item", rect(100, 100, 200, 33), 4, { left: 304, top: 94 }],
    ["to the left near the right edge", rect(700, 100, 200, 33), 4, { left: 460, top: 94 }],
    ["kept inside the window bottom", rect(100, 700, 200, 33), 4, { left: 304, top: 768 - 144 - 8 }],
    ["kept below the window top", rect(100, 2, 200, 33), 1, { left: 304, top: 8 }],
  ])("%s", (_name, item, n, want) => {
    expect(placeSubmenu(item, n, 1024, 768)).toEqual(want);
  });
});

describe("menuKeyTarget", () => {
  it.each([
    ["ArrowUp", 0, 5, 4],
    ["ArrowDown", 4, 5, 0],
    ["ArrowDown", 1, 5, 2],
    ["ArrowUp", 3, 5, 2],
    ["Home", 3, 5, 0],
    ["End", 0, 5, 4],
    ["Tab", 2, 5, null],
    ["ArrowDown", -1, 5, 0],
    ["ArrowDown", 0, 0, null],
  ])("%s from %i of %i goes to %s", (key, cur, n, want) => {
    expect(menuKeyTarget(key, cur, n)).toBe(want);
  });
});
