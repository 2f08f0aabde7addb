// The head of a settings dialog: its title, the close button (which keeps nothing) and the row
// of tabs over the dialog's body.
import { For, type JSX } from "solid-js";
import { Icon } from "./Icon";

export interface SettingsHeadProps<T extends string> {
  title: string;
  tabs: readonly T[];
  tab: T;
  onTab: (tab: T) => void;
  onClose: () => void;
  /** Receives the close button, which the dialog focuses when it opens. */
  closeRef?: (el: HTMLButtonElement) => void;
}

export function SettingsHead<T extends string>(props: SettingsHeadProps<T>): JSX.Element {
  return (
    <>
      <header class="modal-head">
        <h2>{props.title}</h2>
        <button ref={props.closeRef} type="button" class="icon-btn" aria-label="Close without keeping the changes" title="Close" onClick={() => props.onClose()}>
          <Icon name="close" size={16} />
        </button>
      </header>
      <div class="settings-tabs" role="tablist">
        <For each={props.tabs}>
          {(name) => (
            <button type="button" role="tab" class="settings-tab" aria-selected={props.tab === name} onClick={() => props.onTab(name)}>
              {name}
            </button>
          )}
        </For>
      </div>
    </>
  );
}
