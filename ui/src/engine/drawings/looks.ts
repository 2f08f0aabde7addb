// How each tool's next drawing looks: the style the user last gave a drawing of that tool, and
// the named looks (templates) saved per tool. Both are read when the page builds them and
// written through the storage helper, so two windows saving looks keep each other's.

import type { LocalStore, StoredValue } from "../../core/storage";
import { defaultDrawingStyle, type DrawingStyle, type DrawingTemplate } from "./model";

export const TOOL_STYLES_KEY = "zentavira.toolstyles.v1";
export const DRAWING_TEMPLATES_KEY = "zentavira.drawing-templates.v1";

type ToolStyles = Record<string, Partial<DrawingStyle>>;
type ToolTemplates = Record<string, DrawingTemplate[]>;

const isRecord = (v: unknown): v is Record<string, never> => typeof v === "object" && v !== null && !Array.isArray(v);

function without<K extends keyof DrawingStyle>(style: Partial<DrawingStyle>, keys: K[]): Partial<DrawingStyle> {
  const copy = JSON.parse(JSON.stringify(style)) as Partial<DrawingStyle>;
  for (const k of keys) delete copy[k];
  return copy;
}

const byName = (a: DrawingTemplate, b: DrawingTemplate) => a.name.localeCompare(b.name);

export class DrawingLooks {
  private readonly styles: StoredValue<ToolStyles>;
  private readonly templates: StoredValue<ToolTemplates>;

  constructor(local: LocalStore) {
    this.styles = local.value<ToolStyles>(TOOL_STYLES_KEY, () => ({}), isRecord);
    this.templates = local.value<ToolTemplates>(DRAWING_TEMPLATES_KEY, () => ({}), isRecord);
  }

  /** A new drawing's style: the defaults, then the tool's remembered style, with no text. */
  newDrawingStyle(type: string): DrawingStyle {
    const remembered = this.styles.get()[type] ?? {};
    return { ...structuredCopy(defaultDrawingStyle), ...structuredCopy(remembered), text: "" };
  }

  /** Keeps the style (less its text and picture) as the tool's look for its next drawing. */
  rememberToolStyle(type: string, style: Partial<DrawingStyle>): void {
    const kept = without(style, ["text", "image"]);
    this.styles.update((fresh) => ({ ...fresh, [type]: kept }));
  }

  toolTemplates(type: string): DrawingTemplate[] {
    return [...(this.templates.get()[type] ?? [])].sort(byName);
  }

  saveToolTemplate(type: string, name: string, style: Partial<DrawingStyle>): void {
    const entry: DrawingTemplate = { name, style: without(style, ["text"]) };
    this.templates.update((fresh) => {
      const list = (fresh[type] ?? []).filter((t) => t.name !== name);
      list.push(entry);
      list.sort(byName);
      return { ...fresh, [type]: list };
    });
  }

  removeToolTemplate(type: string, name: string): void {
    this.templates.update((fresh) => ({ ...fresh, [type]: (fresh[type] ?? []).filter((t) => t.name !== name) }));
  }

  close(): void {
    this.styles.close();
    this.templates.close();
  }
}

function structuredCopy<T>(v: T): T {
  return JSON.parse(JSON.stringify(v)) as T;
}
