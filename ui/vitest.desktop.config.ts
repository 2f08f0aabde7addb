import { defineConfig } from "vitest/config";

// The desktop program itself (build/zentavira) on a private display, driven through WebKitGTK's
// WebDriver server; run with `npm run desktop` after the release build.
export default defineConfig({
  test: {
    include: ["tests/desktop/**/*.desktop.ts"],
    environment: "node",
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
