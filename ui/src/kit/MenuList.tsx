import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { Icon, Glyph } from "./Icon";
import { ownLayer } from "./layers";
import { menuKeyTarget, placeSubmenu, SUBMENU_WIDTH } from "./placement";

/** One entry of a menu. */
export interface MenuAction {
  label: string;
  icon?: string;
  /** A colour dot shown when there is no icon. */
  color?: string;
  hint?: string;
  divider?: boolean;
  danger?: boolean;
  disabled?: boolean;
  run?: () => void;
  children?: MenuAction[];
}

function enabledItems(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>(":scope > .menu-item:not([aria-disabled='true'])")];
}

/** Arrow keys, Home and End move among the enabled items; Tab keeps the focus in the menu. */
export function handleMenuKeys(menu: HTMLElement, ev: KeyboardEvent): boolean {
  if (ev.key === "Tab") {
    ev.preventDefault();
    return true;
  }
  const items = enabledItems(menu);
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = menuKeyTarget(ev.key, at, items.length);
  if (next === null) return false;
  ev.preventDefault();
  items[next]!.focus();
  return true;
}

/** Focuses the first enabled item, or the checked one when there is one. */
export function focusFirst(menu: HTMLElement): void {
  const checked = menu.querySelector<HTMLElement>(":scope > .menu-item[aria-checked='true']");
  (checked ?? enabledItems(menu)[0])?.focus();
}

export interface MenuListProps {
  actions: MenuAction[];
  label?: string;
  onDone: () => void;
}

export function MenuList(props: MenuListProps) {
  let menu!: HTMLDivElement;
  let submenu: HTMLDivElement | undefined;
  const [open, setOpen] = createSignal<{ index: number; item: HTMLElement } | null>(null);

  onMount(() => focusFirst(menu));

  const choose = (a: MenuAction, index: number, item: HTMLElement) => {
    if (a.disabled) return;
    if (a.children?.length) {
      setOpen({ index, item });
      // The press on the item took the focus after a hover had opened the submenu.
      if (submenu) focusFirst(submenu.querySelector<HTMLElement>(".menu")!);
      return;
    }
    props.onDone();
    a.run?.();
  };

  return (
    <div
      ref={menu}
      class="menu"
      role="menu"
      aria-label={props.label}
      onScroll={() => setOpen(null)}
      onKeyDown={(ev) => {
        if (ev.key === "ArrowRight") {
          const el = document.activeElement as HTMLElement | null;
          if (el?.parentElement !== menu) return;
          const i = Number(el.dataset.index ?? -1);
          const a = props.actions[i];
          if (a?.children?.length && !a.disabled) {
            ev.preventDefault();
            ev.stopPropagation();
            setOpen({ index: i, item: document.activeElement as HTMLElement });
          }
          return;
        }
        // A submenu's keys must not move the focus in its parent menu too.
        if (handleMenuKeys(menu, ev)) ev.stopPropagation();
      }}
    >
      <For each={props.actions}>
        {(a, i) => (
          <>
            <Show when={a.divider}>
              <div class="menu-divider" role="separator" />
            </Show>
            <button
              type="button"
              class="menu-item"
              classList={{ danger: !!a.danger, "has-children": !!a.children?.length }}
              role="menuitem"
              data-index={i()}
              tabIndex={-1}
              aria-disabled={a.disabled ? "true" : undefined}
              aria-haspopup={a.children?.length ? "menu" : undefined}
              aria-expanded={a.children?.length ? open()?.index === i() : undefined}
              onClick={(ev) => choose(a, i(), ev.currentTarget)}
              onPointerEnter={(ev) => {
                if (a.children?.length && !a.disabled) setOpen({ index: i(), item: ev.currentTarget });
                else setOpen(null);
              }}
            >
              <Show when={a.icon} fallback={<span class="menu-dot" style={{ background: a.color ?? "transparent" }} />}>
                <Icon name={a.icon!} size={16} />
              </Show>
              <span class="menu-label">{a.label}</span>
              <Show when={a.hint}>
                <span class="menu-hint">{a.hint}</span>
              </Show>
              <Show when={a.children?.length}>
                <Glyph name="chevright" />
              </Show>
            </button>
          </>
        )}
      </For>
      <Show when={open()}>
        {(o) => (
          <Submenu
            actions={props.actions[o().index]!.children!}
            item={o().item}
            ref={(el) => (submenu = el)}
            onDone={props.onDone}
            onBack={() => {
              const item = o().item;
              setOpen(null);
              item.focus();
            }}
          />
        )}
      </Show>
    </div>
  );
}

function Submenu(props: {
  actions: MenuAction[];
  item: HTMLElement;
  ref: (el: HTMLDivElement | undefined) => void;
  onDone: () => void;
  onBack: () => void;
}) {
  let el!: HTMLDivElement;
  onCleanup(() => props.ref(undefined));
  onMount(() => {
    props.ref(el);
    ownLayer(el, props.item);
    const at = placeSubmenu(props.item.getBoundingClientRect(), props.actions.length, window.innerWidth, window.innerHeight);
    el.style.left = `${at.left}px`;
    el.style.top = `${at.top}px`;
  });
  return (
    <Portal>
      <div
        ref={el}
        class="popup submenu ready"
        style={{ position: "fixed", width: `${SUBMENU_WIDTH}px` }}
        onKeyDown={(ev) => {
          if (ev.key === "ArrowLeft") {
            ev.preventDefault();
            ev.stopPropagation();
            props.onBack();
          }
        }}
      >
        <MenuList actions={props.actions} onDone={props.onDone} />
      </div>
    </Portal>
  );
}
