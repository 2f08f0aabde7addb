// What can be done to the selected drawing of the active chart, shared by the style bar, its
// "more" menu and the chart's right-click menu on a drawing. Each user edit is one undo step.

import type { MenuAction } from "../../kit";
import type { AppState } from "../../engine/workspace/types";
import { timeframeInfo } from "../../engine/timeframes";
import {
  defaultDrawingStyle,
  timeframeUnit,
  toolInfo,
  visibilityUnits,
  type Drawing,
  type DrawingLooks,
  type DrawingStyle,
  type DrawingVisibility,
} from "../../engine/drawings";

export type VisibilityMode = "above" | "below" | "only" | "all";
export type OrderMove = "front" | "back" | "forward" | "backward";

/** The list with the drawing moved: to the end (painted last, on top), the start, or one place. */
export function moveInList(list: readonly Drawing[], id: string, where: OrderMove): Drawing[] {
  const out = [...list];
  const i = out.findIndex((d) => d.id === id);
  if (i < 0) return out;
  const [d] = out.splice(i, 1);
  const to = where === "front" ? out.length : where === "back" ? 0 : where === "forward" ? Math.min(out.length, i + 1) : Math.max(0, i - 1);
  out.splice(to, 0, d!);
  return out;
}

/** The timeframes a drawing shows on, from a chart's timeframe of `seconds`: that one and above, below, only it, or all. */
export function visibilityPreset(mode: VisibilityMode, seconds: number): DrawingVisibility | undefined {
  if (mode === "all") return undefined;
  const { unit, count } = timeframeUnit(seconds);
  const own = visibilityUnits.findIndex((u) => u.key === unit);
  const vis: DrawingVisibility = {};
  visibilityUnits.forEach((u, k) => {
    if (k === own) vis[u.key] = mode === "above" ? [count, u.max] : mode === "below" ? [1, count] : [count, count];
    else if (mode === "only" || (mode === "above" && k < own) || (mode === "below" && k > own)) vis[u.key] = false;
  });
  return vis;
}

export interface DrawingActionsDeps {
  state: Pick<AppState, "activeDrawing" | "activeController" | "activeSelection" | "cachedSpec" | "setDrawingSettingsOpen">;
  looks: DrawingLooks;
  /** The alerts' part: what a drawing offers them (null: nothing), and adding the selected drawing's alerts. */
  alerts?: { title(d: Drawing): string | null; addForSelected(): void };
}

export type DrawingActions = ReturnType<typeof createDrawingActions>;

export function createDrawingActions(deps: DrawingActionsDeps) {
  const s = deps.state;
  const chart = () => s.activeController()?.drawings ?? null;
  const selected = (): Drawing | null => {
    const id = s.activeDrawing();
    const c = chart();
    return (id && c?.store.list.find((d) => d.id === id)) || null;
  };

  /** One undo step: a checkpoint, the change (which may hand back a new list), then the save. */
  function editSelectedDrawing(change: (d: Drawing) => Drawing[] | void): void {
    const c = chart();
    const d = selected();
    if (!c || !d) return;
    c.store.checkpoint();
    const list = change(d);
    if (list) c.store.list = list;
    c.store.changed();
  }

  const moveSelectedDrawing = (where: OrderMove) => editSelectedDrawing((d) => moveInList(chart()!.store.list, d.id, where));

  function showSelectedOn(mode: VisibilityMode): void {
    const sel = s.activeSelection();
    if (!sel) return;
    const vis = visibilityPreset(mode, timeframeInfo(sel.tf).seconds);
    editSelectedDrawing((d) => {
      if (vis) d.vis = vis;
      else delete d.vis;
    });
  }

  function hideSelectedDrawing(): void {
    editSelectedDrawing((d) => {
      d.hidden = true;
    });
    chart()?.select(null);
  }

  const toggleSelectedLock = () =>
    editSelectedDrawing((d) => {
      d.locked = !d.locked;
    });

  function resetSelectedLook(): void {
    editSelectedDrawing((d) => {
      d.style = { ...JSON.parse(JSON.stringify(defaultDrawingStyle)), text: d.style.text } as DrawingStyle;
      deps.looks.rememberToolStyle(d.type, d.style);
    });
  }

  /** The alert button's title for a drawing, or null when it offers the alerts nothing. */
  const alertTitle = (d: Drawing): string | null => deps.alerts?.title(d) ?? null;

  const canAlertSelected = () => {
    const d = selected();
    return !!d && alertTitle(d) !== null;
  };

  const alertSelectedDrawing = () => deps.alerts?.addForSelected();

  /** The full menu is the chart's right-click menu on a drawing; the short one the style bar's "more". */
  function drawingMenu(full: boolean): MenuAction[] {
    const d = selected();
    if (!d) return [];
    const c = chart();
    const name = toolInfo(d.type)?.name ?? d.type;
    const out: MenuAction[] = [
      {
        label: "Visual order",
        icon: "tofront",
        children: [
          { label: "Bring to front", icon: "tofront", run: () => moveSelectedDrawing("front") },
          { label: "Send to back", icon: "toback", run: () => moveSelectedDrawing("back") },
          { label: "Bring forward", run: () => moveSelectedDrawing("forward") },
          { label: "Send backward", run: () => moveSelectedDrawing("backward") },
        ],
      },
      {
        label: "Visibility on intervals",
        icon: "eye",
        children: [
          { label: "Current interval and above", run: () => showSelectedOn("above") },
          { label: "Current interval and below", run: () => showSelectedOn("below") },
          { label: "Current interval only", run: () => showSelectedOn("only") },
          { label: "All intervals", run: () => showSelectedOn("all") },
        ],
      },
    ];
    if (full && canAlertSelected()) out.push({ label: `Add an alert on ${name.toLowerCase()}`, icon: "bell", divider: true, run: alertSelectedDrawing });
    out.push({ label: "Clone", icon: "clone", hint: "Ctrl + Drag", divider: true, run: () => c?.clone?.() });
    out.push({ label: "Copy", hint: "Ctrl + C", run: () => c?.copy?.() });
    if (full) out.push({ label: d.locked ? "Unlock" : "Lock", icon: "lock", divider: true, run: toggleSelectedLock });
    out.push(full ? { label: "Hide", icon: "eyeoff", run: hideSelectedDrawing } : { label: "Hide", icon: "eyeoff", hint: "Shown again from Objects", divider: true, run: hideSelectedDrawing });
    if (full) {
      out.push({ label: "Remove", icon: "trash", hint: "Del", danger: true, run: () => c?.removeSelected() });
      out.push({ label: "Settings...", icon: "gear", divider: true, run: () => s.setDrawingSettingsOpen(true) });
    }
    return out;
  }

  return {
    selected,
    editSelectedDrawing,
    moveSelectedDrawing,
    visibilityPreset,
    showSelectedOn,
    hideSelectedDrawing,
    toggleSelectedLock,
    resetSelectedLook,
    alertTitle,
    canAlertSelected,
    alertSelectedDrawing,
    drawingMenu,
    looks: deps.looks,
  };
}
