import type { ToolDef } from "../../engine/drawings";

/** The fill strength a tool's drawings are painted with when they carry none of their own. */
export function defaultFillAlpha(tool: ToolDef | undefined): number {
  return tool?.levels ? 0.07 : 0.14;
}

