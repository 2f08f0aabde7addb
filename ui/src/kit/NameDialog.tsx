import { createSignal, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { Glyph } from "./Icon";

export interface NameRequest {
  title: string;
  hint: string;
  action: string;
  initial?: string;
  onDone: (name: string) => void;
}

/** Asks for a name; the action is offered only for a name with some text in it. */
export function NameDialog(props: NameRequest & { onClose: () => void }) {
  const [name, setName] = createSignal(props.initial ?? "");
  let input!: HTMLInputElement;
  onMount(() => {
    input.focus();
    input.select();
  });
  const submit = () => {
    const n = name().trim();
    if (!n) return;
    props.onClose();
    props.onDone(n);
  };
  return (
    <Portal>
      <div class="modal-backdrop" onPointerDown={(ev) => ev.target === ev.currentTarget && props.onClose()}>
        <div
          class="modal prompt-dialog"
          role="dialog"
          aria-modal="true"
          aria-label={props.title}
          // The keys are the dialog's: none reaches the chart or the page's shortcuts behind it
          // (a listener of its own, as the page's delegated one would stop them too late).
          on:keydown={(ev) => {
            ev.stopPropagation();
            if (ev.key === "Escape") props.onClose();
          }}
        >
          <header class="modal-head">
            <h2>{props.title}</h2>
            <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={() => props.onClose()}>
              <Glyph name="close" />
            </button>
          </header>
          <form
            class="modal-body"
            onSubmit={(ev) => {
              ev.preventDefault();
              submit();
            }}
          >
            <input
              ref={input}
              type="text"
              aria-label="Name"
              maxLength={60}
              autocomplete="off"
              spellcheck={false}
              value={name()}
              onInput={(ev) => setName(ev.currentTarget.value)}
            />
            <p class="prompt-hint">{props.hint}</p>
            <div class="prompt-actions">
              <button type="button" class="btn" onClick={() => props.onClose()}>
                Cancel
              </button>
              <button type="submit" class="btn primary" disabled={!name().trim()}>
                {props.action}
              </button>
            </div>
          </form>
        </div>
      </div>
    </Portal>
  );
}
