// Tooltips drawn by the page in place of the web view's own. WebKitGTK shows an element's title
// in a window of the toolkit above the page: it stays up while the menu or dialog its button
// opened appears under it, and it takes the click meant for what it covers (the first click on a
// menu item under it does nothing). The page's own tooltip never takes a pointer, and goes on
// any press, key, wheel or scroll, so a menu or dialog opened from its element never has it on
// top. While the pointer is over an element its title is held aside (the web view then has none
// to show) and given back when the pointer leaves; its accessible name stays the same.

/** How long the pointer rests on an element before its tooltip shows. */
export const TOOLTIP_DELAY_MS = 600;
/** The tooltip's gap below the pointer. */
const BELOW_POINTER = 18;
const EDGE = 8;

interface Held {
  el: Element;
  text: string;
  /** An aria-label set to keep the accessible name the title gave. */
  labelled: boolean;
}

/** Whether the page runs in WebKitGTK, whose tooltips the page takes over. */
export function toolkitTooltips(userAgent: string): boolean {
  return /AppleWebKit/.test(userAgent) && !/Chrome|Chromium|Edg\//.test(userAgent) && /Linux/.test(userAgent);
}

/** Takes over the tooltips of `doc`'s elements; returns the function that gives them back. */
export function installTooltips(doc: Document, delayMs = TOOLTIP_DELAY_MS): () => void {
  const win = doc.defaultView!;
  let held: Held | null = null;
  let timer = 0;
  let tip: HTMLDivElement | null = null;
  /** The pointer pressed on the held element: it shows no tooltip until the pointer leaves. */
  let quiet = false;
  let x = 0;
  let y = 0;

  const hide = () => {
    win.clearTimeout(timer);
    timer = 0;
    if (tip) tip.hidden = true;
  };

  const giveBack = () => {
    hide();
    if (!held) return;
    const { el, text, labelled } = held;
    held = null;
    quiet = false;
    // A title set again while held (the element's text changed) is the newer one.
    if (!el.hasAttribute("title")) el.setAttribute("title", text);
    if (labelled) el.removeAttribute("aria-label");
  };

  const take = (el: Element) => {
    const text = el.getAttribute("title") ?? "";
    el.removeAttribute("title");
    const labelled = !el.hasAttribute("aria-label") && text !== "";
    if (labelled) el.setAttribute("aria-label", text);
    held = { el, text, labelled };
  };

  const show = () => {
    timer = 0;
    if (!held || quiet || !held.el.isConnected || held.text === "") return;
    if (!tip) {
      tip = doc.createElement("div");
      tip.className = "kit-tooltip";
      tip.setAttribute("role", "tooltip");
      tip.style.cssText =
        "position:fixed;z-index:2147483647;pointer-events:none;max-width:320px;padding:4px 8px;border-radius:var(--radius,4px);" +
        "background:var(--pop,#fff);color:var(--text,#111);box-shadow:var(--shadow-pop,0 2px 8px rgba(0,0,0,.2));font-size:12px;line-height:1.4;white-space:pre-line";
      doc.body.appendChild(tip);
    }
    tip.textContent = held.text;
    tip.hidden = false;
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    const left = Math.max(EDGE, Math.min(x, win.innerWidth - w - EDGE));
    const below = y + BELOW_POINTER;
    const top = below + h + EDGE > win.innerHeight ? Math.max(EDGE, y - h - EDGE) : below;
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
  };

  const onOver = (e: PointerEvent) => {
    x = e.clientX;
    y = e.clientY;
    const target = e.target instanceof Element ? e.target : null;
    const el = target?.closest("[title]") ?? null;
    if (held && (el === null || el === held.el || held.el.contains(el))) {
      // Still inside the held element: a title it was given again is the newer text.
      const again = held.el.getAttribute("title");
      if (again !== null) {
        held.text = again;
        held.el.removeAttribute("title");
      }
      if (el === null || el === held.el) return;
    }
    if (!el) return;
    giveBack();
    take(el);
    timer = win.setTimeout(show, delayMs);
  };

  const onOut = (e: PointerEvent) => {
    if (!held) return;
    const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
    if (to && held.el.contains(to)) return;
    giveBack();
  };

  const onMove = (e: PointerEvent) => {
    x = e.clientX;
    y = e.clientY;
  };

  const onPress = () => {
    hide();
    if (held) quiet = true;
  };

  const opts = { capture: true, passive: true } as const;
  doc.addEventListener("pointerover", onOver, opts);
  doc.addEventListener("pointerout", onOut, opts);
  doc.addEventListener("pointermove", onMove, opts);
  for (const type of ["pointerdown", "keydown", "wheel", "scroll"] as const) doc.addEventListener(type, onPress, opts);
  win.addEventListener("blur", onPress);
  return () => {
    giveBack();
    doc.removeEventListener("pointerover", onOver, opts);
    doc.removeEventListener("pointerout", onOut, opts);
    doc.removeEventListener("pointermove", onMove, opts);
    for (const type of ["pointerdown", "keydown", "wheel", "scroll"] as const) doc.removeEventListener(type, onPress, opts);
    win.removeEventListener("blur", onPress);
    tip?.remove();
  };
}
