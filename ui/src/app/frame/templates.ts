// The templates menu: apply one, save this chart's setup, or remove one.
import type { ChartTemplate } from "../../engine/workspace/types";
import type { MenuAction } from "../../kit/MenuList";

/** A template's hint: how many studies it brings. */
export function templateHint(t: ChartTemplate): string {
  return `${t.indicators.length + t.scripts.length + t.mt5.length} studies`;
}

export function templateActions(list: readonly ChartTemplate[], deps: { apply(n: string): void; remove(n: string): void; save(): void }): MenuAction[] {
  const out: MenuAction[] = list.map((t) => ({ label: t.name, icon: "check", hint: templateHint(t), run: () => deps.apply(t.name) }));
  out.push({ label: "Save this chart's setup as a template", icon: "plus", divider: list.length > 0, run: deps.save });
  list.forEach((t, i) => out.push({ label: `Remove "${t.name}"`, icon: "trash", danger: true, divider: i === 0, run: () => deps.remove(t.name) }));
  return out;
}
