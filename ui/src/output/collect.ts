// When the page asks for a full collection of its heap. The page's garbage comes with its rows: each batch
// leaves what delivered and drew it, and once the scroll-back is full each row stored pushes an old one out,
// and whatever lived long enough is in the engine's old generation, which JavaScriptCore collects only on a
// timer of its own. In some starts that timer stops firing, and the old generation then grows until the
// process ends. So every so many stored rows the page asks the program's web process extension
// (`braskCollect`) for a full collection: after a quiet spell, so a flood is collected once at its end rather
// than at every batch, and at least every `longestWaitMs` while rows keep coming. A page without the extension
// (a browser) asks nobody.

// A collection of the page's heap costs some 10-20 ms: at 5 lines a second one is asked every 200 s.
export const collectAfterRows = 1000;
export const quietMs = 1000;
export const longestWaitMs = 10_000;

type Ask = () => void;

const askShell: Ask = () => (globalThis as { braskCollect?: () => void }).braskCollect?.();
const now = () => (typeof performance === 'object' ? performance.now() : Date.now());

export class Collector {
  #left = 0;
  // When the rows stored first came to enough.
  #since: number | null = null;
  #timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly ask: Ask = askShell) {}

  // `n` rows went into a store.
  rowsStored(n: number): void {
    if (n <= 0) return;
    this.#left += n;
    if (this.#left < collectAfterRows) return;
    this.#since ??= now();
    if (now() - this.#since >= longestWaitMs) return this.#run();
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = setTimeout(this.#run, quietMs);
  }

  dispose(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  #run = (): void => {
    this.dispose();
    this.#left = 0;
    this.#since = null;
    this.ask();
  };
}
