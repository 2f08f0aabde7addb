import { beforeEach, describe, expect, it } from "vitest";
import { LocalStore } from "../../core/storage";
import { MemoryStorage } from "../../../tests/fixtures/memory-storage";
import { DrawingLooks } from "./looks";
import { defaultDrawingStyle, type Drawing } from "./model";
import { DrawingStore, drawingsKey, HISTORY_LIMIT, mergeDrawings, OpenDrawingStores, takeInHistoryList } from "./store";

const KEY = "t1|EURUSD";
let storage: MemoryStorage;
let local: LocalStore;

beforeEach(() => {
  storage = new MemoryStorage();
  local = new LocalStore(storage, null);
});

function line(id: string, p = 1): Drawing {
  return { id, type: "hline", points: [{ t: 100, p }], style: { ...defaultDrawingStyle } };
}

function opened(set = new OpenDrawingStores(local), key = KEY): { store: DrawingStore; changes: () => number } {
  const store = new DrawingStore(set);
  let n = 0;
  store.onChange = () => n++;
  store.open(key);
  return { store, changes: () => n };
}

const ids = (s: DrawingStore) => s.list.map((d) => d.id);
const stored = (key = KEY) => JSON.parse(storage.getItem(drawingsKey(key)) ?? "[]") as Drawing[];

describe("a drawing store", () => {
  it("opens a key's stored list, or an empty one, and tells its owner", () => {
    storage.setItem(drawingsKey(KEY), JSON.stringify([line("a")]));
    storage.setItem(drawingsKey("t1|GBPUSD"), "not json");
    const { store, changes } = opened();
    expect(ids(store)).toEqual(["a"]);
    expect(changes()).toBe(1);
    store.open("t1|GBPUSD");
    expect(store.list).toEqual([]);
    store.open("");
    store.add(line("x"));
    expect(storage.length).toBe(2); // an empty key is never written
  });

  it("adds, removes and removes all as single undo steps, and ignores what is not there", () => {
    const { store } = opened();
    store.add(line("a"));
    store.add(line("b"));
    expect(stored().map((d) => d.id)).toEqual(["a", "b"]);
    store.remove("nope");
    store.removeAll();
    expect(store.list).toEqual([]);
    store.removeAll();
    expect(store.undoStack).toHaveLength(3);
    expect(store.undo()).toBe(true);
    expect(ids(store)).toEqual(["a", "b"]);
    expect(store.undo()).toBe(true);
    expect(ids(store)).toEqual(["a"]);
    expect(store.redo()).toBe(true);
    expect(ids(store)).toEqual(["a", "b"]);
    expect(stored().map((d) => d.id)).toEqual(["a", "b"]);
  });

  it("keeps a hundred steps: the 101st edit drops the oldest", () => {
    const { store } = opened();
    for (let i = 0; i <= HISTORY_LIMIT; i++) store.add(line(`d${i}`));
    expect(store.undoStack).toHaveLength(HISTORY_LIMIT);
    let undone = 0;
    while (store.undo()) undone++;
    expect(undone).toBe(HISTORY_LIMIT);
    expect(store.canUndo).toBe(false);
    expect(ids(store)).toEqual(["d0"]);
    expect(store.undo()).toBe(false);
  });

  it("empties redo on a new edit, and a drag that changed nothing leaves no step", () => {
    const { store } = opened();
    store.add(line("a"));
    store.undo();
    expect(store.canRedo).toBe(true);
    store.add(line("b"));
    expect(store.canRedo).toBe(false);
    expect(store.redo()).toBe(false);
    store.checkpoint();
    store.discardCheckpoint();
    expect(store.undoStack).toHaveLength(1);
    store.checkpoint();
    store.list[0]!.points[0]!.p = 5;
    store.changed();
    store.undo();
    expect(store.list[0]!.points[0]!.p).toBe(1);
  });

  it("copies every change to the page's other charts of the symbol, whose history stays their own", () => {
    const set = new OpenDrawingStores(local);
    const one = opened(set);
    const two = opened(set);
    const other = opened(set, "t1|GBPUSD");
    one.store.add(line("a"));
    expect(ids(two.store)).toEqual(["a"]);
    expect(two.changes()).toBe(2);
    expect(other.store.list).toEqual([]);
    expect(two.store.canUndo).toBe(false);
    two.store.list[0]!.points[0]!.p = 9; // a copy, not the same object
    expect(one.store.list[0]!.points[0]!.p).toBe(1);
    two.store.list[0]!.points[0]!.p = 1;
    one.store.undo();
    expect(two.store.list).toEqual([]);
    two.store.close();
    one.store.add(line("b"));
    expect(two.store.list).toEqual([]);
    expect(set.openCount(KEY)).toBe(1);
  });

  it("undoes on each chart of the symbol only that chart's own edits", () => {
    const set = new OpenDrawingStores(local);
    const one = opened(set);
    const two = opened(set);
    one.store.add(line("a"));
    two.store.add(line("b"));
    // the first chart's undo takes back its line, not the one drawn on the second chart since
    one.store.undo();
    expect([ids(one.store), ids(two.store), stored().map((d) => d.id)]).toEqual([["b"], ["b"], ["b"]]);
    two.store.undo();
    expect([ids(one.store), ids(two.store)]).toEqual([[], []]);
    one.store.redo();
    expect([ids(one.store), ids(two.store)]).toEqual([["a"], ["a"]]);
    two.store.redo();
    expect(stored().map((d) => d.id).sort()).toEqual(["a", "b"]);
  });

  it("keeps another window's drawings when both windows draw on the symbol", () => {
    // two windows: two pages' storage helpers over one storage, each told of the other's writes
    const theirLocal = new LocalStore(storage, null);
    const mine = opened(new OpenDrawingStores(local));
    const theirs = opened(new OpenDrawingStores(theirLocal));
    mine.store.add(line("a"));
    theirLocal.notifyChange(drawingsKey(KEY));
    theirs.store.add(line("b"));
    local.notifyChange(drawingsKey(KEY));
    expect(ids(mine.store)).toEqual(["a", "b"]);
    // a save that raced ahead of the storage event is merged at write time as well
    mine.store.add(line("c"));
    theirs.store.add(line("d"));
    expect(stored().map((d) => d.id)).toEqual(["a", "b", "d", "c"]);
  });

  it("undoes and redoes only its own edits when another window drew on the symbol in between", () => {
    const theirLocal = new LocalStore(storage, null);
    const mine = opened(new OpenDrawingStores(local));
    const theirs = opened(new OpenDrawingStores(theirLocal));
    mine.store.add(line("a"));
    theirLocal.notifyChange(drawingsKey(KEY));
    theirs.store.add(line("b"));
    local.notifyChange(drawingsKey(KEY));
    expect(ids(mine.store)).toEqual(["a", "b"]);
    // this window's undo takes back its own line; the other window's stays, on screen and stored
    expect(mine.store.undo()).toBe(true);
    expect(ids(mine.store)).toEqual(["b"]);
    expect(stored().map((d) => d.id)).toEqual(["b"]);
    theirLocal.notifyChange(drawingsKey(KEY));
    expect(ids(theirs.store)).toEqual(["b"]);
    // the other window moves its line and adds one more; this window's redo brings its own back
    // in its old place (bottom) and keeps both of the other window's changes
    theirs.store.checkpoint();
    theirs.store.list[0]!.points[0]!.p = 5;
    theirs.store.changed();
    theirs.store.add(line("c"));
    local.notifyChange(drawingsKey(KEY));
    expect(mine.store.redo()).toBe(true);
    expect(stored().map((d) => [d.id, d.points[0]!.p])).toEqual([["a", 1], ["b", 5], ["c", 1]]);
    expect(mine.store.list.map((d) => [d.id, d.points[0]!.p])).toEqual([["a", 1], ["b", 5], ["c", 1]]);
    // and the other window's own undo takes back only the line it added
    theirLocal.notifyChange(drawingsKey(KEY));
    expect(theirs.store.undo()).toBe(true);
    expect(stored().map((d) => d.id).sort()).toEqual(["a", "b"]);
  });

  it("keeps another window's drawing on undo when its save reached this window only with this window's own save", () => {
    const theirLocal = new LocalStore(storage, null);
    const mine = opened(new OpenDrawingStores(local));
    const theirs = opened(new OpenDrawingStores(theirLocal));
    mine.store.add(line("a"));
    theirLocal.notifyChange(drawingsKey(KEY));
    theirs.store.add(line("b"));
    // no storage event yet: this window's next save meets the other window's line in storage
    mine.store.add(line("c"));
    expect(stored().map((d) => d.id)).toEqual(["a", "c", "b"]);
    mine.store.undo();
    expect(stored().map((d) => d.id)).toEqual(["a", "b"]);
    mine.store.undo();
    expect(stored().map((d) => d.id)).toEqual(["b"]);
  });

  it("keeps the other window's latest over many of its edits, however many came before this window's undo", () => {
    const theirLocal = new LocalStore(storage, null);
    const mine = opened(new OpenDrawingStores(local));
    const theirs = opened(new OpenDrawingStores(theirLocal));
    mine.store.add(line("a"));
    mine.store.add(line("x"));
    theirLocal.notifyChange(drawingsKey(KEY));
    theirs.store.add(line("b"));
    for (let i = 2; i <= 300; i++) {
      theirs.store.checkpoint();
      theirs.store.list.find((d) => d.id === (i % 2 ? "b" : "x"))!.points[0]!.p = i;
      theirs.store.changed();
      local.notifyChange(drawingsKey(KEY));
    }
    // this window's two undos take back x (moved by the other window since) and then a
    mine.store.undo();
    expect(mine.store.list.map((d) => `${d.id}:${d.points[0]!.p}`)).toEqual(["a:1", "b:299"]);
    mine.store.undo();
    expect(stored().map((d) => `${d.id}:${d.points[0]!.p}`)).toEqual(["b:299"]);
    mine.store.redo();
    mine.store.redo();
    expect(stored().map((d) => `${d.id}:${d.points[0]!.p}`)).toEqual(["a:1", "x:300", "b:299"]);
  });

  it("reports a save the storage refused and keeps the drawings on the chart", () => {
    const { store } = opened();
    const notes: string[] = [];
    store.onSaveFailed = (t) => notes.push(t);
    storage.failWrites = true;
    store.add(line("a"));
    expect(ids(store)).toEqual(["a"]);
    expect(notes).toHaveLength(1);
    expect(notes[0]).toMatch(/could not be saved/);
    storage.failWrites = false;
    store.add(line("b"));
    expect(notes).toHaveLength(1);
    expect(stored().map((d) => d.id)).toEqual(["a", "b"]);
  });
});

describe("merging another window's save", () => {
  const a = line("a");
  const b = line("b");
  const a2 = line("a", 2);
  it.each([
    ["keeps what they added", [a], [a, b], [a], ["a:1", "b:1"]],
    ["drops what they removed and I left alone", [a, b], [b], [a, b], ["b:1"]],
    ["keeps what they removed but I changed", [a], [], [a2], ["a:2"]],
    ["takes their change of what I left alone", [a], [a2], [a], ["a:2"]],
    ["keeps my change over theirs", [a], [line("a", 3)], [a2], ["a:2"]],
    ["keeps what I added", [], [], [b], ["b:1"]],
    ["adds theirs to an empty list", [a], [a, b], [], ["b:1"]],
    ["keeps mine of one they added under the same id", [], [a], [a2], ["a:2"]],
    ["keeps theirs where nothing changed", [a, b], [a, b], [a2], ["a:2"]],
  ])("%s, in the list and in each undo step", (_name, base, fresh, mine, want) => {
    const text = (l: readonly Drawing[]) => l.map((d) => `${d.id}:${d.points[0]!.p}`);
    expect(text(mergeDrawings(base, fresh, mine))).toEqual(want);
    expect(text(JSON.parse(takeInHistoryList(JSON.stringify(mine), base, fresh)) as Drawing[])).toEqual(want);
  });
});

describe("tool looks", () => {
  it("starts a drawing from the defaults and the tool's remembered style, never its text or picture", () => {
    const looks = new DrawingLooks(local);
    expect(looks.newDrawingStyle("trend")).toEqual(defaultDrawingStyle);
    looks.rememberToolStyle("trend", { ...defaultDrawingStyle, color: "#ff0000", text: "hello", image: "data:x", levels: [] });
    const style = looks.newDrawingStyle("trend");
    expect(style).toMatchObject({ color: "#ff0000", text: "", levels: [] });
    expect(style.image).toBeUndefined();
    expect(JSON.parse(storage.getItem("zentavira.toolstyles.v1")!).trend.text).toBeUndefined();
    looks.close();
  });

  it("keeps templates sorted by name, replacing one of the same name, without text", () => {
    const looks = new DrawingLooks(local);
    looks.saveToolTemplate("fib", "Wide", { width: 3, text: "x" });
    looks.saveToolTemplate("fib", "Bold", { width: 2 });
    looks.saveToolTemplate("fib", "Wide", { width: 4 });
    expect(looks.toolTemplates("fib")).toEqual([
      { name: "Bold", style: { width: 2 } },
      { name: "Wide", style: { width: 4 } },
    ]);
    looks.removeToolTemplate("fib", "Bold");
    expect(looks.toolTemplates("fib").map((t) => t.name)).toEqual(["Wide"]);
    expect(looks.toolTemplates("trend")).toEqual([]);
    looks.close();
  });
});
