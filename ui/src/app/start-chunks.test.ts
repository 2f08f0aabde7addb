import { describe, expect, it } from "vitest";
import { planStart, startChunks, withFirstScript, withSheetsInline, type ModuleGraph } from "./start-chunks";

/** A module graph from `id: [static imports]`. */
function graph(mods: Record<string, string[]>, entries: string[]): ModuleGraph {
  return { getModuleInfo: (id) => (id in mods ? { importedIds: mods[id]!, isEntry: entries.includes(id) } : null) };
}

const SCRIPTS = { entry: /\/main\.tsx$/, rest: /\/page\.tsx$/ };

describe("the window page's start files", () => {
  // index.html runs main, which loads page with import() (not a static import, so not listed);
  // the splash shares the platform module with both; a dialog is loaded only when opened.
  const mods = {
    "/index.html": ["/main.tsx"],
    "/splash.html": ["/splash.ts"],
    "/splash.ts": ["/platform.ts"],
    "/platform.ts": ["/base.ts"],
    "/base.ts": [],
    "/main.tsx": ["/first.ts", "/platform.ts"],
    "/first.ts": ["/client.ts"],
    "/client.ts": [],
    "/page.tsx": ["/app.tsx", "/start.ts"],
    "/app.tsx": ["/pane.tsx", "/client.ts"],
    "/pane.tsx": ["/chart.ts"],
    "/chart.ts": ["/platform.ts"],
    "/start.ts": ["/chart.ts", "/alerts.ts"],
    "/alerts.ts": [],
    "/dialog.tsx": ["/chart.ts", "/form.tsx"],
    "/form.tsx": [],
  };
  const g = graph(mods, ["/index.html", "/splash.html"]);
  const files = (ids: string[], name: (id: string) => string | null) => Object.fromEntries(ids.map((id) => [id, name(id)]));

  it("puts the entry's imports in one file, the rest's in another, and leaves the other pages' modules and the lazy parts alone", () => {
    const plan = planStart(Object.keys(mods), g, SCRIPTS);
    expect(files(Object.keys(mods), (id) => plan.get(id) ?? null)).toEqual({
      "/index.html": null,
      "/splash.html": null,
      "/splash.ts": null,
      // Shared with the splash, with what it imports: the splash must not load the window's files.
      "/platform.ts": null,
      "/base.ts": null,
      "/main.tsx": "index",
      "/first.ts": "index",
      // The rest imports it too, but runs after the entry, which has it already.
      "/client.ts": "index",
      "/page.tsx": "page",
      "/app.tsx": "page",
      "/pane.tsx": "page",
      "/chart.ts": "page",
      "/start.ts": "page",
      "/alerts.ts": "page",
      "/dialog.tsx": null,
      "/form.tsx": null,
    });
  });

  it("puts the engine's modules of the rest in a file of their own that never imports the page's", () => {
    const withEngine = {
      ...mods,
      "/start.ts": ["/chart.ts", "/alerts.ts", "/engine/scale.ts", "/engine/draw.ts", "/engine/axis.ts"],
      "/engine/scale.ts": ["/engine/math.ts", "/client.ts"],
      "/engine/math.ts": [],
      // Reaches the page's alerts, so it stays in the page's file, and so does the one that imports it.
      "/engine/draw.ts": ["/engine/marks.ts"],
      "/engine/marks.ts": ["/alerts.ts"],
      "/engine/axis.ts": ["/engine/draw.ts", "/engine/math.ts"],
    };
    const ids = Object.keys(withEngine);
    const plan = planStart(ids, graph(withEngine, ["/index.html", "/splash.html"]), { ...SCRIPTS, engine: /\/engine\// });
    expect(files(ids, (id) => plan.get(id) ?? null)).toMatchObject({
      "/main.tsx": "index",
      "/client.ts": "index",
      "/platform.ts": null,
      "/page.tsx": "page",
      "/alerts.ts": "page",
      "/engine/scale.ts": "engine",
      "/engine/math.ts": "engine",
      "/engine/marks.ts": "page",
      "/engine/draw.ts": "page",
      "/engine/axis.ts": "page",
    });
  });

  it("puts the first look and what it imports, less the entry's modules, in a file of their own that the rest's files import", () => {
    // The entry loads the look with import() and paints with it before the rest runs; the look
    // shares the chart with the rest and a client module with the entry.
    const withLook = {
      ...mods,
      "/look.tsx": ["/chart.ts", "/legend.tsx", "/client.ts"],
      "/legend.tsx": ["/engine/format.ts"],
      "/engine/format.ts": [],
      "/engine/scale.ts": ["/engine/format.ts"],
      "/start.ts": ["/chart.ts", "/alerts.ts", "/engine/scale.ts"],
      "/pane.tsx": ["/chart.ts", "/legend.tsx"],
    };
    const ids = Object.keys(withLook);
    const plan = planStart(ids, graph(withLook, ["/index.html", "/splash.html"]), { ...SCRIPTS, look: /\/look\.tsx$/, engine: /\/engine\// });
    expect(files(ids, (id) => plan.get(id) ?? null)).toMatchObject({
      "/main.tsx": "index",
      "/client.ts": "index",
      "/platform.ts": null,
      "/look.tsx": "look",
      "/chart.ts": "look",
      "/legend.tsx": "look",
      "/engine/format.ts": "look",
      // Imports the look's module, which is in by then: still the engine's.
      "/engine/scale.ts": "engine",
      "/page.tsx": "page",
      "/pane.tsx": "page",
      "/alerts.ts": "page",
      "/dialog.tsx": null,
    });
  });

  it("plans nothing for a build without the window page", () => {
    const splashOnly = { "/splash.html": ["/splash.ts"], "/splash.ts": [] };
    expect(planStart(Object.keys(splashOnly), graph(splashOnly, ["/splash.html"]), SCRIPTS).size).toBe(0);
  });

  it("names files from the whole graph the bundler offered before the first name", () => {
    const group = startChunks(SCRIPTS);
    for (const id of Object.keys(mods)) expect(group.test(id)).toBe(true);
    expect(files(["/main.tsx", "/chart.ts", "/dialog.tsx"], (id) => group.name(id, g))).toEqual({
      "/main.tsx": "index",
      "/chart.ts": "page",
      "/dialog.tsx": null,
    });
  });
});

describe("the page's first script in its HTML", () => {
  const page = (head: string) => `<!doctype html><html><head>${head}</head><body></body></html>`;
  const built = page('<meta charset="UTF-8" /><title>Z</title><script type="module" src="/a.js"></script><link rel="stylesheet" href="/a.css">');

  it("goes after the title, so after the character set and before every file the page names", () => {
    const html = withFirstScript(built, "go()");
    const at = html.indexOf("<script>go()</script>");
    expect(at).toBeGreaterThan(html.indexOf('<meta charset="UTF-8" />'));
    expect(at).toBeGreaterThan(html.indexOf("</title>"));
    expect(at).toBeLessThan(html.indexOf('<script type="module"'));
    expect(at).toBeLessThan(html.indexOf("<link"));
  });

  it("keeps a closing script tag inside the code from ending the element", () => {
    const html = withFirstScript(built, 'x = "</script><b>";');
    const body = html.slice(html.indexOf("<script>") + "<script>".length, html.indexOf("</script>"));
    expect(body).toBe('x = "<\\/script><b>";');
  });

  it.each([
    ["no title", page('<meta charset="UTF-8" /><script src="/a.js"></script>')],
    ["a style sheet before the title", page('<link rel="stylesheet" href="/a.css"><title>Z</title>')],
    ["a script before the title", page('<script src="/a.js"></script><title>Z</title>')],
  ])("refuses a page with %s", (_, html) => {
    expect(() => withFirstScript(html, "go()")).toThrow(/no place/);
  });
});

describe("the window page's style sheets written into its HTML", () => {
  const head = (scripts: string, links: string) => `<head><title>Z</title><script>go()</script>${scripts}${links}</head>`;
  const entry = '<script type="module" async src="/assets/index-a.js"></script>';
  const link = (file: string) => `<link rel="stylesheet" crossorigin href="/assets/${file}">`;
  const named = (file: string) => `<link rel="stylesheet" crossorigin href="/assets/${file}" disabled>`;
  const sheets = new Map([
    ["assets/shared-a.css", "body{margin:0}"],
    ["assets/page-a.css", ".legend{color:red}"],
  ]);

  it("puts each held sheet's rules in its link's place, keeping the sheets' order, and names its file by a disabled link ahead of the page's scripts", () => {
    const html = withSheetsInline(head(entry, link("shared-a.css") + link("other-a.css") + link("page-a.css")), sheets);
    expect(html).toBe(
      head(`${named("shared-a.css")}${named("page-a.css")}\n    ${entry}`, "<style>body{margin:0}</style>" + link("other-a.css") + "<style>.legend{color:red}</style>"),
    );
    // Written in again, it stays as it is.
    expect(withSheetsInline(html, sheets)).toBe(html);
  });

  it("keeps a closing style tag inside a sheet from ending the element", () => {
    const html = withSheetsInline(head(entry, link("shared-a.css")), new Map([["assets/shared-a.css", '.x::after{content:"</style></STYLE>"}']]));
    expect(html.slice(html.indexOf("<style>") + "<style>".length, html.indexOf("</style>"))).toBe('.x::after{content:"<\\/style><\\/STYLE>"}');
  });
});
