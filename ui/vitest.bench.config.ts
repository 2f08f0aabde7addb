import { defineConfig } from "vitest/config";
import { resolve } from "node:path";

// bench/ui-bars: figures printed beside their references; never part of `npm test`.
export default defineConfig({
  test: {
    dir: resolve(import.meta.dirname, "../bench/ui-bars"),
    include: ["**/*.run.ts"],
    environment: "node",
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
  server: { fs: { allow: [resolve(import.meta.dirname, "..")] } },
});
