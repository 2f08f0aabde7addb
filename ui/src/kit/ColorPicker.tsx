// A colour button with a pop-up palette, the page's recent colours, a code field and, when
// asked for, an opacity slider. The recent colours are one list for the whole page.

import { createSignal, For, onCleanup, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { Icon } from "./Icon";

export const PALETTE: readonly string[][] = [
  ["#5aa9e6", "#4fc3a1", "#f06a6a", "#e8b24a", "#b388ff", "#ff8a65", "#4dd0e1", "#e052a0", "#dce6ee", "#7e93a6"],
  ["#fccbcd", "#ffe0b2", "#fff9c4", "#c8e6c9", "#ace5dc", "#b2ebf2", "#bbd9fb", "#d1c4e9", "#e1bee7", "#f8bbd0"],
  ["#faa1a4", "#ffcc80", "#fff59d", "#a5d6a7", "#70ccbd", "#80deea", "#90bff9", "#b39ddb", "#ce93d8", "#f48fb1"],
  ["#f77c80", "#ffb74d", "#fff176", "#81c784", "#42bda8", "#4dd0e1", "#5b9cf6", "#9575cd", "#ba68c8", "#f06292"],
  ["#f23645", "#ff9800", "#ffeb3b", "#4caf50", "#089981", "#00bcd4", "#2962ff", "#673ab7", "#9c27b0", "#e91e63"],
  ["#b22833", "#c77100", "#f9a825", "#2e7d32", "#056656", "#00838f", "#1848cc", "#4527a0", "#6a1b9a", "#ad1457"],
  ["#801922", "#7a4500", "#a86f00", "#1b5e20", "#00473c", "#005b64", "#0c3299", "#311b92", "#4a148c", "#880e4f"],
  ["#ffffff", "#e0e3eb", "#b2b5be", "#9598a1", "#787b86", "#5d606b", "#434651", "#2a2e39", "#131722", "#000000"],
];

export const RECENT_COLORS_KEY = "zentavira.recent-colors.v1";
const RECENT_MAX = 10;

export function isColorCode(v: unknown): v is string {
  return typeof v === "string" && /^#[0-9a-fA-F]{6}$/.test(v);
}

/** A stored recent list made sound: valid codes only, lower case, no repeats, at most 10. */
export function readRecent(raw: unknown): string[] {
  if (!Array.isArray(raw)) return [];
  const out: string[] = [];
  for (const v of raw) if (isColorCode(v) && !out.includes(v.toLowerCase())) out.push(v.toLowerCase());
  return out.slice(0, RECENT_MAX);
}

export function withRecent(list: readonly string[], code: string): string[] {
  const c = code.toLowerCase();
  return [c, ...list.filter((x) => x !== c)].slice(0, RECENT_MAX);
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const [recent, setRecent] = createSignal<string[]>(
  (() => {
    try {
      return readRecent(JSON.parse(storage()?.getItem(RECENT_COLORS_KEY) ?? "null"));
    } catch {
      return [];
    }
  })(),
);

export function addRecentColor(code: string): void {
  const next = withRecent(recent(), code);
  setRecent(next);
  try {
    storage()?.setItem(RECENT_COLORS_KEY, JSON.stringify(next));
  } catch {
    // a refused write leaves the list for this page only
  }
}

export interface ColorPickerProps {
  value: string;
  onChange(code: string): void;
  label: string;
  icon?: string;
  dropdown?: boolean;
  onOpacity?(value: number): void;
  opacity?: number;
  disabled?: boolean;
}

const GUESS_W = 268;
const GUESS_H = 320;

export function ColorPicker(props: ColorPickerProps) {
  let button!: HTMLButtonElement;
  let pop: HTMLDivElement | undefined;
  const [open, setOpen] = createSignal<{ left: number; top: number } | null>(null);
  const [code, setCode] = createSignal("");

  const place = () => {
    const r = button.getBoundingClientRect();
    const w = pop?.offsetWidth || GUESS_W;
    const h = pop?.offsetHeight || GUESS_H;
    const below = r.bottom + 6 + h <= window.innerHeight - 8;
    const top = below ? r.bottom + 6 : Math.max(8, r.top - 6 - h);
    const left = Math.max(8, Math.min(r.left, window.innerWidth - w - 8));
    return { left, top };
  };

  const close = (refocus = false) => {
    setOpen(null);
    if (refocus) button.focus();
  };

  const show = () => {
    setCode(props.value);
    setOpen(place());
    requestAnimationFrame(() => open() && setOpen(place()));
  };

  const onDown = (ev: PointerEvent) => {
    if (!open()) return;
    const t = ev.target as Node;
    if (!button.contains(t) && !pop?.contains(t)) close();
  };
  const onResize = () => close();
  document.addEventListener("pointerdown", onDown, true);
  window.addEventListener("resize", onResize);
  onCleanup(() => {
    document.removeEventListener("pointerdown", onDown, true);
    window.removeEventListener("resize", onResize);
  });

  const pick = (c: string) => {
    addRecentColor(c);
    props.onChange(c.toLowerCase());
  };

  const cell = (c: string) => (
    <button
      type="button"
      class="color-cell"
      style={{ background: c }}
      title={c}
      aria-label={`Colour ${c}`}
      aria-pressed={c.toLowerCase() === props.value.toLowerCase()}
      onClick={() => pick(c)}
    />
  );

  return (
    <>
      <button
        ref={button}
        type="button"
        class={props.icon ? "tool-btn color-btn with-icon" : props.dropdown ? "color-btn dropdown" : "color-btn swatch"}
        title={props.label}
        aria-label={props.label}
        aria-expanded={open() !== null}
        aria-haspopup="dialog"
        disabled={props.disabled}
        onClick={() => (open() ? close() : show())}
      >
        <Show when={props.icon} fallback={<span class="color-chip" style={{ background: props.value }} />}>
          <Icon name={props.icon!} size={16} />
          <span class="color-bar" style={{ background: props.value }} />
        </Show>
        <Show when={props.dropdown && !props.icon}>
          <Icon name="chevdown" size={12} />
        </Show>
      </button>
      <Show when={open()}>
        {(at) => (
          <Portal>
            <div
              ref={pop}
              class="popup color-pop"
              role="dialog"
              aria-label={props.label}
              style={{ position: "fixed", left: `${at().left}px`, top: `${at().top}px` }}
              onKeyDown={(ev) => {
                if (ev.key !== "Escape") return;
                ev.stopPropagation();
                ev.preventDefault();
                close(true);
              }}
            >
              <div class="color-grid">
                <For each={PALETTE}>{(row) => <For each={row}>{cell}</For>}</For>
              </div>
              <Show when={recent().length > 0}>
                <div class="color-title">Recent</div>
                <div class="color-grid">
                  <For each={recent()}>{cell}</For>
                </div>
              </Show>
              <div class="color-row">
                <span>Code</span>
                <input
                  type="text"
                  maxLength={7}
                  placeholder="#rrggbb"
                  spellcheck={false}
                  aria-label="Colour code"
                  value={code()}
                  onInput={(ev) => {
                    const v = ev.currentTarget.value.trim().toLowerCase();
                    if (isColorCode(v)) props.onChange(v);
                  }}
                  onChange={(ev) => {
                    const v = ev.currentTarget.value.trim().toLowerCase();
                    if (isColorCode(v)) addRecentColor(v);
                  }}
                />
                <span class="color-chip" style={{ background: props.value }} />
              </div>
              <Show when={props.onOpacity}>
                <div class="color-row">
                  <span>Strength</span>
                  <input
                    type="range"
                    min={0}
                    max={100}
                    step={1}
                    aria-label="Strength"
                    value={Math.round((props.opacity ?? 1) * 100)}
                    onInput={(ev) => props.onOpacity!(Number(ev.currentTarget.value) / 100)}
                  />
                  <span class="color-pct">{Math.round((props.opacity ?? 1) * 100)}%</span>
                </div>
              </Show>
            </div>
          </Portal>
        )}
      </Show>
    </>
  );
}
