// The floating bar of favourite tools: dragged by its grip anywhere over the workspace and
// reordered by dragging its buttons onto each other.

import { createSignal, For, onMount, Show } from "solid-js";
import { ContextMenu, Icon } from "../../kit";
import type { LocalStore } from "../../core/storage";
import type { AppState } from "../../engine/workspace/types";
import { toolInfo } from "../../engine/drawings";
import { FAVBAR_POS_KEY, floatingPosition } from "../../kit/floating";
import { toolIcon, type Favorites } from "./groups";
import "./drawing-toolbar.css";

const REORDER_PX = 6;

export function FavoritesBar(props: { state: AppState; favorites: Favorites; local: LocalStore }) {
  return (
    <Show when={props.favorites.list().length > 0}>
      <FavoritesBarBody {...props} />
    </Show>
  );
}

function FavoritesBarBody(props: { state: AppState; favorites: Favorites; local: LocalStore }) {
  const s = props.state;
  const fp = floatingPosition(props.local, FAVBAR_POS_KEY);
  let el!: HTMLDivElement;
  const [reordering, setReordering] = createSignal<string | null>(null);
  const [menu, setMenu] = createSignal<{ x: number; y: number; type: string } | null>(null);
  let skipClick = false;
  onMount(() => fp.watch(el));

  const press = (ev: PointerEvent, type: string) => {
    if (ev.button !== 0) return;
    // A reorder that ended away from its button leaves no click to skip: a new press starts clean.
    skipClick = false;
    const sx = ev.clientX;
    const sy = ev.clientY;
    let started = false;
    const move = (e: PointerEvent) => {
      if (!started) {
        if (Math.hypot(e.clientX - sx, e.clientY - sy) < REORDER_PX) return;
        started = true;
        setReordering(type);
      }
      const over = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>("[data-fav]");
      const to = over?.dataset.fav;
      if (to && to !== type) props.favorites.moveFavorite(type, to);
    };
    // The window follows the pointer: the buttons move under it while the bar reorders.
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      if (started) {
        skipClick = true;
        setReordering(null);
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  return (
    <div
      ref={el}
      class="favorites-bar"
      classList={{ moved: fp.pos() !== null, dragging: fp.dragging() }}
      role="toolbar"
      aria-label="Favourite drawing tools"
      // a favourite pressed here keeps the focus: its Escape ends the tool, as the chart's would
      onKeyDown={(ev) => {
        if (ev.key !== "Escape" || ev.altKey || ev.ctrlKey || ev.metaKey || s.drawingTool() === null) return;
        ev.preventDefault();
        ev.stopPropagation();
        s.setDrawingTool(null);
      }}
      style={fp.placed() ? { left: `${fp.placed()!.x}px`, top: `${fp.placed()!.y}px` } : {}}
    >
      <div
        class="bar-grip"
        title={fp.pos() ? "Drag to move. Double-click to put it back at the top" : "Drag to move"}
        onPointerDown={(ev) => fp.startDrag(ev)}
        onDblClick={() => fp.reset()}
      >
        <Icon name="grip" size={16} />
      </div>
      <For each={props.favorites.list()}>
        {(type) => {
          const tool = toolInfo(type)!;
          return (
            <button
              type="button"
              class="tool-btn"
              classList={{ reordering: reordering() === type }}
              data-fav={type}
              title={tool.name}
              aria-label={tool.name}
              aria-pressed={s.drawingTool() === type}
              onPointerDown={(ev) => press(ev, type)}
              onClick={() => {
                if (skipClick) {
                  skipClick = false;
                  return;
                }
                s.setDrawingTool(s.drawingTool() === type ? null : type);
              }}
              onContextMenu={(ev) => {
                ev.preventDefault();
                setMenu({ x: ev.clientX, y: ev.clientY, type });
              }}
            >
              <Icon name={toolIcon(tool)} size={18} />
            </button>
          );
        }}
      </For>
      <Show when={menu()}>
        {(m) => (
          <ContextMenu
            x={m().x}
            y={m().y}
            onClose={() => setMenu(null)}
            actions={((type) => [
              {
                label: `Remove ${toolInfo(type)?.name.toLowerCase() ?? type} from favourites`,
                icon: "star",
                run: () => props.favorites.toggleFavorite(type),
              },
            ])(m().type)}
          />
        )}
      </Show>
    </div>
  );
}
