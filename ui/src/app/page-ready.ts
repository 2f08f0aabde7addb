// The entry runs as soon as its file is in (the page's HTML marks it async), so possibly before the
// HTML is parsed and before its style sheets are in. Its first requests need neither; the page's
// frame and the typeface's faces (declared in the sheets) need both.

/** The longest a style sheet that never tells of its end is waited for. */
const SHEET_CAP_MS = 2_000;

/** Resolves once the document is parsed and every style sheet it names has loaded or failed. */
export function documentReady(doc: Document = document, capMs = SHEET_CAP_MS): Promise<void> {
  const parsed =
    doc.readyState !== "loading"
      ? Promise.resolve()
      : new Promise<void>((resolve) => doc.addEventListener("DOMContentLoaded", () => resolve(), { once: true }));
  return parsed.then(() =>
    Promise.race([
      // A disabled link is never fetched: the window page's start sheets are written into its HTML,
      // each with such a link naming its file.
      Promise.all([...doc.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]:not([disabled])')].map(sheetIn)).then(() => {}),
      new Promise<void>((resolve) => setTimeout(resolve, capMs)),
    ]),
  );
}

function sheetIn(link: HTMLLinkElement): Promise<void> | undefined {
  if (link.sheet) return undefined;
  return new Promise<void>((resolve) => {
    link.addEventListener("load", () => resolve(), { once: true });
    link.addEventListener("error", () => resolve(), { once: true });
  });
}
