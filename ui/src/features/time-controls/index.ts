// Time controls: for now the small dialog in which the user types a timeframe of their own.
export { IntervalDialog } from "./IntervalDialog";
