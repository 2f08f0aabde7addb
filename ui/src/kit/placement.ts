// Where popups and submenus go: pure geometry, measured once when they open.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

const MARGIN = 8;
const GAP = 4;

/** A popup under (or, when there is no room, over) its anchor, kept 8 px inside the window. */
export function placePopup(
  anchor: Rect,
  w: number,
  h: number,
  align: string | undefined,
  winW: number,
  winH: number,
): { left: number; top: number; up: boolean } {
  let left = align === "end" ? anchor.right - w : anchor.left;
  left = Math.max(MARGIN, Math.min(left, winW - w - MARGIN));
  const below = winH - anchor.bottom - MARGIN;
  const above = anchor.top - MARGIN;
  const up = below < h + GAP && above > below;
  const top = up ? Math.max(MARGIN, anchor.top - h - GAP) : anchor.bottom + GAP;
  return { left, top, up };
}

export const SUBMENU_WIDTH = 236;
const SUBMENU_ITEM_HEIGHT = 33;
const SUBMENU_PADDING = 12;

/** A submenu beside its item: to the right when it fits, else to the left. */
export function placeSubmenu(item: Rect, items: number, winW: number, winH: number): { left: number; top: number } {
  const h = items * SUBMENU_ITEM_HEIGHT + SUBMENU_PADDING;
  const right = item.right + GAP;
  const left = right + SUBMENU_WIDTH > winW - MARGIN ? item.left - SUBMENU_WIDTH - GAP : right;
  const top = Math.max(MARGIN, Math.min(item.top - 6, winH - h - MARGIN));
  return { left, top };
}

/** The item a menu key moves the focus to, among enabled items; null for keys menus ignore. */
export function menuKeyTarget(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return current < 0 || current >= count - 1 ? 0 : current + 1;
    case "ArrowUp":
      return current <= 0 ? count - 1 : current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}
