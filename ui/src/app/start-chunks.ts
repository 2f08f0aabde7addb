// How the build cuts the window page's start into files (vite.config.ts names this as a code
// splitting group). Left to itself the bundler cuts the start into some thirty files, one for
// each set of lazy parts that share a module with it, and the browser fetches them a few at a
// time, so the first chart waited on waves of small files. So the entry and what its first
// requests need make one file ("index"); the window's first look at its chart, which the entry
// loads with import() and paints before the page is built, and what it imports another ("look"),
// so that painting it runs none of the page's modules (running a file runs every module in it);
// and the rest of the page (`page.tsx` and everything it
// imports) two more: the chart engine and what it stands on ("engine"), and the page around it
// ("page"). The browser parses each script on a thread of its own as it arrives, and the rest in
// one file of some 450 kB was parsed in 130 to 390 ms on a loaded machine, the page's script
// waiting for it; in two files the larger took 110 to 200 ms in the same runs. (Cut into four
// files, the rest reached the first chart later, not sooner: more files than the browser's
// connections to the page's host wait for one another.) The engine's file never imports the
// page's: a module of the engine's folders that imports one of the page's modules stays in the
// page's file, and so does what imports it. A module another page (the splash, a test page)
// imports as well stays out of all of them, so that page never loads or runs the window's code;
// the lazy parts keep their own files.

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
  /** What the entry loads with import() before the rest, and paints with: its modules, less the entry's, go in a file of their own ("look"). */
  look?: RegExp;
  /** Modules of the rest that go in a file of their own ("engine"), parsed beside the rest's. */
  engine?: RegExp;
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
  const look = ids.find((id) => scripts.look?.test(id));
  const lookIds = look ? [...reach(graph, [look])].filter((id) => !others.has(id) && !first.has(id)) : [];
  for (const id of lookIds) plan.set(id, "look");
  const restIds = [...reach(graph, [rest])].filter((id) => !others.has(id) && !first.has(id) && !plan.has(id));
  const engine = engineOf(restIds, graph, scripts.engine);
  for (const id of restIds) plan.set(id, engine.has(id) ? "engine" : "page");
  return plan;
}

/**
 * The modules of `restIds` that `test` names, less any that imports (directly or through others)
 * a module of the rest it does not name: the engine's file must not import the page's.
 */
function engineOf(restIds: readonly string[], graph: ModuleGraph, test: RegExp | undefined): Set<string> {
  const inRest = new Set(restIds);
  const engine = new Set(test ? restIds.filter((id) => test.test(id)) : []);
  for (let changed = true; changed; ) {
    changed = false;
    for (const id of engine) {
      const imports = graph.getModuleInfo(id)?.importedIds ?? [];
      if (imports.some((dep) => inRest.has(dep) && !engine.has(dep))) {
        engine.delete(id);
        changed = true;
      }
    }
  }
  return engine;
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

/**
 * A style sheet's text for a style element: the HTML's parser ends the element at the first
 * "</style", whatever surrounds it, and in a sheet "\\/" stands for "/".
 */
function styleText(css: string): string {
  return css.replace(/<\/(style)/gi, "<\\/$1");
}

/**
 * The HTML with each style sheet it links that `sheets` holds (by file, as "assets/x.css") written
 * into it in the link's place. A part of the page loaded later names the sheets it needs, and the
 * page fetches any that no link of its own names (once more, and applied after the later parts'
 * own sheets): each file stays named by a disabled link, which the browser neither fetches nor
 * applies, ahead of the page's first module script, so that no code of the page runs before the
 * parser has read them all.
 */
export function withSheetsInline(html: string, sheets: ReadonlyMap<string, string>): string {
  const disabled = (link: string) => /\sdisabled\b/.test(link);
  const names: string[] = [];
  const out = html.replace(/<link rel="stylesheet"[^>]* href="\/([^"]+)"[^>]*>/g, (link, file: string) => {
    const css = sheets.get(file);
    if (css === undefined || disabled(link)) return link;
    names.push(`<link rel="stylesheet" crossorigin href="/${file}" disabled>`);
    return `<style>${styleText(css)}</style>`;
  });
  // Should the bundler's links change their form, the sheets would be fetched again, unnoticed.
  for (const [link] of out.matchAll(/<link rel="stylesheet"[^>]*>/g)) {
    if (!disabled(link) && [...sheets.keys()].some((f) => link.includes(`"/${f}"`))) throw new Error(`a start sheet is still linked, not written in: ${link}`);
  }
  if (names.length === 0) return out;
  const at = out.search(/<script type="module"|<style>/);
  return `${out.slice(0, at)}${names.join("")}\n    ${out.slice(at)}`;
}

/**
 * The HTML with `code` as its first script, right after its title: after the character set's
 * declaration (which must lie in the document's first kilobyte) and before its style sheets, which
 * a script written after them would wait for.
 */
export function withFirstScript(html: string, code: string): string {
  const at = html.indexOf("</title>");
  if (at < 0 || /<(link|script|style)\b/i.test(html.slice(0, at))) throw new Error("the page's first script has no place before its files");
  const end = at + "</title>".length;
  // The HTML's parser ends a script at the first "</script", whatever surrounds it in the code.
  const text = code.replace(/<\/script/gi, "<\\/script");
  return `${html.slice(0, end)}\n    <script>${text}</script>${html.slice(end)}`;
}
