import { createSignal, For, Show } from "solid-js";
import { parseTimeframe, timeframeInfo, type Timeframe } from "../../engine/timeframes";
import { handleMenuKeys } from "../../kit/MenuList";
import { timeframeGroups } from "./timeframes";

/** Every timeframe by group, and a form to type one's own. */
export function TimeframeMenu(props: { active: Timeframe | null; own: readonly Timeframe[]; onChoose: (code: Timeframe) => void }) {
  const [text, setText] = createSignal("");
  const parsed = () => parseTimeframe(text());
  return (
    <div
      ref={(el) =>
        // The chosen timeframe takes the focus, else the first one.
        queueMicrotask(() => (el.querySelector<HTMLElement>("[aria-checked='true']") ?? el.querySelector<HTMLElement>(".menu-item"))?.focus())
      }
      class="tf-menu"
      role="menu"
      aria-label="All timeframes"
    >
      <For each={timeframeGroups(props.own)}>
        {(g) => (
          <div class="tf-menu-group" role="group" aria-label={g.title}>
            <div class="tf-menu-title">{g.title}</div>
            <div class="tf-menu-items" onKeyDown={(ev) => handleMenuKeys(ev.currentTarget, ev)}>
              <For each={g.codes}>
                {(code) => (
                  <button
                    type="button"
                    class="tf-btn menu-item"
                    role="menuitemradio"
                    tabIndex={-1}
                    aria-checked={props.active === code ? "true" : "false"}
                    aria-pressed={props.active === code}
                    title={timeframeInfo(code).name}
                    onClick={() => props.onChoose(code)}
                  >
                    {timeframeInfo(code).label}
                  </button>
                )}
              </For>
            </div>
          </div>
        )}
      </For>
      <form
        class="tf-form"
        onSubmit={(ev) => {
          ev.preventDefault();
          const code = parsed();
          if (code === null) return;
          setText("");
          props.onChoose(code);
        }}
      >
        <input
          type="text"
          placeholder="45, 90, 20s, 2h, 3d"
          aria-label="Your own timeframe"
          spellcheck={false}
          autocomplete="off"
          value={text()}
          onInput={(ev) => setText(ev.currentTarget.value)}
          onKeyDown={(ev) => ev.stopPropagation()}
        />
        <button type="submit" class="btn primary" disabled={parsed() === null}>
          <Show when={parsed() !== null} fallback="Use">
            Use {timeframeInfo(parsed()!).label}
          </Show>
        </button>
      </form>
    </div>
  );
}
