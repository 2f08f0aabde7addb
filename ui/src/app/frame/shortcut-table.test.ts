import { describe, expect, it } from "vitest";
import { TOOL_KEYS } from "../../features/drawing-toolbar/groups";
import { SHORTCUT_TABLE } from "../../features/shortcuts/table";

describe("the shortcuts table", () => {
  it("lists every drawing tool the window picks with Alt and a letter, and no other Alt letter under Drawing", () => {
    const drawing = SHORTCUT_TABLE.find((s) => s.title === "Drawing")!;
    const listed = drawing.rows.filter((r) => /^Alt \+ [A-Z]$/.test(r.keys)).map((r) => `Key${r.keys.slice(-1)}`);
    expect(listed.sort()).toEqual(Object.keys(TOOL_KEYS).sort());
  });

  it("names each key once within a section", () => {
    for (const s of SHORTCUT_TABLE) {
      const keys = s.rows.map((r) => r.keys);
      expect(new Set(keys).size, s.title).toBe(keys.length);
    }
  });
});
