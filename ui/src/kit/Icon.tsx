import { createRenderEffect } from "solid-js";
import { iconSet, kitGlyphs } from "./icon-set";

const SVG_NS = "http://www.w3.org/2000/svg";

/**
 * Each drawing parsed once, kept in a holder element: an icon shown again (a list row rebuilt
 * or reused) clones the parsed nodes instead of parsing its markup anew.
 */
const parsed = new Map<string, SVGSVGElement>();

function drawing(markup: string): SVGSVGElement {
  let holder = parsed.get(markup);
  if (!holder) {
    holder = document.createElementNS(SVG_NS, "svg");
    holder.innerHTML = markup;
    parsed.set(markup, holder);
  }
  return holder;
}

/** Puts a copy of the markup's drawing into `el`, again whenever the markup changes. */
function draw(el: SVGSVGElement, markup: () => string) {
  createRenderEffect<string | undefined>((drawn) => {
    const next = markup();
    if (next !== drawn) el.replaceChildren(...Array.from(drawing(next).childNodes, (n) => n.cloneNode(true)));
    return next;
  }, undefined);
}

/** An icon of the set at `size` pixels (20 by default); an unknown name draws nothing. */
export function Icon(props: { name: string; size?: number; class?: string }) {
  const size = () => props.size ?? 20;
  return (
    <svg
      ref={(el) => draw(el, () => (Object.hasOwn(iconSet, props.name) ? iconSet[props.name]! : ""))}
      class={props.class ? `icon ${props.class}` : "icon"}
      width={size()}
      height={size()}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    />
  );
}

/** One of the kit's own 16 px glyphs. */
export function Glyph(props: { name: keyof typeof kitGlyphs }) {
  return (
    <svg
      ref={(el) => draw(el, () => kitGlyphs[props.name])}
      class="glyph"
      width={16}
      height={16}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    />
  );
}
