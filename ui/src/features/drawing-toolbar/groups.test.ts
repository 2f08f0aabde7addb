import { describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { keepInside, readPos } from "../../kit/floating";
import { createFavorites, FAVORITES_KEY, groupOf, groupTools, moveInList, readFavorites, TOOL_GROUPS } from "./groups";

const memory = () => {
  const data = new Map<string, string>();
  const storage = {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    key: (i: number) => [...data.keys()][i] ?? null,
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
  } as Storage;
  return { data, local: new LocalStore(storage) };
};

describe("toolbar groups", () => {
  it("hold the 84 tools once each, and the first tool of each group is its first shown", () => {
    const all = TOOL_GROUPS.flatMap(groupTools);
    expect(all).toHaveLength(84);
    expect(new Set(all).size).toBe(84);
    expect(TOOL_GROUPS.map((g) => groupTools(g)[0])).toEqual(["trend", "fib", "xabcd", "long", "brush", "text"]);
    expect([groupOf("rect"), groupOf("image"), groupOf(null), groupOf("nothing")]).toEqual([4, 5, -1, -1]);
  });
});

describe("favourites", () => {
  const known = (t: string) => ["trend", "fib", "rect", "text"].includes(t);

  it.each([
    [null, []],
    [{ a: 1 }, []],
    [["trend", "bogus", 3, "fib", "trend"], ["trend", "fib"]],
  ])("a stored %j reads as %j", (raw, want) => {
    expect(readFavorites(raw, known)).toEqual(want);
  });

  it.each([
    // the last onto the first puts it first; the first onto the last puts it last
    ["text", "trend", ["text", "trend", "fib", "rect"]],
    ["trend", "text", ["fib", "rect", "text", "trend"]],
    ["fib", "rect", ["trend", "rect", "fib", "text"]],
    ["rect", "fib", ["trend", "rect", "fib", "text"]],
    ["fib", "fib", ["trend", "fib", "rect", "text"]],
  ])("moving %s onto %s", (from, to, want) => {
    expect(moveInList(["trend", "fib", "rect", "text"], from, to)).toEqual(want);
  });

  it("write the whole list on each change and ignore a move onto a tool that is not a favourite", () => {
    const { data, local } = memory();
    data.set(FAVORITES_KEY, '["rect","rect","nope"]');
    const fav = createFavorites(local, known);
    expect(fav.list()).toEqual(["rect"]);
    fav.toggleFavorite("trend");
    fav.moveFavorite("trend", "text");
    expect(JSON.parse(data.get(FAVORITES_KEY)!)).toEqual(["rect", "trend"]);
    fav.moveFavorite("trend", "rect");
    expect(fav.list()).toEqual(["trend", "rect"]);
    fav.toggleFavorite("rect");
    expect(fav.isFavorite("rect")).toBe(false);
    expect(JSON.parse(data.get(FAVORITES_KEY)!)).toEqual(["trend"]);
  });
});

describe("floating bar place", () => {
  it("reads only finite numbers", () => {
    expect(readPos({ x: 10, y: 20 })).toEqual({ x: 10, y: 20 });
    expect(readPos({ x: "10", y: 20 })).toBeNull();
    expect(readPos({ x: 10 })).toBeNull();
    expect(readPos(null)).toBeNull();
  });

  it("is kept 4 px inside a parent that became smaller", () => {
    expect(keepInside({ x: 900, y: 700 }, 600, 400, 100, 40)).toEqual({ x: 496, y: 356 });
    expect(keepInside({ x: -50, y: 10.6 }, 600, 400, 100, 40)).toEqual({ x: 4, y: 11 });
  });
});
