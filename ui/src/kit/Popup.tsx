import { onCleanup, onMount, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { withinLayer } from "./layers";
import { placePopup } from "./placement";

export interface PopupProps {
  anchor: HTMLElement;
  onClose: () => void;
  /** "end" lines up the right edges; anything else the left edges. */
  align?: string;
  /** The anchor's width when not given. */
  minWidth?: number;
  class?: string;
  children: JSX.Element;
}

/** A layer above the page next to its anchor; closes on outside presses, Escape, resize and blur. */
export function Popup(props: PopupProps) {
  let el!: HTMLDivElement;

  onMount(() => {
    const a = props.anchor.getBoundingClientRect();
    el.style.minWidth = `${props.minWidth ?? a.width}px`;
    const r = el.getBoundingClientRect();
    const at = placePopup(a, r.width, r.height, props.align, window.innerWidth, window.innerHeight);
    el.style.left = `${at.left}px`;
    el.style.top = `${at.top}px`;
    if (at.up) el.classList.add("up");
    el.classList.add("ready");
    el.style.visibility = "visible";

    const press = (ev: PointerEvent) => {
      const t = ev.target as Node | null;
      if (t && (withinLayer(el, t) || props.anchor.contains(t))) return;
      props.onClose();
    };
    const key = (ev: KeyboardEvent) => {
      if (ev.key !== "Escape") return;
      ev.stopPropagation();
      ev.preventDefault();
      props.onClose();
      props.anchor.focus();
    };
    const close = () => props.onClose();
    // Capture phase: the popup sees these before any other handler of the page.
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", key, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    onCleanup(() => {
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", key, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    });
  });

  return (
    <Portal>
      <div ref={el} class={props.class ? `popup ${props.class}` : "popup"} style={{ position: "fixed", left: "0px", top: "0px", visibility: "hidden" }}>
        {props.children}
      </div>
    </Portal>
  );
}
