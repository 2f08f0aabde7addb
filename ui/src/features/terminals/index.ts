// The broker terminals dialog and its connection guide.
import "./terminals.css";
export { BrokersDialog, BridgeGuide, type BrokersDialogProps, type BrokersState, type TerminalOps } from "./BrokersDialog";
export { dialogRows, stateText, footerText } from "./rows";
