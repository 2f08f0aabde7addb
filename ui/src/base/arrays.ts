// Typed arrays kept across uses and grown rather than rebuilt: capacity grows geometrically, so
// appends and frames stay cheap, and what is kept is copied once per growth.

/** The capacity to grow to: at least `need`, `factor` times the present `have`, and `least`. */
export function grownCapacity(have: number, need: number, factor: number, least = 0): number {
  return Math.max(need, Math.ceil(have * factor), least);
}

type Growable = Float64Array | Int32Array | Int8Array | Uint8Array;

/** A new array of `size` values of `old`'s kind, holding `old`'s first `keep` values from index `at`. */
export function regrown<T extends Growable>(old: T, size: number, keep = 0, at = 0): T {
  const next = new (old.constructor as new (length: number) => T)(size);
  if (keep > 0) next.set(old.subarray(0, keep), at);
  return next;
}
