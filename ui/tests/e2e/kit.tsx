// Mounts the kit's controls on demand so page tests can drive them with real keys and pointers.
import { createSignal, Show } from "solid-js";
import { render } from "solid-js/web";
import { ContextMenu, Icon, iconSet, installTooltips, MenuButton, MenuList, Popup, Select, type MenuAction } from "../../src/kit";
import { createDialogHost, DialogHost } from "../../src/kit/dialogs";

interface ActionSpec {
  label: string;
  disabled?: boolean;
  children?: ActionSpec[];
}

const log: string[] = [];
let unmount: (() => void) | null = null;
let uninstallTooltips: (() => void) | null = null;

function actions(specs: ActionSpec[]): MenuAction[] {
  return specs.map((s) => ({
    label: s.label,
    disabled: s.disabled,
    run: () => log.push(`run:${s.label}`),
    children: s.children ? actions(s.children) : undefined,
  }));
}

function mount(view: () => unknown): void {
  unmount?.();
  log.length = 0;
  const root = document.getElementById("root")!;
  unmount = render(view as () => never, root);
}

const kit = {
  log,
  /** A menu button whose title the page's own tooltips show, as in WebKitGTK. */
  tooltipMenuButton(specs: ActionSpec[], delayMs: number) {
    mount(() => (
      <div style={{ padding: "40px" }}>
        <MenuButton label="Tab options" actions={actions(specs)}>
          <span>Options</span>
        </MenuButton>
      </div>
    ));
    uninstallTooltips?.();
    uninstallTooltips = installTooltips(document, delayMs);
  },
  iconNames: Object.keys(iconSet),
  menu(specs: ActionSpec[]) {
    mount(() => <MenuList actions={actions(specs)} label="Test menu" onDone={() => log.push("done")} />);
  },
  /** A menu button; its menu closes by itself when an action finishes it. */
  menuButton(specs: ActionSpec[]) {
    mount(() => (
      <MenuButton label="Test menu button" actions={actions(specs)}>
        open
      </MenuButton>
    ));
  },
  /** A context menu at (x, y), logging its close. */
  contextMenu(x: number, y: number, specs: ActionSpec[]) {
    const [open, setOpen] = createSignal(true);
    mount(() => (
      <Show when={open()}>
        <ContextMenu x={x} y={y} actions={actions(specs)} onClose={() => (log.push("close"), setOpen(false))} />
      </Show>
    ));
  },
  /** An anchor button at (x, y) with a popup of w x h opened from it. */
  popup(x: number, y: number, w: number, h: number, align?: string) {
    const [open, setOpen] = createSignal(true);
    let anchor!: HTMLButtonElement;
    mount(() => (
      <>
        <button ref={anchor} id="anchor" style={{ position: "fixed", left: `${x}px`, top: `${y}px`, width: "60px", height: "24px" }}>
          anchor
        </button>
        <Show when={open()}>
          <Popup anchor={anchor} align={align} onClose={() => (log.push("close"), setOpen(false))}>
            <div id="content" style={{ width: `${w}px`, height: `${h}px` }} />
          </Popup>
        </Show>
      </>
    ));
  },
  /** The dialog host with two dialogs, "first" opening "second" in its place from a button. */
  dialogs() {
    const host = createDialogHost();
    host.dialogs.add({ id: "first", render: () => <button id="to-second" onClick={() => host.open("second")}>first</button> });
    host.dialogs.add({ id: "second", render: () => <p id="second">second</p> });
    mount(() => <DialogHost host={host} />);
    host.open("first");
  },
  select(value: string) {
    const [v, setV] = createSignal(value);
    mount(() => (
      <Select
        label="Chart type"
        value={v()}
        options={[
          { value: "candles", label: "Candles", icon: "type-candles" },
          { value: "bars", label: "Bars", icon: "type-bars" },
          { value: "line", label: "Line", icon: "type-line" },
        ]}
        onChange={(x) => (log.push(`change:${x}`), setV(x))}
      />
    ));
  },
  icon(name: string) {
    mount(() => <Icon name={name} />);
    return document.querySelector("#root svg")!.outerHTML;
  },
  /** Child counts of every icon, drawn by the browser's own SVG parser. */
  drawnIcons(): Record<string, number> {
    const out: Record<string, number> = {};
    for (const name of Object.keys(iconSet)) {
      mount(() => <Icon name={name} />);
      const svg = document.querySelector("#root svg")!;
      out[name] = svg.children.length;
    }
    return out;
  },
};

declare global {
  interface Window {
    kit: typeof kit;
  }
}

window.kit = kit;
