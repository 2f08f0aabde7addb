import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";
import { resolve } from "node:path";

// "e2e" mode adds the page-test probe and builds beside the product's bundle, never into it.
export default defineConfig(({ mode }) => ({
  plugins: [solid()],
  base: "/",
  build: {
    outDir: mode === "e2e" ? "dist-e2e" : "dist",
    emptyOutDir: true,
    rollupOptions: {
      output: {
        // The shell's page interface ships as five small modules shared by every page.
        manualChunks: (id: string) => {
          const m = /\/src\/platform\/(calls|events|windows|webview|notifications)\.ts$/.exec(id);
          return m ? `platform-${m[1]}` : undefined;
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
