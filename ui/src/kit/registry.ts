// Entry points the page offers, one registry per kind (commands, panels, dialogs). A feature adds
// its entries when it is wired in at start-up; what is not built has no entry, so nothing the
// user sees leads nowhere. The lists are reactive, so menus and tables drawn from them follow.
import { createSignal, type Accessor } from "solid-js";

export interface Entry {
  id: string;
}

export interface Registry<T extends Entry> {
  /** Every entry, in the order added. */
  list: Accessor<readonly T[]>;
  get(id: string): T | undefined;
  /** Adds an entry; returns the function that takes it out again. An id is taken once. */
  add(entry: T): () => void;
}

export function createRegistry<T extends Entry>(kind: string): Registry<T> {
  const [list, setList] = createSignal<readonly T[]>([]);
  return {
    list,
    get: (id) => list().find((e) => e.id === id),
    add(entry) {
      // Two features claiming one id is a wiring mistake, caught where it is made.
      if (list().some((e) => e.id === entry.id)) throw new Error(`The ${kind} "${entry.id}" is there already.`);
      setList([...list(), entry]);
      return () => setList(list().filter((e) => e !== entry));
    },
  };
}

/** Something the user can do, by menu or by keys. */
export interface Command extends Entry {
  title: string;
  /** The keys as the shortcuts table shows them ("Alt + G"); empty when there are none. */
  keys: string;
  /** The shortcuts table's heading this command is listed under. */
  section?: string;
  run(): void;
}

export type CommandRegistry = Registry<Command>;

export function createCommandRegistry(): CommandRegistry {
  return createRegistry<Command>("command");
}
