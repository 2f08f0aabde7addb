// The narrow bar on the left of the workspace: the crosshair, the six tool groups with their
// fly-outs, the pointer modes, the magnet and the switches that act on every drawing.

import { createSignal, For, onCleanup, Show } from "solid-js";
import { Icon } from "../../kit";
import type { AppState } from "../../engine/workspace/types";
import { toolInfo, type ToolInfo } from "../../engine/drawings";
import { groupOf, groupTools, knownSections, TOOL_GROUPS, toolIcon } from "./groups";
import type { Favorites } from "./groups";
import "./drawing-toolbar.css";

// A group shows its first tool at first (the first the catalogue knows).
const FIRST_TOOLS = TOOL_GROUPS.map((g) => groupTools(g).find((t) => toolInfo(t)) ?? groupTools(g)[0]!);

type Flyout = { kind: "group"; index: number; top: number; left: number } | { kind: "magnet"; top: number; left: number };

export function DrawingToolbar(props: { state: AppState; favorites: Favorites }) {
  const s = props.state;
  let bar!: HTMLDivElement;
  const [shown, setShown] = createSignal<string[]>(FIRST_TOOLS.slice());
  const [flyout, setFlyout] = createSignal<Flyout | null>(null);

  // Any press outside the toolbar closes an open fly-out.
  const onDown = (ev: PointerEvent) => {
    if (flyout() && !bar.contains(ev.target as Node)) setFlyout(null);
  };
  document.addEventListener("pointerdown", onDown, true);
  onCleanup(() => document.removeEventListener("pointerdown", onDown, true));

  const currentOf = (i: number) => {
    const tool = s.drawingTool();
    return groupOf(tool) === i ? tool! : shown()[i]!;
  };

  const choose = (type: string) => {
    const g = groupOf(type);
    if (g >= 0) setShown((list) => list.map((t, i) => (i === g ? type : t)));
    s.setDrawingTool(type);
  };

  // A fly-out lines up with the tool's button beside its caret, not with the small caret.
  const openGroup = (i: number, button: HTMLElement) => {
    const f = flyout();
    if (f?.kind === "group" && f.index === i) return setFlyout(null);
    const r = button.getBoundingClientRect();
    const sections = knownSections(TOOL_GROUPS[i]!);
    const count = sections.reduce((n, sec) => n + sec.tools.length, 0);
    const height = Math.min(32 * count + 28 * sections.length + 14, window.innerHeight - 16);
    const top = Math.max(8, Math.min(r.top - 6, window.innerHeight - 8 - height));
    setFlyout({ kind: "group", index: i, top, left: r.right + 8 });
  };

  const openMagnet = (button: HTMLElement) => {
    if (flyout()?.kind === "magnet") return setFlyout(null);
    const r = button.getBoundingClientRect();
    setFlyout({ kind: "magnet", top: Math.max(8, Math.min(r.top - 6, window.innerHeight - 130)), left: r.right + 8 });
  };

  const hasDrawings = () => {
    s.activeDrawingsVersion();
    return (s.activeController()?.drawings?.store.list.length ?? 0) > 0;
  };

  const removeAll = () => {
    const c = s.activeController();
    if (!c?.drawings) return;
    c.drawings.select(null);
    c.drawings.store.removeAll();
  };

  // A button pressed here keeps the focus, so the chart never hears the Escape that the titles
  // offer: the toolbar takes it, closing an open fly-out first, else ending the tool or mode.
  const onKey = (ev: KeyboardEvent) => {
    if (ev.key !== "Escape" || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    if (flyout()) setFlyout(null);
    else if (s.drawingTool() !== null || s.pointerMode() !== "none") {
      s.setDrawingTool(null);
      s.setPointerMode("none");
    } else return;
    ev.preventDefault();
    ev.stopPropagation();
  };
  const groupButtons: HTMLButtonElement[] = [];

  let magnetButton!: HTMLButtonElement;
  const magnetTitle = () =>
    `${s.magnetStrong() ? "Strong" : "Weak"} magnet: snap points to open, high, low and close (hold Ctrl to bypass)`;

  return (
    <div class="drawing-toolbar" ref={bar} role="toolbar" aria-label="Drawing tools" aria-orientation="vertical" onKeyDown={onKey}>
      <button
        type="button"
        class="tool-btn"
        title="Crosshair (Esc)"
        aria-label="Crosshair"
        aria-pressed={s.drawingTool() === null && s.pointerMode() === "none"}
        onClick={() => {
          s.setDrawingTool(null);
          s.setPointerMode("none");
        }}
      >
        <Icon name="cursor" />
      </button>
      <div class="toolbar-sep" />
      <For each={TOOL_GROUPS}>
        {(group, i) => {
          const tool = () => toolInfo(currentOf(i()));
          let button!: HTMLButtonElement;
          // A group shows once the catalogue has any of its tools.
          if (knownSections(group).length === 0) return null;
          return (
            <div class="tool-group">
              <button
                ref={(el) => {
                  button = el;
                  groupButtons[i()] = el;
                }}
                type="button"
                class="tool-btn"
                title={tool()?.name ?? ""}
                aria-label={tool()?.name ?? ""}
                aria-pressed={groupOf(s.drawingTool()) === i()}
                onClick={() => {
                  setFlyout(null);
                  const t = currentOf(i());
                  if (s.drawingTool() === t) s.setDrawingTool(null);
                  else choose(t);
                }}
              >
                <Show when={tool()}>{(t) => <Icon name={toolIcon(t())} />}</Show>
              </button>
              <button
                type="button"
                class="tool-caret"
                title={group.title}
                aria-label={`${group.title}: all tools`}
                aria-expanded={flyout()?.kind === "group" && (flyout() as { index: number }).index === i()}
                onClick={() => openGroup(i(), button)}
              >
                <Icon name="caret" size={10} />
              </button>
            </div>
          );
        }}
      </For>
      <button
        type="button"
        class="tool-btn"
        title="Zoom in: drag out the area to look at (Esc to cancel)"
        aria-label="Zoom in"
        aria-pressed={s.pointerMode() === "zoom"}
        onClick={() => s.setPointerMode(s.pointerMode() === "zoom" ? "none" : "zoom")}
      >
        <Icon name="zoomin" />
      </button>
      <button
        type="button"
        class="tool-btn"
        title="Eraser: click drawings to remove them (Esc to stop)"
        aria-label="Eraser"
        aria-pressed={s.pointerMode() === "eraser"}
        onClick={() => s.setPointerMode(s.pointerMode() === "eraser" ? "none" : "eraser")}
      >
        <Icon name="eraser" />
      </button>
      <div class="tool-group">
        <button ref={magnetButton} type="button" class="tool-btn" title={magnetTitle()} aria-label="Magnet" aria-pressed={s.magnet()} onClick={() => s.setMagnet(!s.magnet())}>
          <Icon name="magnet" />
        </button>
        <button
          type="button"
          class="tool-caret"
          title="Magnet strength"
          aria-label="Magnet strength"
          aria-expanded={flyout()?.kind === "magnet"}
          onClick={() => openMagnet(magnetButton)}
        >
          <Icon name="caret" size={10} />
        </button>
      </div>
      <button
        type="button"
        class="tool-btn"
        title="Keep the tool active after each drawing"
        aria-label="Stay in drawing mode"
        aria-pressed={s.stay()}
        onClick={() => s.setStay(!s.stay())}
      >
        <Icon name="stay" />
      </button>
      <button
        type="button"
        class="tool-btn"
        title="Lock all drawings"
        aria-label="Lock all drawings"
        aria-pressed={s.drawingsLocked()}
        onClick={() => s.setDrawingsLocked(!s.drawingsLocked())}
      >
        <Icon name="lock" />
      </button>
      <button
        type="button"
        class="tool-btn"
        title={s.drawingsHidden() ? "Show drawings" : "Hide all drawings"}
        aria-label={s.drawingsHidden() ? "Show drawings" : "Hide all drawings"}
        aria-pressed={s.drawingsHidden()}
        onClick={() => s.setDrawingsHidden(!s.drawingsHidden())}
      >
        <Icon name={s.drawingsHidden() ? "eyeoff" : "eye"} />
      </button>
      <div class="toolbar-sep" />
      <button
        type="button"
        class="tool-btn"
        title="Remove all drawings from this chart (can be undone)"
        aria-label="Remove all drawings"
        disabled={!hasDrawings()}
        onClick={removeAll}
      >
        <Icon name="trash" />
      </button>

      <Show when={flyout()?.kind === "magnet" ? flyout() : null}>
        {(f) => (
          <div class="tool-flyout" role="menu" aria-label="Magnet" style={{ top: `${f().top}px`, left: `${f().left}px` }}>
            <div class="flyout-title">Magnet</div>
            <For each={[false, true]}>
              {(strong) => (
                <button
                  type="button"
                  role="menuitemradio"
                  class="flyout-row"
                  aria-checked={s.magnet() && s.magnetStrong() === strong}
                  title={strong ? "Always snaps to the nearest price of the bar" : "Snaps when the pointer is near a price of the bar"}
                  onClick={() => {
                    s.setMagnetStrong(strong);
                    s.setMagnet(true);
                    setFlyout(null);
                    magnetButton.focus();
                  }}
                >
                  <Icon name="magnet" size={18} />
                  <span>{strong ? "Strong magnet" : "Weak magnet"}</span>
                </button>
              )}
            </For>
          </div>
        )}
      </Show>
      <Show when={(() => { const f = flyout(); return f?.kind === "group" ? f : null; })()} keyed>
        {(f) => (
          <GroupFlyout
            index={f.index}
            top={f.top}
            left={f.left}
            active={s.drawingTool()}
            favorites={props.favorites}
            onChoose={(t) => {
              choose(t);
              setFlyout(null);
              // the chosen row goes with its fly-out: the focus goes back to the group's button
              groupButtons[f.index]?.focus();
            }}
          />
        )}
      </Show>
    </div>
  );
}

function GroupFlyout(props: {
  index: number;
  top: number;
  left: number;
  active: string | null;
  favorites: Favorites;
  onChoose(type: string): void;
}) {
  const group = TOOL_GROUPS[props.index]!;
  return (
    <div
      class="tool-flyout"
      role="menu"
      aria-label={group.title}
      style={{ top: `${props.top}px`, left: `${props.left}px`, "max-height": `${window.innerHeight - 16}px` }}
    >
      <For each={knownSections(group)}>
        {(section) => (
          <>
            <div class="flyout-title">{section.title}</div>
            <For each={section.tools}>{(tool) => <FlyoutRow tool={tool} {...props} />}</For>
          </>
        )}
      </For>
    </div>
  );
}

function FlyoutRow(props: { tool: ToolInfo; active: string | null; favorites: Favorites; onChoose(type: string): void }) {
  const fav = () => props.favorites.isFavorite(props.tool.type);
  return (
    <div class="flyout-row-wrap" classList={{ active: props.active === props.tool.type }}>
      <button type="button" role="menuitem" class="flyout-row" onClick={() => props.onChoose(props.tool.type)}>
        <Icon name={toolIcon(props.tool)} size={18} />
        <span>{props.tool.name}</span>
      </button>
      <button
        type="button"
        class="flyout-star"
        classList={{ on: fav() }}
        aria-label={fav() ? `Remove ${props.tool.name} from favourites` : `Add ${props.tool.name} to favourites`}
        title={fav() ? "Remove from the favourites bar" : "Add to the favourites bar"}
        onClick={() => props.favorites.toggleFavorite(props.tool.type)}
      >
        <Icon name={fav() ? "starfill" : "star"} size={14} />
      </button>
    </div>
  );
}
