// Times as people type and read them: year-month-day hour:minute in UTC. The drawing dialog's
// point fields and the times the AI Trader's tools hand the model both use this one form.

const pad = (n: number) => String(n).padStart(2, "0");

/** Seconds written as "YYYY-MM-DD HH:MM" read in UTC. */
export function writeTime(sec: number): string {
  const d = new Date(sec * 1000);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
}

/** The seconds a typed "YYYY-MM-DD HH:MM" stands for in UTC, or null when it is no such time. */
export function readTime(text: string): number | null {
  const m = /^\s*(\d{4})-(\d{2})-(\d{2})\s+(\d{2}):(\d{2})\s*$/.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi] = m.slice(1).map(Number) as [number, number, number, number, number];
  const ms = Date.UTC(y, mo - 1, d, h, mi);
  const back = new Date(ms);
  if (back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d || h > 23 || mi > 59) return null;
  return ms / 1000;
}
