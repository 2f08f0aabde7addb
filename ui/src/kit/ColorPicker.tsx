// A colour button with a pop-up palette, the page's recent colours, a code field and, when
// asked for, an opacity slider. The recent colours are one list for the whole page.

import { createSignal, For, onCleanup, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { Icon } from "./Icon";
import { isColorCode, PALETTE, readRecent, RECENT_COLORS_KEY, withRecent } from "./colors";

export { isColorCode, PALETTE, readRecent, RECENT_COLORS_KEY, withRecent } from "./colors";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// Read from storage when a picker first shows them, not as the page's script loads: loading
// the kit is on the way to the first chart, which shows no picker.
const [recentList, setRecent] = createSignal<string[]>([]);
let recentRead = false;

function recent(): string[] {
  if (!recentRead) {
    recentRead = true;
    try {
      setRecent(readRecent(JSON.parse(storage()?.getItem(RECENT_COLORS_KEY) ?? "null")));
    } catch {
      // an unreadable list starts empty
    }
  }
  return recentList();
}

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
  // Escape closes the open palette wherever the focus is (often still on the colour button, in
  // a dialog that would otherwise take the key and close), and goes no further.
  // Immediate: a dialog's own Escape listener on the document, added after this one, would
  // otherwise find no palette open any more and close the dialog as well.
  const onKey = (ev: KeyboardEvent) => {
    if (!open() || ev.key !== "Escape") return;
    ev.stopImmediatePropagation();
    ev.preventDefault();
    close(true);
  };
  document.addEventListener("pointerdown", onDown, true);
  document.addEventListener("keydown", onKey, true);
  window.addEventListener("resize", onResize);
  onCleanup(() => {
    document.removeEventListener("pointerdown", onDown, true);
    document.removeEventListener("keydown", onKey, true);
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
              // "ready" shows it: a pop-up of the page stays see-through until it is placed
              class="popup color-pop ready"
              classList={{ up: at().top < button.getBoundingClientRect().top }}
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
