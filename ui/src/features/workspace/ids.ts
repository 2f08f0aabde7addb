// Ids of tabs, charts, windows and chart items: a prefix, the time in ms in base 36 and four
// random base-36 characters, so ids made in different windows do not meet.

export function newId(prefix: string, now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return `${prefix}${now.toString(36)}${tail}`;
}
