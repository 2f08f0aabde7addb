// The indicator library: maths kit, definitions, registry, saved defaults and captions.

export * from "./types";
export { mathsKit, type MathsKit } from "./kit";
export { buildMoreIndicators } from "./more";
export {
  builtinIndicators,
  createIndicatorRegistry,
  indicatorDef,
  baseParams,
  newIndicatorUid,
  type IndicatorLookup,
  type IndicatorRegistry,
} from "./registry";
export {
  INDICATOR_DEFAULTS_KEY,
  createIndicatorDefaults,
  type IndicatorDefaults,
  type IndicatorDefaultEntry,
  type IndicatorDefaultsState,
} from "./defaults";
export { inputsCaption, indicatorCaption } from "./captions";
