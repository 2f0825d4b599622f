// Counts the components React renders, per commit, through the hook React's developer tools use: it
// must be installed before React loads (`harness.open(hash, viewport, { init: countRenders })`). A
// component counts when its function ran in a commit; a subtree React left alone is not walked.
export function countRenders() {
  const functionTags = new Set([0, 1, 11, 15]); // function, class, forwardRef, simple memo
  const performedWork = 1;
  const counts = {};
  window.__renders = {
    counts,
    reset() {
      for (const key of Object.keys(counts)) delete counts[key];
    },
  };
  const nameOf = (fiber) => {
    const type = fiber.type;
    let name = typeof type === 'function' ? type.displayName || type.name : type?.displayName || type?.render?.name;
    if (!name) return null;
    // The bundler numbers a memoised function that shares its constant's name.
    name = name.replace(/\d+$/, '');
    const label = fiber.memoizedProps?.label;
    return typeof label === 'string' ? `${name}:${label}` : name;
  };
  const walk = (fiber) => {
    for (let f = fiber; f; f = f.sibling) {
      const before = f.alternate;
      if (functionTags.has(f.tag) && (before === null || (f.flags & performedWork) === performedWork)) {
        const name = nameOf(f);
        if (name) counts[name] = (counts[name] ?? 0) + 1;
      }
      // A child list shared with the last commit was not rendered again.
      if (f.child && !(before && before.child === f.child)) walk(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) {
      this.renderers.set(1, renderer);
      return 1;
    },
    checkDCE() {},
    onCommitFiberRoot(_id, root) {
      walk(root.current);
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
  };
}

// The counts since the last reset, keyed by component name (and `label` where the props carry one).
export const renders = (page) => page.evaluate(() => ({ ...window.__renders.counts }));
export const resetRenders = (page) => page.evaluate(() => window.__renders.reset());

// Waits until nothing renders through a real-time pause and a step of the page's clock: some drawing
// (a first row's measurement, a resize) follows the browser's own rendering steps, which a loaded
// machine can leave for later than any fixed wait.
export async function settleRenders(page) {
  const total = async () => Object.values(await renders(page)).reduce((a, b) => a + b, 0);
  for (let quiet = 0, tries = 0; quiet < 2 && tries < 100; tries++) {
    const before = await total();
    await page.waitForTimeout(200);
    await page.clock.runFor(100);
    quiet = (await total()) === before ? quiet + 1 : 0;
  }
}
