import { iconSet, kitGlyphs } from "./icon-set";

/** An icon of the set at `size` pixels (20 by default); an unknown name draws nothing. */
export function Icon(props: { name: string; size?: number; class?: string }) {
  const size = () => props.size ?? 20;
  return (
    <svg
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
      innerHTML={Object.hasOwn(iconSet, props.name) ? iconSet[props.name]! : ""}
    />
  );
}

/** One of the kit's own 16 px glyphs. */
export function Glyph(props: { name: keyof typeof kitGlyphs }) {
  return (
    <svg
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
      innerHTML={kitGlyphs[props.name]}
    />
  );
}
