import { expect, it } from "vitest";
import { REFUSED, refuseNetwork } from "./refuse";

// The worker's global object stands in as a plain object with the engine's own functions on it.
it("replaces each refused name for good with a function that throws its own message", () => {
  const reached: string[] = [];
  const scope: Record<string, unknown> = {};
  for (const name of Object.keys(REFUSED)) scope[name] = () => reached.push(name);
  refuseNetwork(scope);
  // Even with the global Error replaced by the script first.
  const OwnError = globalThis.Error;
  globalThis.Error = function () {
    return { message: "replaced" };
  } as unknown as ErrorConstructor;
  try {
    for (const [name, message] of Object.entries(REFUSED)) {
      const f = scope[name] as () => void;
      expect(() => f(), name).toThrow(message);
      expect(() => Reflect.construct(f, []), name).toThrow(message);
      expect(() => (scope[name] = () => reached.push(name)), name).toThrow(TypeError);
      expect(Reflect.deleteProperty(scope, name), name).toBe(false);
    }
  } finally {
    globalThis.Error = OwnError;
  }
  expect(reached).toEqual([]);
});
