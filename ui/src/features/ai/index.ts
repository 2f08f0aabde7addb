// The AI Trader's link to its model: providers, settings, keys, model lists, chat and tests.
export {
  createAi,
  aiProviders,
  providerRow,
  apiKeySecretName,
  readAiSettings,
  aiAddressProblem,
  isLocalGateway,
  pickPelorinModel,
  pelorinProblem,
  ReplyReader,
  seesRed,
  AI_KEY,
  DEFAULT_AI_SETTINGS,
  type Ai,
  type AiCore,
  type AiProvider,
  type AiSettings,
  type ModelAbilities,
  type ModelTestResult,
  type ChatReply,
} from "./providers";
export { installAiTrader, type AiTraderDeps } from "./install";
export type { AiCalendarRow, AiWatchItem } from "./workspace-tools";
