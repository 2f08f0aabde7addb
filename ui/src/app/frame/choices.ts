// The fixed choices of the top bar: chart types and layouts, in the order they are offered.
import { layoutChoices } from "../../engine/workspace/types";
import type { SelectOption } from "../../kit";

export const chartTypes: readonly { value: string; label: string }[] = Object.freeze([
  { value: "candles", label: "Candles" },
  { value: "hollow", label: "Hollow candles" },
  { value: "bars", label: "Bars" },
  { value: "heikin", label: "Heikin Ashi" },
  { value: "volcandles", label: "Volume candles" },
  { value: "footprint", label: "Volume footprint (tick counts)" },
  { value: "tpo", label: "Time price opportunity" },
  { value: "svp", label: "Session volume profile" },
  { value: "renko", label: "Renko" },
  { value: "linebreak", label: "Line break" },
  { value: "range", label: "Range" },
  { value: "kagi", label: "Kagi" },
  { value: "pnf", label: "Point & figure" },
  { value: "line", label: "Line" },
  { value: "markers", label: "Line with markers" },
  { value: "step", label: "Step line" },
  { value: "area", label: "Area" },
  { value: "hlcarea", label: "HLC area" },
  { value: "baseline", label: "Baseline" },
  { value: "columns", label: "Columns" },
  { value: "highlow", label: "High-low" },
]);

export const chartTypeOptions: SelectOption<string>[] = chartTypes.map((t) => ({ ...t, icon: `type-${t.value}` }));

export const layoutOptions: SelectOption<string>[] = layoutChoices.map((l) => ({ value: l.id, label: l.label, icon: `layout-${l.id}` }));
