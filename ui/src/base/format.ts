// Date and clock texts for every time label. Times are seconds on whichever clock the caller
// shows (already shifted to the display zone); the look follows the chart's preferences.

export const DAY_SECONDS = 86_400;
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

export interface DateLook {
  hour12: boolean;
  /** 0 "24 Nov '26", 1 "Nov 24, 2026", 2 "2026-11-24", 3 "24/11/2026", 4 "11/24/2026". */
  dateFormat: number;
  weekday: boolean;
}

/** The look of a page whose chart preferences say nothing else. */
export const DEFAULT_DATE_LOOK: Readonly<DateLook> = Object.freeze({ hour12: false, dateFormat: 0, weekday: true });

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Proleptic Gregorian date of a day count since 1970-01-01 (negative days too). */
export function civilFromDays(days: number): { year: number; month: number; day: number } {
  const z = days + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return { year, month, day };
}

export function formatClock(seconds: number, look: Readonly<DateLook> = DEFAULT_DATE_LOOK): string {
  const sod = ((Math.floor(seconds) % DAY_SECONDS) + DAY_SECONDS) % DAY_SECONDS;
  const h = Math.floor(sod / 3600);
  const m = Math.floor((sod % 3600) / 60);
  if (!look.hour12) return `${pad2(h)}:${pad2(m)}`;
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return `${h12}:${pad2(m)} ${h < 12 ? "AM" : "PM"}`;
}

export function formatDate(seconds: number, step: number, look: Readonly<DateLook> = DEFAULT_DATE_LOOK): string {
  const days = Math.floor(seconds / DAY_SECONDS);
  const { year, month, day } = civilFromDays(days);
  const mon = MONTHS[month - 1]!;
  let date: string;
  switch (look.dateFormat) {
    case 1:
      date = `${mon} ${day}, ${year}`;
      break;
    case 2:
      date = `${year}-${pad2(month)}-${pad2(day)}`;
      break;
    case 3:
      date = `${pad2(day)}/${pad2(month)}/${year}`;
      break;
    case 4:
      date = `${pad2(month)}/${pad2(day)}/${year}`;
      break;
    default:
      date = `${day} ${mon} '${pad2(((year % 100) + 100) % 100)}`;
  }
  if (look.weekday) date = `${WEEKDAYS[(((days + 4) % 7) + 7) % 7]} ${date}`;
  if (step < DAY_SECONDS) date += `  ${formatClock(seconds, look)}`;
  return date;
}
