// The policy the script worker's response must carry. The worker bundle is self-contained, so it
// needs to load nothing after itself; user code is compiled with the Function constructor, hence
// 'unsafe-eval', which this policy grants to the worker alone and never to the page. No network
// connection of any kind (fetch, WebSocket, EventSource, beacons) and no further code may be loaded.
export const SCRIPT_WORKER_CSP = "default-src 'none'; script-src 'unsafe-eval'; connect-src 'none'";

/** Built file name of the worker: "assets/script-worker-" and a content hash. */
export const SCRIPT_WORKER_ASSET = /^assets\/script-worker-[\w-]+\.js$/;
