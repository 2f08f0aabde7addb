// What a script is refused, each with what it is told. The worker's policy already keeps every
// connection and every load of code from happening, but the engine says so late or not at all:
// a request fails after the run has answered, or stops it with the engine's own words about a
// policy the trader never wrote. So these names are replaced before any user code runs, by
// functions that stop the script at once with a message naming what it asked for.

export const REFUSED = {
  fetch: "fetch() is not available in scripts: a script cannot reach the network.",
  XMLHttpRequest: "XMLHttpRequest is not available in scripts: a script cannot reach the network.",
  WebSocket: "WebSocket is not available in scripts: a script cannot reach the network.",
  EventSource: "EventSource is not available in scripts: a script cannot reach the network.",
  importScripts: "importScripts() is not available in scripts: a script cannot load other code.",
} as const;

/** Puts the refusing functions in place on the worker's global object, for good. */
export function refuseNetwork(scope: object): void {
  // Taken now: a script may replace the global Error before it calls one of these.
  const Refusal = Error;
  for (const [name, message] of Object.entries(REFUSED)) {
    const refuse = function () {
      throw new Refusal(message);
    };
    try {
      Object.defineProperty(scope, name, { value: refuse, writable: false, configurable: false, enumerable: false });
    } catch {
      // An engine that keeps the name fixed keeps its own refusal, from the policy.
    }
  }
}
