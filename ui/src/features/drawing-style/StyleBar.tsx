// The floating bar over the chart while a drawing is selected: it changes the drawing's look at
// once, each change one undo step, and the tool's next drawing starts with the same look.

import { createMemo, createSignal, onMount, Show } from "solid-js";
import { ColorPicker, Icon, MenuButton, NameDialog, NumberInput, Select, type MenuAction } from "../../kit";
import type { LocalStore } from "../../core/storage";
import type { AppState } from "../../engine/workspace/types";
import type { Drawing, DrawingStyle } from "../../engine/drawings";
import { toolByType } from "../../engine/drawings/catalogue/catalogue";
import { sizeMode } from "../../engine/drawings/catalogue";
import type { DrawingActions } from "./actions";
import { floatingPosition, STYLEBAR_POS_KEY } from "../../kit/floating";
import { defaultFillAlpha } from "./fill";
import "./drawing-style.css";

const WIDTHS = [1, 1.5, 2, 3, 4];
const DASHES: { value: 0 | 1 | 2; label: string }[] = [
  { value: 0, label: "Solid" },
  { value: 1, label: "Dashed" },
  { value: 2, label: "Dotted" },
];
const TEXT_SIZES = [11, 12, 14, 16, 20, 24, 32];

export function StyleBar(props: { state: AppState; local: LocalStore; actions?: DrawingActions }) {
  const s = props.state;
  const selected = createMemo(() => {
    s.activeDrawingsVersion();
    const id = s.activeDrawing();
    const c = s.activeController()?.drawings;
    const d = id && c ? c.store.list.find((x) => x.id === id) : undefined;
    return d ? { d: { ...d, style: { ...d.style } } } : null;
  });
  return <Show when={selected()}>{(sel) => <StyleBarBody state={s} local={props.local} actions={props.actions} drawing={sel().d} />}</Show>;
}

/** A switch of the bar: an icon button, pressed while on, titled by what a press does. */
function BarToggle(props: { icon: string; pressed: boolean; title: string; onClick(): void }) {
  return (
    <button type="button" class="tool-btn" title={props.title} aria-label={props.title} aria-pressed={props.pressed} onClick={() => props.onClick()}>
      <Icon name={props.icon} size={18} />
    </button>
  );
}

function StyleBarBody(props: { state: AppState; local: LocalStore; actions?: DrawingActions; drawing: Drawing }) {
  const s = props.state;
  const fp = floatingPosition(props.local, STYLEBAR_POS_KEY);
  let el!: HTMLDivElement;
  onMount(() => fp.watch(el));
  const tool = () => toolByType(props.drawing.type);
  const style = () => props.drawing.style;

  /** One undo step: checkpoint, the change merged into the style, remembered for the tool. */
  const edit = (change: Partial<DrawingStyle>, step = true) => {
    const c = s.activeController()?.drawings;
    const live = c?.store.list.find((x) => x.id === props.drawing.id);
    if (!c || !live) return;
    if (step) c.store.checkpoint();
    live.style = { ...live.style, ...change };
    c.remember(live.type, live.style);
    c.store.changed();
  };

  const [naming, setNaming] = createSignal(false);
  const toolName = () => (tool()?.name ?? props.drawing.type).toLowerCase();
  /** Read when the menu opens, so it lists the templates as they are then. */
  const templateMenu = (): MenuAction[] => {
    const looks = props.actions?.looks;
    if (!looks) return [];
    const saved = looks.toolTemplates(props.drawing.type);
    return [
      ...saved.map((t) => ({ label: t.name, icon: "check", run: () => edit({ ...JSON.parse(JSON.stringify(t.style)), text: style().text }) })),
      { label: "Save this look as a template", icon: "plus", divider: saved.length > 0, run: () => setNaming(true) },
      { label: "Apply the tool's default look", icon: "undo", run: () => props.actions?.resetSelectedLook() },
      ...saved.map((t, k) => ({ label: `Remove "${t.name}"`, icon: "trash", danger: true, divider: k === 0, run: () => looks.removeToolTemplate(props.drawing.type, t.name) })),
    ];
  };
  const lotsSized = () => !!tool()?.position && sizeMode(style()) === "lots";
  const labelsShown = () => style().labels !== false;
  const extended = () => !!style().extend;

  // The "box" feature is a text's background box; a tool's two-point box (the rectangle's
  // geometry) is something else, and a fillable one is filled through `fill`.
  const boxed = () => !!tool()?.feat?.includes("box");
  const fillable = () => !!tool()?.fillable || !!tool()?.levels || boxed();
  const fillOn = () => (boxed() ? !!style().box : !!style().fill);
  const fillKey = () => (boxed() ? "box" : "fill");
  const textual = () => !!tool()?.hasText || !!tool()?.caption || !!tool()?.position || !!tool()?.ink;
  const lined = () => !tool()?.hasText || props.drawing.type === "pricelabel";

  return (
    <div
      ref={el}
      class="style-bar"
      classList={{ moved: fp.pos() !== null, dragging: fp.dragging() }}
      role="toolbar"
      aria-label="Drawing style"
      style={fp.placed() ? { left: `${fp.placed()!.x}px`, top: `${fp.placed()!.y}px` } : {}}
    >
      <div
        class="bar-grip"
        title={fp.pos() ? "Drag to move. Double-click to put it back at the top" : "Drag to move"}
        onPointerDown={(ev) => fp.startDrag(ev)}
        onDblClick={() => fp.reset()}
      >
        <Icon name="grip" size={16} />
        <span class="style-bar-name">{tool()?.name ?? props.drawing.type}</span>
      </div>
      <ColorPicker dropdown icon="brush" label="Line colour" value={style().color} onChange={(color) => edit({ color })} />
      <Show when={fillable()}>
        <ColorPicker
          dropdown
          icon="fill"
          label="Background colour"
          value={style().fillColor || style().color}
          opacity={fillOn() ? (style().fillAlpha ?? defaultFillAlpha(tool())) : 0}
          onChange={(fillColor) => edit({ fillColor, [fillKey()]: true })}
          onOpacity={(a) => edit({ fillAlpha: a, [fillKey()]: a > 0 })}
        />
      </Show>
      <Show when={textual()}>
        <ColorPicker dropdown icon="text" label="Text colour" value={style().textColor || style().color} onChange={(textColor) => edit({ textColor })} />
      </Show>
      <Show when={lined()}>
        <Select
          label="Line width"
          value={style().width}
          options={WIDTHS.map((w) => ({ value: w, label: `${w} px` }))}
          onChange={(width) => edit({ width })}
        />
        <Select label="Line style" value={style().dash} options={DASHES} onChange={(dash) => edit({ dash })} />
      </Show>
      <Show when={tool()?.labels}>
        <BarToggle icon="labels" pressed={labelsShown()} title={labelsShown() ? "Hide the price labels" : "Show the price labels"} onClick={() => edit({ labels: !labelsShown() })} />
      </Show>
      <Show when={lotsSized()}>
        <label class="style-bar-lots" title="Lot size: the target and the stop are shown in money for this many lots">
          <span>Lots</span>
          <NumberInput label="Lot size" min={0} value={style().lots ?? 1} onChange={(lots) => lots > 0 && edit({ lots })} />
        </label>
      </Show>
      <Show when={tool()?.extendable}>
        <BarToggle
          icon="extend"
          pressed={extended()}
          title={extended() ? "Stop the lines at the last point" : "Extend the lines to the right edge"}
          onClick={() => edit({ extend: !extended() })}
        />
      </Show>
      <Show when={tool()?.hasText}>
        <input
          type="text"
          class="style-bar-text"
          aria-label="Text"
          placeholder={props.drawing.type === "text" ? "Text" : "Label (optional)"}
          spellcheck={false}
          value={style().text}
          // the whole typing is one undo step, taken when the field is entered
          onFocus={() => edit({}, true)}
          onInput={(ev) => edit({ text: ev.currentTarget.value }, false)}
          onKeyDown={(ev) => {
            ev.stopPropagation();
            if (ev.key === "Enter") ev.currentTarget.blur();
          }}
        />
        <Show when={props.drawing.type === "text"}>
          <Select label="Text size" value={style().size} options={TEXT_SIZES.map((v) => ({ value: v, label: `${v} pt` }))} onChange={(size) => edit({ size })} />
        </Show>
      </Show>
      <Show when={props.actions}>
        <MenuButton class="tool-btn" label={`Templates for ${toolName()}`} actions={templateMenu}>
          <Icon name="template" size={18} />
        </MenuButton>
      </Show>
      <Show when={props.actions?.canAlertSelected()}>
        <button type="button" class="tool-btn" title={props.actions?.alertTitle(props.drawing) ?? ""} aria-label="Add alert" onClick={() => props.actions?.alertSelectedDrawing()}>
          <Icon name="bell" size={18} />
        </button>
      </Show>
      <button
        type="button"
        class="tool-btn"
        title="Settings (double-click the drawing)"
        aria-label="Drawing settings"
        onClick={() => s.setDrawingSettingsOpen(true)}
      >
        <Icon name="gear" size={18} />
      </button>
      <BarToggle
        icon="lock"
        pressed={!!props.drawing.locked}
        title={props.drawing.locked ? "Unlock" : "Lock in place"}
        onClick={() => {
          const c = s.activeController()?.drawings;
          const live = c?.store.list.find((x) => x.id === props.drawing.id);
          if (!c || !live) return;
          c.store.checkpoint();
          live.locked = !live.locked;
          c.store.changed();
        }}
      />
      <button type="button" class="tool-btn" title="Remove (Delete)" aria-label="Remove" onClick={() => s.activeController()?.drawings?.removeSelected()}>
        <Icon name="trash" size={18} />
      </button>
      <Show when={props.actions}>
        <MenuButton class="tool-btn" label="More: order, visibility, clone, copy, hide" align="end" actions={() => props.actions!.drawingMenu(false)}>
          <Icon name="dots" size={18} />
        </MenuButton>
      </Show>
      <Show when={naming()}>
        <NameDialog
          title={`Save a ${toolName()} template`}
          hint="The colour, width, line style and fill are saved. Pick the template later from this menu."
          action="Save"
          onDone={(name) => props.actions?.looks.saveToolTemplate(props.drawing.type, name, style())}
          onClose={() => setNaming(false)}
        />
      </Show>
    </div>
  );
}
