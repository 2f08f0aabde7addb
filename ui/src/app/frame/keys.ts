// What a key pressed anywhere in the window does, decided apart from the DOM so it can be tested.

export interface KeyLike {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface KeyContext {
  /** A dialog or a popup is on screen. */
  covered: boolean;
  /** The key comes from a text field, text area, selection list or editable element. */
  typing: boolean;
  hasSymbol: boolean;
}

export type WindowKeyAction = { kind: "fullscreen" } | { kind: "interval"; text: string } | { kind: "search"; text: string };

export function windowKeyAction(ev: KeyLike, ctx: KeyContext): WindowKeyAction | null {
  if (ev.key === "F11") return { kind: "fullscreen" };
  if (ctx.covered || ctx.typing) return null;
  if (ev.ctrlKey || ev.altKey || ev.metaKey) return null;
  if ([...ev.key].length !== 1) return null;
  if (/^[1-9]$/.test(ev.key)) return ctx.hasSymbol ? { kind: "interval", text: ev.key } : null;
  if (/^\p{L}$/u.test(ev.key)) return { kind: "search", text: ev.key };
  return null;
}

/** True for elements that take typed text. */
export function isTypingTarget(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable;
}
