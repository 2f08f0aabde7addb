import { createSignal, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import type { Timeframe } from "../../engine/timeframes";
import { intervalLine } from "./choices";

/** "Change the timeframe": the user types one of their own, opened with the digit typed on the chart. */
export function IntervalDialog(props: { text: string; onUse: (code: Timeframe) => void; onClose: () => void }) {
  const [text, setText] = createSignal(props.text);
  const read = () => intervalLine(text());
  let input!: HTMLInputElement;
  onMount(() => {
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  });
  return (
    <Portal>
      <div
        class="modal-backdrop"
        onPointerDown={(ev) => {
          if (ev.target === ev.currentTarget) props.onClose();
        }}
      >
        <div
          class="modal prompt-dialog interval-dialog"
          role="dialog"
          aria-modal="true"
          aria-label="Change the timeframe"
          onKeyDown={(ev) => {
            if (ev.key === "Escape") {
              ev.stopPropagation();
              props.onClose();
            } else if (ev.key === "Enter") {
              ev.preventDefault();
              const code = read().code;
              if (code === null) return;
              props.onClose();
              props.onUse(code);
            }
          }}
        >
          <header class="modal-head">
            <h2>Change the timeframe</h2>
          </header>
          <div class="modal-body">
            <input
              ref={input}
              type="text"
              aria-label="Timeframe"
              spellcheck={false}
              autocomplete="off"
              value={text()}
              onInput={(ev) => setText(ev.currentTarget.value)}
            />
            <p class="prompt-hint" classList={{ bad: read().code === null }}>
              {read().line}
            </p>
          </div>
        </div>
      </div>
    </Portal>
  );
}
