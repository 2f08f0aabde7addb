import { createMemo, createSignal, For, Show } from "solid-js";
import { symbolMarks, type IconMark } from "../engine/markets/icons";

/** Fallback texts worked out so far, by picture address: a row shows many symbols in turn. */
const fallbacks = new Map<string, string>();

/** The text disc shown for a picture that cannot be loaded: its code in capitals. */
function fallbackText(src: string): string {
  let text = fallbacks.get(src);
  if (text === undefined) {
    const m = /([a-z0-9]+)\.[a-z0-9]+$/i.exec(src);
    text = (m ? m[1]! : "?").slice(0, 3).toUpperCase();
    fallbacks.set(src, text);
  }
  return text;
}

function Mark(props: { mark: IconMark; size: number; class: string }) {
  // The picture that failed to load: a disc reused for another symbol tries that one's picture.
  const [failed, setFailed] = createSignal<string | null>(null);
  const src = () => ("src" in props.mark ? props.mark.src : null);
  const broken = () => src() !== null && failed() === src();
  const text = createMemo(() => ("text" in props.mark ? props.mark.text : fallbackText(props.mark.src)));
  const fontSize = () => Math.max(7, props.size * (text().length > 2 ? 0.36 : 0.46));
  const colours = () => ("text" in props.mark ? { bg: props.mark.bg, fg: props.mark.fg } : { bg: "#18304a", fg: "#dce6ee" });
  return (
    <span
      class={props.class}
      style={{
        width: `${props.size}px`,
        height: `${props.size}px`,
        "font-size": `${fontSize()}px`,
        background: "src" in props.mark && !broken() ? "transparent" : colours().bg,
        color: colours().fg,
      }}
    >
      <Show when={"src" in props.mark && !broken()} fallback={text()}>
        <img src={(props.mark as { src: string }).src} alt="" draggable={false} onError={(ev) => setFailed(ev.currentTarget.getAttribute("src"))} />
      </Show>
    </span>
  );
}

/** A symbol's small round picture: one disc, or two overlapping discs for a pair. Decorative. */
export function SymbolIcon(props: { symbol: string; size?: number }) {
  const size = () => props.size ?? 20;
  const marks = () => symbolMarks(props.symbol);
  return (
    <span
      class="symbol-icon"
      classList={{ pair: marks().length > 1 }}
      style={{ width: `${size()}px`, height: `${size()}px` }}
      aria-hidden="true"
    >
      <Show when={marks().length > 1} fallback={<Mark mark={marks()[0]!} size={size()} class="mark" />}>
        <For each={[1, 0]}>
          {(i) => <Mark mark={marks()[i]!} size={Math.round(size() * 0.72)} class={i === 0 ? "mark front" : "mark back"} />}
        </For>
      </Show>
    </span>
  );
}
