import { createSignal, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { MenuList, type MenuAction } from "./MenuList";
import { Popup } from "./Popup";
import { withinLayer } from "./layers";
import { placePopup } from "./placement";

export interface ContextMenuProps {
  x: number;
  y: number;
  actions: MenuAction[];
  onClose: () => void;
}

/** A menu at a point of the page. */
export function ContextMenu(props: ContextMenuProps) {
  let el!: HTMLDivElement;
  onMount(() => {
    const r = el.getBoundingClientRect();
    const point = { left: props.x, right: props.x, top: props.y, bottom: props.y, width: 0, height: 0 };
    const at = placePopup(point, r.width, r.height, undefined, window.innerWidth, window.innerHeight);
    el.style.left = `${at.left}px`;
    el.style.top = `${at.up ? Math.max(8, props.y - r.height) : props.y}px`;
    el.classList.add("ready");
    const press = (ev: PointerEvent) => {
      if (!withinLayer(el, ev.target as Node)) props.onClose();
    };
    const key = (ev: KeyboardEvent) => {
      if (ev.key !== "Escape") return;
      ev.stopPropagation();
      props.onClose();
    };
    const close = () => props.onClose();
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
      <div ref={el} class="popup context-menu" style={{ position: "fixed", "min-width": "220px" }}>
        <MenuList actions={props.actions} onDone={props.onClose} />
      </div>
    </Portal>
  );
}

export interface MenuButtonProps {
  class?: string;
  label: string;
  actions: MenuAction[] | (() => MenuAction[]);
  align?: string;
  children: JSX.Element;
}

/** A button that opens a menu of actions; its click goes no further than the button. */
export function MenuButton(props: MenuButtonProps) {
  let button!: HTMLButtonElement;
  const [open, setOpen] = createSignal(false);
  // The actions are taken once as the menu opens. Built again while it is open (a row's menu
  // rebuilds with every price tick), each item would be replaced under the pointer between its
  // press and its release, and the click, or the open submenu's, would be lost.
  const actions = () => untrack(() => (typeof props.actions === "function" ? props.actions() : props.actions));
  return (
    <>
      <button
        ref={button}
        type="button"
        class={props.class ?? "icon-btn"}
        title={props.label}
        aria-label={props.label}
        aria-haspopup="menu"
        aria-expanded={open()}
        onClick={(ev) => {
          ev.stopPropagation();
          setOpen(!open());
        }}
      >
        {props.children}
      </button>
      <Show when={open()}>
        <Popup anchor={button} align={props.align} minWidth={200} onClose={() => setOpen(false)}>
          <MenuList actions={actions()} label={props.label} onDone={() => setOpen(false)} />
        </Popup>
      </Show>
    </>
  );
}
