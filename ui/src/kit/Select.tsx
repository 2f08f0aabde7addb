import { createSignal, For, onMount, Show } from "solid-js";
import { Glyph, Icon } from "./Icon";
import { focusFirst, handleMenuKeys } from "./MenuList";
import { Popup } from "./Popup";

export interface SelectOption<T> {
  value: T;
  label: string;
  icon?: string;
  hint?: string;
}

export interface SelectProps<T> {
  label: string;
  value: T;
  options: SelectOption<T>[];
  onChange: (value: T) => void;
  iconOnly?: boolean;
  minWidth?: number;
  align?: string;
  disabled?: boolean;
}

/** A drop-down choice: radio items with a check at the chosen one. */
export function Select<T>(props: SelectProps<T>) {
  let button!: HTMLButtonElement;
  const [open, setOpen] = createSignal(false);
  const chosen = () => props.options.find((o) => o.value === props.value);

  const pick = (o: SelectOption<T>) => {
    setOpen(false);
    button.focus();
    if (o.value !== props.value) props.onChange(o.value);
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        class="dropdown"
        title={props.label}
        aria-label={props.label}
        aria-haspopup="menu"
        aria-expanded={open()}
        disabled={props.disabled}
        onClick={() => setOpen(!open())}
      >
        <Show when={chosen()?.icon}>
          <Icon name={chosen()!.icon!} size={18} />
        </Show>
        <Show when={!props.iconOnly}>
          <span class="dropdown-label">{chosen()?.label ?? ""}</span>
        </Show>
        <Glyph name="chevdown" />
      </button>
      <Show when={open()}>
        <Popup anchor={button} align={props.align} minWidth={props.minWidth} onClose={() => setOpen(false)}>
          <Options options={props.options} value={props.value} label={props.label} onPick={pick} />
        </Popup>
      </Show>
    </>
  );
}

function Options<T>(props: { options: SelectOption<T>[]; value: T; label: string; onPick: (o: SelectOption<T>) => void }) {
  let menu!: HTMLDivElement;
  onMount(() => focusFirst(menu));
  return (
    <div ref={menu} class="menu" role="menu" aria-label={props.label} onKeyDown={(ev) => handleMenuKeys(menu, ev)}>
      <For each={props.options}>
        {(o) => (
          <button
            type="button"
            class="menu-item"
            role="menuitemradio"
            tabIndex={-1}
            aria-checked={o.value === props.value ? "true" : "false"}
            onClick={() => props.onPick(o)}
          >
            <span class="menu-check">
              <Show when={o.value === props.value}>
                <Icon name="check" size={16} />
              </Show>
            </span>
            <Show when={o.icon}>
              <Icon name={o.icon!} size={16} />
            </Show>
            <span class="menu-label">{o.label}</span>
            <Show when={o.hint}>
              <span class="menu-hint">{o.hint}</span>
            </Show>
          </button>
        )}
      </For>
    </div>
  );
}
