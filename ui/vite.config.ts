import { defineConfig } from "vitest/config";
import { build, type HtmlTagDescriptor, type Plugin, type Rolldown } from "vite";
import solid from "vite-plugin-solid";
import { resolve } from "node:path";
import { startChunks, withFirstScript, withSheetsInline } from "./src/app/start-chunks";
import { REST_SCRIPTS_META } from "./src/app/rest-files";

/**
 * The window page's entry holds only its first requests and loads the rest of the page
 * (src/app/page.tsx) with import(). The entry also loads the first look at its chart (`firstLook`)
 * with import(), to paint the first bars before the rest of the page runs: the file holding it
 * is a module script of the HTML, run as soon as it is in (it hands its code to the entry,
 * src/app/first-look.ts), and the files it imports (and a few-byte file in front of it, should
 * the bundler give it one) are named for preloading, so the browser fetches them beside the entry
 * and the look's code is there by the first bars' answer. Left to the import, it was one more
 * round trip for a file between the answer and the first paint (the answer to the chart's module
 * in some 7 ms rather than 12 to 15). The rest's style sheets are
 * needed too (the look draws in the rectangle they give the pane): they and the entry's are
 * written into the HTML, in the order the page's links would name them (src/app/start-chunks.ts).
 * As files of their own they were three more requests on the page's busy start, each answer
 * handled on its main thread ahead of the core connection's opening: written in, the window's
 * first chart came some 3 % sooner (the median of 30 runs of bench/app, the two builds taking
 * turns). The rest's scripts are listed
 * in a meta element (`REST_SCRIPTS_META`) the entry reads, and asked for once the first look has
 * painted or is ruled out, or a late core keeps it waiting (src/app/rest-files.ts).
 *
 * Ahead of all of them the HTML carries the page's first script itself (`boot`, src/app/boot.ts),
 * which opens the core connection and sends the first requests as the HTML is read.
 */
function nameStartFiles(firstLook: RegExp, boot: string): Plugin {
  return {
    name: "zentavira-start-files",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      async handler(html, ctx) {
        if (!ctx.bundle || !ctx.filename.endsWith("/index.html")) return;
        html = withFirstScript(html, await classicScript(boot));
        const chunks = new Map<string, { imports: string[]; css: Iterable<string> }>();
        let rest: string | undefined;
        const look: string[] = [];
        // The file holding the look's own module runs as soon as it is in (see lookViewArrived).
        const lookRuns = new Set<string>();
        for (const out of Object.values(ctx.bundle)) {
          if (out.type !== "chunk") continue;
          const css = (out as { viteMetadata?: { importedCss: Set<string> } }).viteMetadata?.importedCss ?? [];
          chunks.set(out.fileName, { imports: out.imports, css });
          if (out.facadeModuleId?.endsWith("/src/app/page.tsx")) rest = out.fileName;
          const holdsLook = out.moduleIds.some((id) => firstLook.test(id));
          if (holdsLook || (out.facadeModuleId && firstLook.test(out.facadeModuleId))) look.push(out.fileName);
          if (holdsLook) lookRuns.add(out.fileName);
        }
        if (!rest) return;
        // Should the bundler stop putting the look's module in a file of its own, the look would
        // quietly wait for import() again.
        if (lookRuns.size !== 1 || lookRuns.has(rest)) throw new Error(`the first look's module is not in one file of its own: ${[...lookRuns].join(", ")}`);
        const scripts: string[] = [];
        const sheets: string[] = [];
        // A file's imports are named before it: the rest's own file is a few bytes that import
        // the large one, and of the browser's six connections to the page's host the large file
        // should take the last one free, not wait behind the small one for a connection.
        const seen = new Set<string>();
        const visit = (file: string) => {
          if (seen.has(file)) return;
          seen.add(file);
          const c = chunks.get(file);
          for (const f of c?.css ?? []) if (!sheets.includes(f)) sheets.push(f);
          for (const f of c?.imports ?? []) visit(f);
          scripts.push(file);
        };
        look.forEach(visit);
        const lookScripts = new Set(scripts);
        visit(rest);
        const named = (file: string) => html.includes(`/${file}"`);
        const startSheets = new Map<string, string>();
        for (const out of Object.values(ctx.bundle)) {
          if (out.type === "asset" && START_FILES.test(out.fileName) && out.fileName.endsWith(".css"))
            startSheets.set(out.fileName, typeof out.source === "string" ? out.source : new TextDecoder().decode(out.source));
        }
        const restScripts = scripts.filter((f) => !lookScripts.has(f) && !named(f));
        // The entry runs as soon as its file is in, not once the page's style sheets are (a
        // deferred script waits for them): its first requests leave while the sheets and the rest
        // of the page's files still arrive. The rest waits for the sheets itself (src/app/page-ready.ts).
        html = html.replace(/<script type="module" crossorigin (src="\/assets\/index-[\w-]+\.js")/, '<script type="module" async crossorigin $1');
        // The rest's sheets follow the entry's, as their links would.
        const restSheets = sheets.filter((f) => !named(f)).map((f) => `<link rel="stylesheet" crossorigin href="/${f}">\n`);
        html = html.replace("</head>", `${restSheets.join("")}</head>`);
        return { html: withSheetsInline(html, startSheets), tags: [
          // Before the entry's script: an async script may run before the parser reaches later tags.
          { tag: "meta", attrs: { name: REST_SCRIPTS_META, content: restScripts.map((f) => `/${f}`).join(" ") }, injectTo: "head-prepend" },
          ...scripts.filter((f) => lookScripts.has(f) && !named(f)).map((f): HtmlTagDescriptor =>
            lookRuns.has(f)
              ? { tag: "script", attrs: { type: "module", async: true, crossorigin: true, src: `/${f}` }, injectTo: "head" }
              : { tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${f}` }, injectTo: "head" },
          ),
        ] };
      },
    },
  };
}

/**
 * `entry` and what it imports as one self-contained classic script, for a page's HTML: a module
 * script written into the HTML waits for the whole document to be read.
 */
async function classicScript(entry: string): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "warn",
    build: { write: false, minify: true, lib: { entry, formats: ["iife"], name: "zentaviraBoot" } },
  })) as Rolldown.RolldownOutput | Rolldown.RolldownOutput[];
  const chunks = (Array.isArray(out) ? out : [out]).flatMap((o) => o.output).filter((o) => o.type === "chunk");
  if (chunks.length !== 1) throw new Error(`${entry} built into ${chunks.length} files, not one`);
  return chunks[0]!.code;
}

/**
 * The typeface's sheets (src/kit/fonts.ts) name every face twice, as WOFF2 and as WOFF for a
 * browser without WOFF2. The pages run in WebKitGTK, and in Chromium for their tests, both of
 * which read WOFF2 and so never fetch a WOFF file. But a page makes a font resource for every
 * source of every face as its sheets become active, whether the face is ever drawn or not (it
 * fetches only the faces its text needs): the 36 sources of the 18 faces took the window page's
 * main thread some 6 ms of a traced start, in the task before its entry ran. Named once, each face
 * is the same file as before, and the build no longer ships the WOFF files.
 */
function woff2Only(): Plugin {
  return {
    name: "zentavira-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/\/@fontsource\/[^/]+\/[^/]+\.css$/.test(id)) return;
      return code.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']woff["']\)/g, "");
    },
  };
}

/** The window page's start files (src/app/start-chunks.ts) and the file every page shares. */
const START_FILES = /^assets\/(index|look|page|engine|shared)-[\w-]+\.(js|css)$/;

/** The module the window page's entry paints its first chart with, before the rest of the page runs. */
const FIRST_LOOK = /\/src\/app\/first-look-view\.tsx$/;

/** Modules of the file every page shares. */
const SHARED = /\/src\/platform\/[^/]+\.ts$|\/src\/kit\/(fonts|logo)\.ts$|\/src\/kit\/logo\.svg$|modulepreload-polyfill/;

/** The symbol icons' pictures (src/engine/markets/pictures.ts). */
const PICTURE_FILES = /\/node_modules\/(flag-icons|cryptocurrency-icons)\//;

// "e2e" mode adds the page-test probe and builds beside the product's bundle, never into it.
export default defineConfig(({ mode }) => ({
  plugins: [woff2Only(), solid(), nameStartFiles(FIRST_LOOK, resolve(import.meta.dirname, "src/app/boot.ts"))],
  base: "/",
  build: {
    outDir: mode === "e2e" ? "dist-e2e" : "dist",
    // A part the window page loads later names the files it needs, and the page has the browser
    // fetch those it has not yet, at the cost of a look through the page's links for each. The
    // start files are always in by then (the page's HTML names them, and a part is only loaded
    // from code in them), so a part loaded from them names only its own. (The bundler passes a
    // part's style sheets by here: a start sheet is named by a disabled link in the page's HTML.)
    modulePreload: {
      resolveDependencies: (_file: string, deps: string[], ctx: { hostId: string }) =>
        START_FILES.test(ctx.hostId) ? deps.filter((d) => !START_FILES.test(d)) : deps,
    },
    emptyOutDir: true,
    // The flags and coin marks are files of their own, not text inside the start-up script: some
    // fifty of them, of which a window shows a few, added some 40 kB to the script the page parses
    // before its first chart. A symbol's icon has its size before its picture arrives.
    assetsInlineLimit: (file: string) => (PICTURE_FILES.test(file) ? false : undefined),
    rollupOptions: {
      output: {
        codeSplitting: {
          groups: [
            {
              // The few small modules every page loads (the shell's page interface, the typeface's
              // sheets, the logo, the module preload check) ship as one file: a file each was a
              // request each, and the window page's start files waited for one another's turn
              // among the browser's few connections to the page's host.
              name: (id: string) => (SHARED.test(id) ? "shared" : null),
              debugName: "shared",
              priority: 2,
            },
            {
              // The window page's start in four files (src/app/start-chunks.ts).
              debugName: "start",
              ...startChunks({
                entry: /\/src\/app\/main\.tsx$/,
                rest: /\/src\/app\/page\.tsx$/,
                look: FIRST_LOOK,
                // The chart engine and what it stands on, with the symbols' pictures it names.
                engine: /\/src\/(engine|base|core)\/|\/node_modules\/(flag-icons|cryptocurrency-icons)\//,
              }),
              priority: 1,
              includeDependenciesRecursively: false,
            },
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
              pane: resolve(import.meta.dirname, "tests/e2e/pane-page.html"),
              ...Object.fromEntries(
                ["chart-goldens", "chart-input", "drawing-clip", "drawing-tools", "time-controls"].map((name) => [
                  `page-${name}`,
                  resolve(import.meta.dirname, `tests/e2e/pages/${name}.html`),
                ]),
              ),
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
