// The script worker: one per window, handling requests one at a time in the order posted. It
// imports nothing of the endpoint client and is served with a policy that allows no network
// connection, so a pasted script can compute but never reach the app core.

import { refuseNetwork } from "./refuse";
import { runRequest, transferablesOf } from "./run";
import type { WorkerRequest, WorkerStarted } from "../engine/scripts/types";

const scope = self as unknown as DedicatedWorkerGlobalScope;
// Taken before any user code runs, which may overwrite the global names.
const post = scope.postMessage.bind(scope);
refuseNetwork(scope);

scope.addEventListener("message", (ev: MessageEvent<WorkerRequest>) => {
  const msg = ev.data;
  const started: WorkerStarted = { id: msg.id, started: true };
  post(started);
  const reply = runRequest(msg);
  post(reply, transferablesOf(reply, msg.req));
});

// A script's own timers and promises may fail after its run has answered; such a failure belongs
// to no run, and reaching the page it would end the worker and every run waiting in it.
scope.addEventListener("error", (ev) => ev.preventDefault());
scope.addEventListener("unhandledrejection", (ev) => ev.preventDefault());
