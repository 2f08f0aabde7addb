// The script worker: one per window, handling requests one at a time in the order posted. It
// imports nothing of the endpoint client and is served with a policy that allows no network
// connection, so a pasted script can compute but never reach the app core.

import { runRequest, transferablesOf } from "./run";
import type { WorkerRequest, WorkerStarted } from "./types";

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (ev: MessageEvent<WorkerRequest>) => {
  const msg = ev.data;
  const started: WorkerStarted = { id: msg.id, started: true };
  scope.postMessage(started);
  const reply = runRequest(msg);
  scope.postMessage(reply, transferablesOf(reply, msg.req));
};
