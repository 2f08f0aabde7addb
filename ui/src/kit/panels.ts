// The side panels a window can show; a feature adds its panel when it lands.
import type { JSX } from "solid-js";
import { createRegistry, type Entry, type Registry } from "./registry";

export interface Panel extends Entry {
  title: string;
  /** The icon-set name of the panel's button. */
  icon?: string;
  render(): JSX.Element;
}

export type PanelRegistry = Registry<Panel>;

export function createPanelRegistry(): PanelRegistry {
  return createRegistry<Panel>("panel");
}
