// The economic calendar: the page's store of releases and the side panel "calendar".
import "./calendar.css";
export { CalendarPanel, type CalendarPanelState } from "./CalendarPanel";
export { createCalendarStore, type CalendarStore, type CalendarDeps, type CalendarStatus } from "./store";
export { formatCalendarValue, type CalendarRow } from "./values";
