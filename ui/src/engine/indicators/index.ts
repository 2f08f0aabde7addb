// The indicator library: maths kit, definitions, registry, saved defaults and captions.

export * from "./types";
export { mathsKit, type MathsKit } from "./kit";
export { buildMoreIndicators } from "./more";
export { builtinIndicators, registeredIndicators, registerIndicatorDef, indicatorDef, baseParams, newIndicatorUid } from "./registry";
export {
  INDICATOR_DEFAULTS_KEY,
  defaultParams,
  defaultStyle,
  saveIndicatorDefaults,
  hasIndicatorDefaults,
  loadIndicatorDefaults,
  type IndicatorDefaults,
  type IndicatorDefaultEntry,
} from "./defaults";
export { inputsCaption, indicatorCaption } from "./captions";
