import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import { cityZoneChoices, filterCities, type ZoneChoice } from "./choices";

export interface ZoneMenuProps {
  /** The current `timeZone` setting. */
  value: string;
  fixed: ZoneChoice[];
  onChoose: (value: string) => void;
  onDone: () => void;
  nowMs?: number;
}

/** "Time zone": the broker's clock, UTC, this computer, then a searchable list of cities. */
export function ZoneMenu(props: ZoneMenuProps) {
  const cities = cityZoneChoices(props.nowMs ?? Date.now());
  const [search, setSearch] = createSignal("");
  const shown = createMemo(() => filterCities(cities, search()));
  let field!: HTMLInputElement;
  let list!: HTMLDivElement;

  const choose = (value: string) => {
    props.onChoose(value);
    props.onDone();
  };

  onMount(() => {
    field.focus();
    const checked = list.parentElement?.querySelector<HTMLElement>('[aria-checked="true"]');
    checked?.scrollIntoView({ block: "center" });
  });

  const entry = (c: ZoneChoice, text: string, hint?: string) => (
    <button
      type="button"
      role="menuitemradio"
      class="zone-entry"
      aria-checked={props.value === c.value}
      onClick={() => choose(c.value)}
      onKeyDown={(ev) => {
        if (ev.key !== "ArrowDown" && ev.key !== "ArrowUp") return;
        ev.preventDefault();
        const all = [...(ev.currentTarget.closest(".zone-menu")?.querySelectorAll<HTMLElement>(".zone-entry") ?? [])];
        const i = all.indexOf(ev.currentTarget);
        all[ev.key === "ArrowDown" ? Math.min(all.length - 1, i + 1) : Math.max(0, i - 1)]?.focus();
      }}
    >
      <span class="check">{props.value === c.value ? "✓" : ""}</span>
      <span class="zone-label">{text}</span>
      <Show when={hint}>
        <span class="zone-hint">{hint}</span>
      </Show>
    </button>
  );

  return (
    <div class="zone-menu" role="menu" aria-label="Time zone">
      <For each={props.fixed}>{(c) => entry(c, c.label, c.hint)}</For>
      <input
        ref={field}
        type="search"
        class="zone-search"
        placeholder="Find a city"
        aria-label="Find a city"
        spellcheck={false}
        value={search()}
        onInput={(ev) => setSearch(ev.currentTarget.value)}
        onKeyDown={(ev) => {
          if (ev.key === "Enter") {
            ev.preventDefault();
            const first = shown()[0];
            if (first) choose(first.value);
          } else if (ev.key === "ArrowDown") {
            ev.preventDefault();
            list.querySelector<HTMLElement>(".zone-entry")?.focus();
          }
        }}
      />
      <div ref={list} class="zone-cities">
        <For each={shown()} fallback={<p class="zone-none">No city like that.</p>}>
          {(c) => entry(c, `(${c.hint}) ${c.label}`)}
        </For>
      </div>
    </div>
  );
}
