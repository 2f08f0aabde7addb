// The floating bar over the chart while a drawing is selected: it changes the drawing's look at
// once, each change one undo step, and the tool's next drawing starts with the same look.

import { createMemo, onMount, Show } from "solid-js";
import { ColorPicker, Icon, Select } from "../../kit";
import type { LocalStore } from "../../core/storage";
import type { AppState } from "../../engine/workspace/types";
import { toolByType, type Drawing, type DrawingStyle } from "../../engine/drawings";
import { floatingPosition, STYLEBAR_POS_KEY } from "../../kit/floating";
import { defaultFillAlpha } from "./fill";
import "./drawing-style.css";

const WIDTHS = [1, 1.5, 2, 3, 4];
const DASHES: { value: 0 | 1 | 2; label: string }[] = [
  { value: 0, label: "Solid" },
  { value: 1, label: "Dashed" },
  { value: 2, label: "Dotted" },
];

/** The alert engine's part of the bar: the button's title for a drawing (null: no button), and its action. */
export interface DrawingAlertButton {
  title(d: Drawing): string | null;
  add(): void;
}

export function StyleBar(props: { state: AppState; local: LocalStore; alerts?: DrawingAlertButton }) {
  const s = props.state;
  const selected = createMemo(() => {
    s.activeDrawingsVersion();
    const id = s.activeDrawing();
    const c = s.activeController()?.drawings;
    const d = id && c ? c.store.list.find((x) => x.id === id) : undefined;
    return d ? { d: { ...d, style: { ...d.style } } } : null;
  });
  return <Show when={selected()}>{(sel) => <StyleBarBody state={s} local={props.local} drawing={sel().d} alerts={props.alerts} />}</Show>;
}

function StyleBarBody(props: { state: AppState; local: LocalStore; drawing: Drawing; alerts?: DrawingAlertButton }) {
  const s = props.state;
  const fp = floatingPosition(props.local, STYLEBAR_POS_KEY);
  let el!: HTMLDivElement;
  onMount(() => fp.watch(el));
  const tool = () => toolByType(props.drawing.type);
  const style = () => props.drawing.style;

  /** One undo step: checkpoint, the change merged into the style, remembered for the tool. */
  const edit = (change: Partial<DrawingStyle>) => {
    const c = s.activeController()?.drawings;
    const live = c?.store.list.find((x) => x.id === props.drawing.id);
    if (!c || !live) return;
    c.store.checkpoint();
    live.style = { ...live.style, ...change };
    c.remember(live.type, live.style);
    c.store.changed();
  };

  const boxed = () => !!tool()?.box || !!tool()?.feat?.includes("box");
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
      <Show when={props.alerts?.title(props.drawing)}>
        {(title) => (
          <button type="button" class="tool-btn" title={title()} aria-label="Add alert" onClick={() => props.alerts?.add()}>
            <Icon name="bell" size={18} />
          </button>
        )}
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
      <button
        type="button"
        class="tool-btn"
        title={props.drawing.locked ? "Unlock" : "Lock in place"}
        aria-label={props.drawing.locked ? "Unlock" : "Lock in place"}
        aria-pressed={!!props.drawing.locked}
        onClick={() => {
          const c = s.activeController()?.drawings;
          const live = c?.store.list.find((x) => x.id === props.drawing.id);
          if (!c || !live) return;
          c.store.checkpoint();
          live.locked = !live.locked;
          c.store.changed();
        }}
      >
        <Icon name="lock" size={18} />
      </button>
      <button type="button" class="tool-btn" title="Remove (Delete)" aria-label="Remove" onClick={() => s.activeController()?.drawings?.removeSelected()}>
        <Icon name="trash" size={18} />
      </button>
    </div>
  );
}
