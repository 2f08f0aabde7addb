// How the build cuts the window page's start into files (vite.config.ts names this as a code
// splitting group). Left to itself the bundler cuts the start into some thirty files, one for
// each set of lazy parts that share a module with it, and the browser fetches them a few at a
// time, so the first chart waited on waves of small files. So the entry and what its first
// requests need make one file ("index"), and the rest of the page (`page.tsx` and everything it
// imports) one more ("page"). (Cut into four files of about equal size for the browser to parse
// side by side, the rest reached the first chart later, not sooner.) A module another page (the
// splash, a test page) imports as well stays out of both, so that page never loads or runs the
// window's code; the lazy parts keep their own files.

/** What the bundler tells of a module while it groups them. */
export interface ModuleGraph {
  getModuleInfo(id: string): { importedIds: readonly string[]; isEntry: boolean } | null;
}

export interface StartChunks {
  /** Called for every module before the first `name`: the whole graph is known by then. */
  test(id: string): boolean;
  /** The file `id` goes in, or null when the bundler decides. */
  name(id: string, graph: ModuleGraph): string | null;
}

/** The page's entry script, and the rest of the page that the entry loads with import(). */
export interface StartScripts {
  entry: RegExp;
  rest: RegExp;
}

export function startChunks(scripts: StartScripts): StartChunks {
  const ids = new Set<string>();
  let files: Map<string, string> | undefined;
  return {
    test: (id) => (ids.add(id), true),
    name: (id, graph) => (files ??= planStart([...ids], graph, scripts)).get(id) ?? null,
  };
}

/** The file of every module of the start, by id. */
export function planStart(ids: readonly string[], graph: ModuleGraph, scripts: StartScripts): Map<string, string> {
  const plan = new Map<string, string>();
  const entry = ids.find((id) => scripts.entry.test(id));
  const rest = ids.find((id) => scripts.rest.test(id));
  if (!entry || !rest) return plan;
  const others = reach(
    graph,
    ids.filter((id) => graph.getModuleInfo(id)?.isEntry && !graph.getModuleInfo(id)!.importedIds.includes(entry)),
  );
  const first = reach(graph, [entry]);
  for (const id of first) if (!others.has(id)) plan.set(id, "index");
  for (const id of reach(graph, [rest])) if (!others.has(id) && !first.has(id)) plan.set(id, "page");
  return plan;
}

/** Every module `from` imports, directly or through others, without the dynamic imports. */
function reach(graph: ModuleGraph, from: readonly string[]): Set<string> {
  const seen = new Set<string>();
  const todo = [...from];
  while (todo.length) {
    const id = todo.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    todo.push(...(graph.getModuleInfo(id)?.importedIds ?? []));
  }
  return seen;
}
