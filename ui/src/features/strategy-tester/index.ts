// The strategy tester panel and the optimiser dialog.
export { StrategyTester, reportOf, type StrategyTesterState } from "./StrategyTester";
export { OptimiserDialog, type OptimiserDialogProps } from "./OptimiserDialog";
