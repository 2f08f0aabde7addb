// Imported first by a window page: the legacy rename and the workspace note must see local
// storage before any other module reads it.
import { prepareSettings } from "./settings-mirror";

prepareSettings();
