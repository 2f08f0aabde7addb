// The folders under src/ are layers, and an import may only point down (or stay in its own
// layer): base <- platform <- core <- engine <- kit <- features/<name> <- app. The script
// worker stands beside them on base and engine; the splash page on base, platform and kit.
// A feature never imports another feature: features meet in app/'s wiring or in a lower
// layer. Test helpers under tests/ serve tests only.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = import.meta.dirname;
const UI = resolve(SRC, "..");

const LOWER: Record<string, readonly string[]> = {
  base: [],
  platform: ["base"],
  core: ["base", "platform"],
  engine: ["base", "platform", "core"],
  kit: ["base", "platform", "core", "engine"],
  worker: ["base", "engine"],
  // features start the script worker, so they may name its entry
  features: ["base", "platform", "core", "engine", "kit", "worker"],
  splash: ["base", "platform", "kit"],
  app: ["base", "platform", "core", "engine", "kit", "features", "worker"],
};

/** Packages a layer may not use: base stays free of the DOM framework. */
const BANNED_PACKAGES: Record<string, RegExp> = { base: /^solid-js(\/|$)/ };

/** Every module a source text names: static and type imports, re-exports, dynamic imports, worker URLs. */
export function importsOf(text: string): string[] {
  const out: string[] = [];
  const patterns = [
    /^[ \t]*(?:import|export)\b[^;'"]*?\bfrom\s*["']([^"']+)["']/gm,
    /^[ \t]*import\s*["']([^"']+)["']/gm,
    /\bimport\(\s*["']([^"']+)["']\s*\)/g,
    /\bnew\s+URL\(\s*["']([^"']+)["']\s*,\s*import\.meta\.url\s*\)/g,
  ];
  for (const re of patterns) for (const m of text.matchAll(re)) out.push(m[1]!);
  return out;
}

/** The layer a path under src/ belongs to: "features/<name>" for a feature, its top folder otherwise. */
function layerOf(path: string): string | null {
  const parts = relative(SRC, path).split(sep);
  if (parts[0] === ".." || parts[0] === "" || (parts.length === 1 && /\.\w+$/.test(parts[0]!))) return null;
  if (parts[0] === "features") return parts[1] && !/\.tsx?$/.test(parts[1]) ? `features/${parts[1]}` : "features";
  return parts[0]!;
}

const family = (layer: string) => layer.split("/")[0]!;

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) out.push(...sourceFiles(p));
    else if (/\.(ts|tsx)$/.test(e.name)) out.push(p);
  }
  return out;
}

/** Why `file` may not import `spec`, or null when it may. */
export function refusal(file: string, spec: string): string | null {
  const from = layerOf(file);
  const isTest = /\.test\.tsx?$/.test(file);
  if (from === null) return null;
  const top = family(from);
  if (!(top in LOWER)) return `${top}/ is not a layer`;
  if (!spec.startsWith(".")) {
    const banned = BANNED_PACKAGES[top];
    return banned?.test(spec) ? `${top}/ may not use ${spec}` : null;
  }
  const target = resolve(dirname(file), spec.replace(/\?.*$/, ""));
  const to = layerOf(target);
  if (to === null) {
    if (isTest && relative(join(UI, "tests", "fixtures"), target).split(sep)[0] !== "..") return null;
    return isTest ? "tests may only use helpers from tests/fixtures" : "source may not import outside src/";
  }
  if (to === from) return null;
  const toTop = family(to);
  if (top === "features" && toTop === "features") return `${from} may not import another feature (${to})`;
  if (toTop === top && top !== "features") return null;
  return LOWER[top]!.includes(toTop) ? null : `${top}/ may not import ${toTop}/`;
}

describe("layers", () => {
  it.each([
    ["a static import", 'import { a } from "../core/client";', ["../core/client"]],
    ["a type import over lines", 'import type {\n  A,\n  B,\n} from "./wire";', ["./wire"]],
    ["a re-export", 'export { x } from "../base/format";\nexport * from "./more";', ["../base/format", "./more"]],
    ["a side-effect import", 'import "./fonts";', ["./fonts"]],
    ["a dynamic import", 'const m = await import("../app/start");', ["../app/start"]],
    ["a worker URL", 'new Worker(new URL("../../worker/script-worker.ts", import.meta.url))', ["../../worker/script-worker.ts"]],
    ["a worker query import", 'import W from "../worker/script-worker?worker";', ["../worker/script-worker?worker"]],
  ])("sees %s", (_name, text, want) => {
    expect(importsOf(text)).toEqual(want);
  });

  it.each([
    ["engine/bars.ts", "../app/start", "engine/ may not import app/"],
    ["core/client.ts", "../engine/bars", "core/ may not import engine/"],
    ["features/a/x.ts", "../b/state", "features/a may not import another feature (features/b)"],
    ["features/a/x.ts", "../../kit/Popup", null],
    ["worker/run.ts", "../core/client", "worker/ may not import core/"],
    ["base/format.ts", "solid-js", "base/ may not use solid-js"],
    ["engine/bars.ts", "../../tests/fixtures/memory-storage", "source may not import outside src/"],
    ["engine/bars.test.ts", "../../tests/fixtures/memory-storage", null],
    ["app/start.ts", "../features/scripts", null],
    ["core/client.ts", "../platform", null],
    ["splash/main.ts", "../app/fonts", "splash/ may not import app/"],
  ])("judges %s importing %s", (file, spec, want) => {
    expect(refusal(join(SRC, file), spec)).toBe(want);
  });

  it("every import under src/ points down or stays in its own layer", () => {
    const wrong: string[] = [];
    for (const file of sourceFiles(SRC)) {
      for (const spec of importsOf(readFileSync(file, "utf8"))) {
        const why = refusal(file, spec);
        if (why) wrong.push(`${relative(UI, file)} imports "${spec}": ${why}`);
      }
    }
    expect(wrong, `imports against the layers:\n${wrong.join("\n")}`).toEqual([]);
  });
});
