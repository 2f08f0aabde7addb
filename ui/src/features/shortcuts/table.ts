// The shortcuts table drawn from the command registry: every command that has keys, grouped
// under its section in the order the sections first appear.
import type { Command } from "../../kit/registry";

export interface ShortcutSection {
  title: string;
  rows: { keys: string; action: string }[];
}

/** Commands without a section are listed under this heading. */
export const GENERAL_SECTION = "General";

export function shortcutTable(commands: readonly Command[]): ShortcutSection[] {
  const sections = new Map<string, ShortcutSection>();
  for (const c of commands) {
    if (!c.keys) continue;
    const title = c.section ?? GENERAL_SECTION;
    let section = sections.get(title);
    if (!section) sections.set(title, (section = { title, rows: [] }));
    section.rows.push({ keys: c.keys, action: c.title });
  }
  return [...sections.values()];
}
