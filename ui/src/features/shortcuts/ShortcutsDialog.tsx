import { For, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { Glyph } from "../../kit/Icon";
import type { ShortcutSection } from "./table";

/** A modal list of the keyboard shortcuts; closes on its button, Escape or the backdrop. */
export function ShortcutsDialog(props: { table: () => readonly ShortcutSection[]; onClose: () => void }) {
  let card!: HTMLDivElement;
  onMount(() => card.focus());
  return (
    <Portal>
      <div
        class="modal-backdrop"
        onPointerDown={(ev) => {
          if (ev.target === ev.currentTarget) props.onClose();
        }}
      >
        <div
          ref={card}
          class="modal shortcuts-dialog"
          role="dialog"
          aria-modal="true"
          aria-label="Keyboard shortcuts"
          tabIndex={-1}
          onKeyDown={(ev) => {
            if (ev.key === "Escape") {
              ev.stopPropagation();
              props.onClose();
            }
          }}
        >
          <header class="modal-head">
            <h2>Keyboard shortcuts</h2>
            <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={props.onClose}>
              <Glyph name="close" />
            </button>
          </header>
          <For each={props.table()}>
            {(section) => (
              <section class="shortcut-section">
                <h3>{section.title}</h3>
                <For each={section.rows}>
                  {(row) => (
                    <div class="shortcut-row">
                      <span class="shortcut-action">{row.action}</span>
                      <kbd>{row.keys}</kbd>
                    </div>
                  )}
                </For>
              </section>
            )}
          </For>
        </div>
      </div>
    </Portal>
  );
}
