// How a terminal is named to the user: the broker's company when the terminal reports one,
// else its installation name without the product words every installation carries.

import type { TerminalInfo } from "../../core/records";

export function terminalLabel(terminal: Pick<TerminalInfo, "name" | "company" | "synthetic"> | null | undefined): string {
  if (!terminal) return "";
  if (terminal.synthetic) return "Simulated feed";
  if (terminal.company.trim() !== "") return terminal.company;
  const name = terminal.name;
  const short = name
    .replace(/\bMetaTrader\s*5\b/gi, " ")
    .replace(/\bMT5\b/gi, " ")
    .replace(/\bTerminal\b/gi, " ")
    .replace(/\s-\s(\d+)$/, " $1")
    .replace(/\s+/g, " ")
    .trim();
  return short === "" ? name : short;
}
