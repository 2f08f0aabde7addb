// The scripts dialog's code editor: CodeMirror 6 with the JavaScript language, its colours taken
// from the page's theme. Only the dialog's own module imports this, so the editor loads with
// the dialog and not with the window.

import { basicSetup } from "codemirror";
import { Prec } from "@codemirror/state";
import { EditorView, ViewPlugin, tooltips } from "@codemirror/view";
import { javascript } from "@codemirror/lang-javascript";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";

export interface CodeEditor {
  text(): string;
  /** Replaces the whole text without telling the change listener. */
  setText(text: string): void;
  focus(): void;
  destroy(): void;
}

const v = (name: string) => `var(${name})`;

function theme(dark: boolean) {
  return EditorView.theme(
    {
      "&": { backgroundColor: v("--chart-bg"), color: v("--text"), fontSize: "13px", height: "100%" },
      ".cm-scroller": { fontFamily: '"Cascadia Code", Consolas, "Courier New", monospace', lineHeight: "1.55" },
      ".cm-content": { caretColor: v("--accent") },
      ".cm-cursor, .cm-dropCursor": { borderLeftColor: v("--accent") },
      "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": {
        backgroundColor: `color-mix(in srgb, ${v("--accent")} 28%, transparent)`,
      },
      ".cm-gutters": { backgroundColor: v("--chart-bg"), color: v("--text-muted"), border: "none" },
      ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: `color-mix(in srgb, ${v("--text-muted")} 10%, transparent)` },
    },
    { dark },
  );
}

const highlight = HighlightStyle.define([
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: v("--code-comment"), fontStyle: "italic" },
  { tag: [tags.keyword, tags.controlKeyword, tags.definitionKeyword, tags.moduleKeyword, tags.operatorKeyword], color: v("--code-keyword") },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: v("--code-string") },
  { tag: [tags.number, tags.bool, tags.null], color: v("--code-number") },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName)], color: v("--code-function") },
  { tag: tags.propertyName, color: v("--code-property") },
  { tag: tags.definition(tags.variableName), color: v("--code-def") },
]);

/**
 * Keeps a layout pending inside the editor while CodeMirror writes its DOM. WebKit, when a node
 * that holds the caret is taken out of the page (CodeMirror replaces the text the browser typed
 * into, or wraps a word that has just become a keyword in a span of its own), lays the whole page
 * out again unless a layout is pending already, and that layout repaints the whole window: the
 * blurred frame behind the dialog included, a few hundred milliseconds without a graphics
 * processor. A 1 px box of its own, whose inner width flips before each update writes the DOM,
 * is a pending layout that costs nothing: the box is a layout boundary and is never shown.
 */
const pendingLayoutWhileWriting = Prec.lowest(
  ViewPlugin.fromClass(
    class {
      readonly box: HTMLElement;
      readonly mark: HTMLElement;
      wide = false;
      constructor(view: EditorView) {
        const doc = view.dom.ownerDocument;
        this.box = doc.createElement("div");
        this.box.className = "cm-pending-layout";
        this.box.setAttribute("aria-hidden", "true");
        this.box.style.cssText =
          "position:absolute;left:0;top:0;width:1px;height:1px;overflow:hidden;contain:strict;visibility:hidden;pointer-events:none";
        this.mark = doc.createElement("div");
        this.mark.style.cssText = "width:0;height:1px";
        this.box.append(this.mark);
        view.dom.append(this.box);
      }
      update() {
        this.wide = !this.wide;
        this.mark.style.width = this.wide ? "1px" : "0";
        // Reading a style (not a size) applies the change: the box now needs a layout, and
        // nothing is laid out yet.
        void this.mark.ownerDocument.defaultView?.getComputedStyle(this.mark).opacity;
      }
      destroy() {
        this.box.remove();
      }
    },
  ),
);

/** What the editor's own DOM observer exposes (kept off CodeMirror's typed interface). */
interface DomObserver {
  /** An animation frame's id while taking in the DOM's changes is put off, else -1. */
  delayedFlush: number;
  flush(): boolean;
  forceFlush(): void;
}

function domObserver(view: EditorView): DomObserver | null {
  const o = (view as unknown as { observer?: Partial<DomObserver> }).observer;
  return o && typeof o.delayedFlush === "number" && typeof o.flush === "function" && typeof o.forceFlush === "function"
    ? (o as DomObserver)
    : null;
}

/**
 * Characters that show by themselves and that no input handler replaces by others (brackets and
 * quotes are closed or stepped over). A space shows only as the cursor moving, and the editor
 * draws its own cursor: put off, it would show a frame later, not sooner.
 */
const PLAIN_CHARACTER = /^[\p{L}\p{N}_=;.,+\-*/<>!?:&|^%$#@~]$/u;

/**
 * Lets a typed character show in the next frame before CodeMirror takes it in. The browser puts
 * the character into the line's text itself; CodeMirror reading that change (a new state, the
 * JavaScript parse, the completion state, its plugins and its DOM) took most of a key's time,
 * all before the frame. Here it is put off, as CodeMirror itself puts off a change it should not
 * read yet: until the frame showing the character is painted, or sooner when anything needs the
 * editor's state (the next key, a transaction, a measure, `text()`). The highlighting and the
 * cursor catch up one frame later. Only a plain character typed at a single cursor is put off:
 * brackets and quotes (closed or stepped over), typing over a selection or at several cursors,
 * and compositions are taken in at once as before.
 */
const typedTextFirst = ViewPlugin.fromClass(
  class {
    timer = -1;
    gone = false;
    constructor(readonly view: EditorView) {}
    defer(event: InputEvent) {
      const { view } = this;
      const observer = domObserver(view);
      const sel = view.state.selection;
      if (
        !observer ||
        observer.delayedFlush >= 0 ||
        event.inputType !== "insertText" ||
        event.isComposing ||
        view.composing ||
        !event.data ||
        !PLAIN_CHARACTER.test(event.data) ||
        sel.ranges.length !== 1 ||
        !sel.main.empty
      )
        return;
      const win = view.dom.ownerDocument.defaultView;
      if (!win) return;
      // The key's own handling asked for a measure in the coming frame, and a measure takes in
      // the DOM's changes first: it waits for the change instead.
      const scheduled = view as unknown as { measureScheduled?: number };
      if (typeof scheduled.measureScheduled === "number" && scheduled.measureScheduled > 0) {
        win.cancelAnimationFrame(scheduled.measureScheduled);
        scheduled.measureScheduled = -1;
      }
      const take = () => {
        if (this.gone || observer.delayedFlush !== id) return;
        win.clearTimeout(this.timer);
        observer.delayedFlush = -1;
        observer.flush();
        view.requestMeasure();
      };
      // The task after the frame; a timer as well, for a window that draws no frames.
      const id = win.requestAnimationFrame(() => win.setTimeout(take, 0));
      win.clearTimeout(this.timer);
      this.timer = win.setTimeout(take, 100);
      observer.delayedFlush = id;
    }
    destroy() {
      // The editor's observer, going too, drops the frame it waited for.
      this.gone = true;
      clearTimeout(this.timer);
    }
  },
  {
    eventHandlers: {
      beforeinput(event) {
        this.defer(event);
        return false;
      },
    },
  },
);

export function createCodeEditor(parent: HTMLElement, text: string, dark: boolean, onChange: (text: string) => void): CodeEditor {
  let quiet = false;
  // Tooltips (the completion list) go in a box of no size at the editor's top left that is a
  // layout boundary of its own: one opening or closing lays out that box alone, where inside
  // the editor's element it laid the editor out and repainted all of it.
  const tips = parent.ownerDocument.createElement("div");
  tips.className = "cm-tooltip-layer";
  tips.style.cssText = "position:absolute;left:0;top:0;width:0;height:0;contain:size layout style;z-index:1";
  const view = new EditorView({
    parent,
    doc: text,
    extensions: [
      basicSetup,
      javascript(),
      theme(dark),
      syntaxHighlighting(highlight),
      pendingLayoutWhileWriting,
      typedTextFirst,
      tooltips({ position: "absolute", parent: tips, tooltipSpace: (view) => view.dom.getBoundingClientRect() }),
      EditorView.contentAttributes.of({ "aria-label": "Script code" }),
      EditorView.updateListener.of((u) => {
        if (u.docChanged && !quiet) onChange(u.state.doc.toString());
      }),
    ],
  });
  parent.append(tips);
  return {
    text() {
      // A character the browser has shown but the editor has not taken in yet belongs to the text.
      const observer = domObserver(view);
      if (observer && observer.delayedFlush >= 0) observer.forceFlush();
      return view.state.doc.toString();
    },
    setText(next) {
      quiet = true;
      try {
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: next } });
      } finally {
        quiet = false;
      }
    },
    focus: () => view.focus(),
    destroy: () => {
      view.destroy();
      tips.remove();
    },
  };
}
