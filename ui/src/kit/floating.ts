// A bar that the user drags anywhere over its parent and that keeps its place across reloads.
// The stored place is what the user chose; the shown place is kept inside the parent, so a
// smaller window shows the bar at its edge without forgetting where it was put.

import { createSignal, onCleanup, type Accessor } from "solid-js";
import type { LocalStore } from "../core/storage";

export interface BarPos {
  x: number;
  y: number;
}

export const FAVBAR_POS_KEY = "zentavira.favbar-pos.v1";
export const STYLEBAR_POS_KEY = "zentavira.stylebar-pos.v1";

const MARGIN = 4;
const DRAG_START_PX = 3;

export function readPos(raw: unknown): BarPos | null {
  if (!raw || typeof raw !== "object") return null;
  const { x, y } = raw as Record<string, unknown>;
  return typeof x === "number" && Number.isFinite(x) && typeof y === "number" && Number.isFinite(y) ? { x, y } : null;
}

/** The place shown for `pos` in a parent of `pw` × `ph` for a bar of `bw` × `bh`. */
export function keepInside(pos: BarPos, pw: number, ph: number, bw: number, bh: number): BarPos {
  const clamp = (v: number, hi: number) => Math.round(Math.max(MARGIN, Math.min(v, hi - MARGIN)));
  return { x: clamp(pos.x, pw - bw), y: clamp(pos.y, ph - bh) };
}

export interface FloatingPosition {
  pos: Accessor<BarPos | null>;
  placed: Accessor<BarPos | null>;
  dragging: Accessor<boolean>;
  watch(el: HTMLElement): void;
  startDrag(ev: PointerEvent): void;
  reset(): void;
}

const positions = new Map<string, ReturnType<typeof createSignal<BarPos | null>>>();

/** One stored place per key for the whole page, read once. */
function storedPos(local: LocalStore, key: string) {
  let sig = positions.get(key);
  if (!sig) {
    let raw: unknown = null;
    try {
      raw = JSON.parse(local.readText(key) ?? "null");
    } catch {
      raw = null;
    }
    sig = createSignal<BarPos | null>(readPos(raw));
    positions.set(key, sig);
  }
  return sig;
}

export function floatingPosition(local: LocalStore, key: string): FloatingPosition {
  const [pos, setPos] = storedPos(local, key);
  const [size, setSize] = createSignal({ pw: 0, ph: 0, bw: 0, bh: 0 });
  const [dragging, setDragging] = createSignal(false);
  const [live, setLive] = createSignal<BarPos | null>(null);
  let el: HTMLElement | null = null;
  let observer: ResizeObserver | null = null;

  const measure = () => {
    if (!el) return;
    const parent = el.offsetParent as HTMLElement | null;
    setSize({ pw: parent?.clientWidth ?? 0, ph: parent?.clientHeight ?? 0, bw: el.offsetWidth, bh: el.offsetHeight });
  };

  const placed = () => {
    const p = live() ?? pos();
    if (!p) return null;
    const s = size();
    return keepInside(p, s.pw, s.ph, s.bw, s.bh);
  };

  onCleanup(() => observer?.disconnect());

  return {
    pos,
    placed,
    dragging,
    watch(element) {
      el = element;
      observer?.disconnect();
      observer = new ResizeObserver(measure);
      observer.observe(element);
      const parent = element.parentElement;
      if (parent) observer.observe(parent);
      measure();
    },
    startDrag(ev) {
      if (ev.button !== 0 || !el) return;
      ev.preventDefault();
      const grip = ev.currentTarget as HTMLElement;
      grip.setPointerCapture?.(ev.pointerId);
      const parent = (el.offsetParent as HTMLElement | null)?.getBoundingClientRect() ?? { left: 0, top: 0 };
      const box = el.getBoundingClientRect();
      const dx = ev.clientX - box.left;
      const dy = ev.clientY - box.top;
      const sx = ev.clientX;
      const sy = ev.clientY;
      let moved = false;
      const move = (e: PointerEvent) => {
        if (!moved && Math.hypot(e.clientX - sx, e.clientY - sy) < DRAG_START_PX) return;
        if (!moved) {
          moved = true;
          setDragging(true);
          measure();
        }
        setLive({ x: e.clientX - parent.left - dx, y: e.clientY - parent.top - dy });
      };
      const end = () => {
        grip.removeEventListener("pointermove", move);
        grip.removeEventListener("pointerup", end);
        grip.removeEventListener("pointercancel", end);
        if (moved) {
          const at = placed();
          setLive(null);
          setDragging(false);
          if (at) {
            setPos(at);
            local.writeJson(key, at);
          }
        }
      };
      grip.addEventListener("pointermove", move);
      grip.addEventListener("pointerup", end);
      grip.addEventListener("pointercancel", end);
    },
    reset() {
      setPos(null);
      local.removeKey(key);
    },
  };
}
