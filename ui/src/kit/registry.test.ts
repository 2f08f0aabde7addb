import { describe, expect, it } from "vitest";
import { createDialogHost } from "./dialogs";
import { createCommandRegistry } from "./registry";

describe("registries", () => {
  it("list entries in the order added, take them out again and refuse a second claim on an id", () => {
    const commands = createCommandRegistry();
    const run = () => {};
    const removeA = commands.add({ id: "a", title: "A", keys: "", run });
    commands.add({ id: "b", title: "B", keys: "Alt + B", run });
    expect(commands.list().map((c) => c.id)).toEqual(["a", "b"]);
    expect(() => commands.add({ id: "b", title: "B again", keys: "", run })).toThrow('The command "b" is there already.');
    removeA();
    expect(commands.list().map((c) => c.id)).toEqual(["b"]);
    expect(commands.get("a")).toBeUndefined();
    commands.add({ id: "a", title: "A", keys: "", run });
    expect(commands.list().map((c) => c.id)).toEqual(["b", "a"]);
  });

  it("open only a dialog that is built", () => {
    const host = createDialogHost();
    expect(host.open("settings")).toBe(false);
    expect(host.current()).toBeNull();
    host.dialogs.add({ id: "settings", render: () => null });
    expect(host.open("settings")).toBe(true);
    expect(host.current()).toBe("settings");
    host.close();
    expect(host.current()).toBeNull();
  });
});
