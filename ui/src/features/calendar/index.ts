// The economic calendar: the page's store of releases and the side panel "calendar".
import "./calendar.css";
import { lazy } from "solid-js";
// The panel is fetched when first shown, not with the window's start-up code.
export const CalendarPanel = lazy(() => import("./CalendarPanel").then((m) => ({ default: m.CalendarPanel })));
export type { CalendarPanelState } from "./CalendarPanel";
export { createCalendarStore, type CalendarStore, type CalendarDeps, type CalendarStatus } from "./store";
export { formatCalendarValue, type CalendarRow } from "./values";
export { calendarAxisEvents, type AxisEventClock } from "./axis";
