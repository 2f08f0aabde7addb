// Time controls: the bar under the charts (ranges, going to a date, the display clock and its
// zone menu, the log switch) and the dialog in which the user types a timeframe of their own.
export { BottomBar } from "./BottomBar";
export { DatePicker, type DatePickerProps } from "./DatePicker";
export { ZoneMenu, type ZoneMenuProps } from "./ZoneMenu";
export { IntervalDialog } from "./IntervalDialog";
export { applyRangePreset, useTypedTimeframe } from "./actions";
export type { TimeControlsState, TimeControlsController, ChartSelectionLike } from "./state";
export {
  rangePresets,
  presetSpan,
  fixedZoneChoices,
  cityZoneChoices,
  zoneChoices,
  filterCities,
  intervalLine,
  isOwnTimeframe,
  parseTimeOfDay,
  type RangePreset,
  type ZoneChoice,
} from "./choices";
