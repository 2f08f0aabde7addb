// Where a symbol's drawings are kept in the page's storage.

export const DRAWINGS_KEY_PREFIX = "zentavira.drawings.v1:";

export function drawingsKey(symbolKey: string): string {
  return DRAWINGS_KEY_PREFIX + symbolKey;
}
