// The chart's typeface, on its own so the window's first script can ask for its files without
// loading the chart's code.

/** The family the chart draws its text in. */
export const CHART_FAMILY = '"IBM Plex Sans"';

/** The chart's font family list: its own face, then the fall-backs. */
export const CHART_FONT = `${CHART_FAMILY}, "Segoe UI", system-ui, sans-serif`;

/** The weights the chart draws with. */
export const CHART_FONT_WEIGHTS: readonly number[] = [400, 500, 600];
