import { buildPages, PAGES_BUILT_ENV } from "./harness";

// The pages are built once for the whole run, before any file starts; every
// run of the harness then serves that build instead of bundling it again.
export default function setup(): void {
  buildPages();
  process.env[PAGES_BUILT_ENV] = "1";
}
