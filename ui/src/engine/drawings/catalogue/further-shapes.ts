// The further shape, text, volume and forecasting tools, as one list for the catalogue.

import type { ToolDef } from "../tools";
import { figureTools } from "./figures";
import { forecastTools } from "./forecast";
import { image } from "./image";
import { noteTools } from "./notes";
import { volumeTools } from "./volume";

export const furtherShapeTools: readonly ToolDef[] = [...volumeTools, ...figureTools, ...noteTools, ...forecastTools, image];
