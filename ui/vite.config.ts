import { defineConfig } from "vitest/config";
import type { HtmlTagDescriptor, Plugin } from "vite";
import solid from "vite-plugin-solid";
import { resolve } from "node:path";

/**
 * The window page's entry holds only its first requests and loads the rest of the page
 * (src/app/page.tsx) with import(). Its HTML names the rest's script and style files too, so the
 * browser fetches them beside the entry rather than once the entry has run.
 */
function fetchRestWithEntry(): Plugin {
  return {
    name: "zentavira-fetch-rest-with-entry",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        if (!ctx.bundle || !ctx.filename.endsWith("/index.html")) return;
        const chunks = new Map<string, { imports: string[]; css: Iterable<string> }>();
        let rest: string | undefined;
        for (const out of Object.values(ctx.bundle)) {
          if (out.type !== "chunk") continue;
          const css = (out as { viteMetadata?: { importedCss: Set<string> } }).viteMetadata?.importedCss ?? [];
          chunks.set(out.fileName, { imports: out.imports, css });
          if (out.facadeModuleId?.endsWith("/src/app/page.tsx")) rest = out.fileName;
        }
        if (!rest) return;
        const scripts: string[] = [];
        const sheets: string[] = [];
        const visit = (file: string) => {
          if (scripts.includes(file)) return;
          scripts.push(file);
          const c = chunks.get(file);
          for (const f of c?.css ?? []) if (!sheets.includes(f)) sheets.push(f);
          for (const f of c?.imports ?? []) visit(f);
        };
        visit(rest);
        const named = (file: string) => html.includes(`/${file}"`);
        return [
          ...sheets.filter((f) => !named(f)).map((f): HtmlTagDescriptor => ({ tag: "link", attrs: { rel: "stylesheet", crossorigin: true, href: `/${f}` }, injectTo: "head" })),
          ...scripts.filter((f) => !named(f)).map((f): HtmlTagDescriptor => ({ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${f}` }, injectTo: "head" })),
        ];
      },
    },
  };
}

type ModuleGraph = { getModuleInfo(id: string): { importedIds: readonly string[]; isEntry: boolean; code: string | null } | null };

const ENTRY_SCRIPT = /\/src\/app\/main\.tsx$/;
const REST_SCRIPT = /\/src\/app\/page\.tsx$/;
/** Files the rest of the page comes in: the browser parses each on a thread of its own. */
const REST_PARTS = 4;

/**
 * The window page's start in few files: its entry with what the first requests need ("index"),
 * and the rest of the page with everything it imports in REST_PARTS files of about equal size.
 * Left to itself the bundler cuts the start into some thirty files, one for each set of lazy
 * parts that share a module with it, and the browser fetches them a few at a time, so the first
 * chart waited on waves of small files; in one file, the rest waits on a single thread parsing
 * it. The parts are cut from the order the modules run in, so a part imports only from the parts
 * before it. A module another page (the splash, a test page) imports as well stays out of them,
 * so that page never loads or runs the window's code; the lazy parts keep their own files.
 */
function startChunks(): { test: (id: string) => boolean; name: (id: string, ctx: ModuleGraph) => string | null } {
  const ids = new Set<string>();
  let groups: Map<string, string> | undefined;
  const imports = (ctx: ModuleGraph, id: string) => ctx.getModuleInfo(id)?.importedIds ?? [];
  /** Every module `from` imports, directly or through others, without the dynamic imports. */
  const reach = (ctx: ModuleGraph, from: readonly string[]): Set<string> => {
    const seen = new Set<string>();
    const todo = [...from];
    while (todo.length) {
      const id = todo.pop()!;
      if (seen.has(id)) continue;
      seen.add(id);
      todo.push(...imports(ctx, id));
    }
    return seen;
  };
  /** The modules `root` imports that are not in `skip`, in the order they run (each after what it imports). */
  const runOrder = (ctx: ModuleGraph, root: string, skip: (id: string) => boolean): string[] => {
    const order: string[] = [];
    const seen = new Set<string>();
    const visit = (id: string) => {
      if (seen.has(id) || skip(id)) return;
      seen.add(id);
      for (const dep of imports(ctx, id)) visit(dep);
      order.push(id);
    };
    visit(root);
    return order;
  };
  const plan = (ctx: ModuleGraph): Map<string, string> => {
    const plan = new Map<string, string>();
    const entry = [...ids].find((id) => ENTRY_SCRIPT.test(id));
    const rest = [...ids].find((id) => REST_SCRIPT.test(id));
    if (!entry || !rest) return plan;
    const others = reach(
      ctx,
      [...ids].filter((id) => ctx.getModuleInfo(id)?.isEntry && !imports(ctx, id).includes(entry)),
    );
    const first = reach(ctx, [entry]);
    for (const id of first) if (!others.has(id)) plan.set(id, "index");
    const order = runOrder(ctx, rest, (id) => others.has(id) || first.has(id));
    const size = (id: string) => ctx.getModuleInfo(id)?.code?.length ?? 0;
    const total = order.reduce((sum, id) => sum + size(id), 0);
    let done = 0;
    for (const id of order) {
      const part = Math.min(REST_PARTS - 1, Math.floor((done * REST_PARTS) / Math.max(1, total)));
      plan.set(id, `page-${part + 1}`);
      done += size(id);
    }
    return plan;
  };
  return {
    // Called for every module before the first name is asked: the whole graph is known by then.
    test: (id) => (ids.add(id), true),
    name: (id, ctx) => (groups ??= plan(ctx)).get(id) ?? null,
  };
}

// "e2e" mode adds the page-test probe and builds beside the product's bundle, never into it.
export default defineConfig(({ mode }) => ({
  plugins: [solid(), fetchRestWithEntry()],
  base: "/",
  build: {
    outDir: mode === "e2e" ? "dist-e2e" : "dist",
    emptyOutDir: true,
    rollupOptions: {
      output: {
        codeSplitting: {
          groups: [
            {
              // The shell's page interface ships as five small modules shared by every page.
              name: (id: string) => {
                const m = /\/src\/platform\/(calls|events|windows|webview|notifications)\.ts$/.exec(id);
                return m ? `platform-${m[1]}` : null;
              },
              debugName: "platform",
              priority: 2,
            },
            { debugName: "start", ...startChunks(), priority: 1, includeDependenciesRecursively: false },
          ],
        },
      },
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        splash: resolve(import.meta.dirname, "splash.html"),
        ...(mode === "e2e"
          ? {
              probe: resolve(import.meta.dirname, "tests/e2e/probe.html"),
              kit: resolve(import.meta.dirname, "tests/e2e/kit.html"),
              "symbol-search": resolve(import.meta.dirname, "tests/e2e/symbol-search.html"),
            }
          : {}),
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
    // A guard against a hung case, not a speed limit: on a loaded machine the cases that check
    // tens of thousands of values against a reference take well past the default 5 s.
    testTimeout: 60_000,
  },
}));
