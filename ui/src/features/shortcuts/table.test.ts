import { describe, expect, it } from "vitest";
import type { Command } from "../../kit/registry";
import { shortcutTable } from "./table";

const command = (id: string, keys: string, section?: string): Command => ({ id, title: `Do ${id}`, keys, section, run: () => {} });

describe("the shortcuts table", () => {
  it("lists commands with keys under their sections, in the order the sections first appear", () => {
    const table = shortcutTable([
      command("zoom", "Up, Down", "Chart"),
      command("search", "", "Chart"),
      command("play", "Space", "Replay"),
      command("full", "F11"),
      command("end", "End", "Chart"),
    ]);
    expect(table).toEqual([
      { title: "Chart", rows: [{ keys: "Up, Down", action: "Do zoom" }, { keys: "End", action: "Do end" }] },
      { title: "Replay", rows: [{ keys: "Space", action: "Do play" }] },
      { title: "General", rows: [{ keys: "F11", action: "Do full" }] },
    ]);
  });

  it("is empty while no command has keys", () => {
    expect(shortcutTable([command("search", "")])).toEqual([]);
  });
});
