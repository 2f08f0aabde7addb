// Submenus are portalled to the page's top layer, outside the popup that opened them, so a
// popup's "press outside" test must follow each submenu back to the item it belongs to.

const owners = new WeakMap<Element, Element>();

/** Records that `layer` (a submenu's box) belongs to the menu item `owner`. */
export function ownLayer(layer: Element, owner: Element): void {
  owners.set(layer, owner);
}

/** True when `target` lies inside `root`, or inside a submenu opened (at any depth) from it. */
export function withinLayer(root: Element, target: Node | null): boolean {
  let node: Node | null = target;
  // Each step climbs from a submenu to its owning item, so a chain ends within its depth.
  for (let depth = 0; node && depth < 16; depth++) {
    if (root.contains(node)) return true;
    let layer: Element | null = node instanceof Element ? node : node.parentElement;
    while (layer && !owners.has(layer)) layer = layer.parentElement;
    if (!layer) return false;
    node = owners.get(layer)!;
  }
  return false;
}
