// The AI Trader's working parts: its tools over the window's workspace, the agent and the chat
// panel. The window fetches this module when the trader first opens the AI Trader.

import { createAgent, type AiTool } from "./agent";
import { chartTools, paneTools } from "./chart-tools";
import { ChatPanel } from "./ChatPanel";
import type { AiTraderDeps } from "./install";
import { journalMoved, newJournal, takeBack, type JournalDeps } from "./journal";
import { withPane } from "./toolkit";
import { workspaceTools, type AiMarketDeps } from "./workspace-tools";

/** Every tool, in the order they are offered to the model. */
export function aiTools(deps: AiMarketDeps): AiTool[] {
  return [...chartTools(deps), ...workspaceTools(deps)].map((t) => (paneTools.includes(t.name) ? withPane(deps, t) : t));
}

/** Builds the window's one agent and the panel that shows its chat. */
export function buildAiTrader(deps: AiTraderDeps, openSettings: () => void) {
  const tools = aiTools(deps);
  const journalDeps: JournalDeps = { state: deps.state, ...deps.journal };
  const agent = createAgent({
    ai: deps.ai,
    tools: () => tools,
    newJournal: () => newJournal(deps.state),
    takeBack: (j) => takeBack(journalDeps, j),
    moved: (j) => journalMoved(deps.state, j),
    saved: deps.saved,
  });
  const Panel = () => (
    <ChatPanel
      deps={{
        ai: deps.ai,
        agent,
        activeSymbol: () => deps.state.activeSelection()?.symbol ?? null,
        openSettings,
        close: () => deps.state.setPanelShown("ai", false),
      }}
    />
  );
  return { agent, tools, Panel };
}

export type AiTrader = ReturnType<typeof buildAiTrader>;
