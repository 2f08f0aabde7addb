// The rest of the window page's scripts (page.tsx and what it imports), which the entry runs once
// the first look has painted or is ruled out. The build lists their files in a meta element of the
// page's HTML rather than naming them as links there: as links the browser fetched and parsed them
// (some 200 kB) beside the entry's own file and the look's, and the entry ran 20 to 30 ms later for
// it, the socket opened later and the look painted later. Asked for once the core's first answer
// was in, they still slowed the look's paint. So the entry asks for them when the look has settled,
// or when a late core keeps it waiting (first-look.ts, `restDue`), all at once: through the stub
// the import loads first, they would come one after the other.

/** The meta element (by name) whose content lists the rest's script files, separated by spaces. */
export const REST_SCRIPTS_META = "zentavira-rest-scripts";

/** Has the browser fetch and parse the rest's scripts without running them; a second call does nothing. */
export function fetchRestScripts(doc: Document = document): void {
  const meta = doc.querySelector<HTMLMetaElement>(`meta[name="${REST_SCRIPTS_META}"]`);
  if (!meta || meta.dataset.asked) return;
  meta.dataset.asked = "1";
  for (const href of meta.content.split(" ")) {
    if (!href) continue;
    const link = doc.createElement("link");
    link.rel = "modulepreload";
    link.crossOrigin = "";
    link.href = href;
    doc.head.appendChild(link);
  }
}
