// The small markdown the model writes in its answers (headings, paragraphs, lists, bold,
// emphasis, code), read into blocks that the panel builds as nodes. Nothing in the model's text
// is ever taken as markup: every piece ends up as text inside an element this code chose.

export type Inline = { kind: "text" | "bold" | "em" | "code"; text: string };
export type Block =
  | { kind: "heading"; inline: Inline[] }
  | { kind: "para"; inline: Inline[] }
  | { kind: "bullets" | "numbers"; items: Inline[][] };

const HEADING = /^#{1,4}\s+(.+)$/;
const BULLET = /^[-*•]\s+(.+)$/;
const NUMBER = /^\d{1,2}[.)]\s+(.+)$/;
const INLINE = /\*\*([^*\n]+)\*\*|`([^`\n]+)`|\*([^\s*][^*\n]*)\*/g;

export function readInline(text: string): Inline[] {
  const out: Inline[] = [];
  let at = 0;
  for (const m of text.matchAll(INLINE)) {
    if (m.index! > at) out.push({ kind: "text", text: text.slice(at, m.index) });
    if (m[1] !== undefined) out.push({ kind: "bold", text: m[1] });
    else if (m[2] !== undefined) out.push({ kind: "code", text: m[2] });
    else out.push({ kind: "em", text: m[3] });
    at = m.index! + m[0].length;
  }
  if (at < text.length) out.push({ kind: "text", text: text.slice(at) });
  return out;
}

export function readMarkdown(source: string): Block[] {
  const blocks: Block[] = [];
  let para: string[] | null = null;
  let list: { kind: "bullets" | "numbers"; items: Inline[][] } | null = null;
  const endPara = () => {
    if (para && para.join(" ").trim()) blocks.push({ kind: "para", inline: readInline(para.join(" ").trim()) });
    para = null;
  };
  const endList = () => {
    if (list) blocks.push(list);
    list = null;
  };
  for (const raw of source.replace(/\r/g, "").split("\n")) {
    const line = raw.replace(/\s+$/, "");
    const heading = HEADING.exec(line);
    const bullet = BULLET.exec(line);
    const number = bullet ? null : NUMBER.exec(line);
    if (heading) {
      endPara();
      endList();
      blocks.push({ kind: "heading", inline: readInline(heading[1].replace(/\*\*/g, "")) });
    } else if (bullet || number) {
      endPara();
      const kind = bullet ? "bullets" : "numbers";
      if (list && (list as { kind: string }).kind !== kind) endList();
      list ??= { kind, items: [] };
      list.items.push(readInline((bullet ?? number)![1]));
    } else if (line.trim() === "") {
      endPara();
      endList();
    } else {
      endList();
      (para ??= []).push(line.trim());
    }
  }
  endPara();
  endList();
  return blocks;
}

/** "6.2k tokens" or "999 tokens". */
export function tokensText(total: number): string {
  return total < 1000 ? `${total} tokens` : `${(total / 1000).toFixed(1)}k tokens`;
}

/** "3 steps, 2 drawings, 1 alert". */
export function stepsSummary(steps: number, j: { drawings: number; indicators: number; alerts: number; trades: number }): string {
  const n = (count: number, one: string) => `${count} ${one}${count === 1 ? "" : "s"}`;
  const parts = [n(steps, "step")];
  if (j.drawings) parts.push(n(j.drawings, "drawing"));
  if (j.indicators) parts.push(n(j.indicators, "indicator"));
  if (j.alerts) parts.push(n(j.alerts, "alert"));
  if (j.trades) parts.push(n(j.trades, "practice trade"));
  return parts.join(", ");
}

/** The active chart's symbol as the suggestions name it: cut at its first ".", "+", "#" or "-". */
export function suggestionSymbol(symbol: string | null | undefined): string {
  const cut = (symbol ?? "").split(/[.+#-]/)[0];
  return cut || "XAUUSD";
}

export function suggestions(symbol: string | null | undefined): string[] {
  const s = suggestionSymbol(symbol);
  return [
    `Analyze ${s} and draw a full professional analysis on the chart.`,
    `Show ${s} on the daily, 4 hour, 1 hour and 15 minute charts side by side and mark the key levels.`,
    `Find me a day trade on ${s}: entry, stop, target and the size for 1% risk.`,
    `What news and data are moving ${s}, and what is coming this week?`,
    "Scan my watchlist and tell me where the best setup is.",
  ];
}
