// The scripts dialog's code editor: CodeMirror 6 with the JavaScript language, its colours taken
// from the page's theme. Only the dialog's own module imports this, so the editor loads with
// the dialog and not with the window.

import { basicSetup } from "codemirror";
import { EditorView, tooltips } from "@codemirror/view";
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

export function createCodeEditor(parent: HTMLElement, text: string, dark: boolean, onChange: (text: string) => void): CodeEditor {
  let quiet = false;
  const view = new EditorView({
    parent,
    doc: text,
    extensions: [
      basicSetup,
      javascript(),
      theme(dark),
      syntaxHighlighting(highlight),
      tooltips({ position: "absolute", tooltipSpace: (view) => view.dom.getBoundingClientRect() }),
      EditorView.contentAttributes.of({ "aria-label": "Script code" }),
      EditorView.updateListener.of((u) => {
        if (u.docChanged && !quiet) onChange(u.state.doc.toString());
      }),
    ],
  });
  return {
    text: () => view.state.doc.toString(),
    setText(next) {
      quiet = true;
      try {
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: next } });
      } finally {
        quiet = false;
      }
    },
    focus: () => view.focus(),
    destroy: () => view.destroy(),
  };
}
