// Which dock layouts this page shows, kept in local storage: when the window's web process is lost,
// the page that comes back closes the plugin panels those layouts had open before any dock draws
// them again, so a panel that stopped the window cannot do it again on its own.
import { defaultPlaces, isPluginPanel, loadPlacement, moveTo, storePlacement } from './placement';

export const shownStoreKey = 'brask.dock.shown.v1';

interface Shown {
  key: string;
  page: string;
}

// Tells this page's entries from those a lost page left behind.
const thisPage = crypto.randomUUID();

function readShown(): Shown[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(shownStoreKey) ?? '[]');
    if (!Array.isArray(value)) return [];
    return value.filter((v): v is Shown => typeof v?.key === 'string' && typeof v?.page === 'string');
  } catch {
    return [];
  }
}

function writeShown(list: Shown[]): void {
  try {
    localStorage.setItem(shownStoreKey, JSON.stringify(list));
  } catch {
    // Unavailable storage: a lost page's panels are then not closed for it.
  }
}

// Marks the layout as on screen until the returned function is called.
export function markShown(layoutKey: string): () => void {
  writeShown([...readShown(), { key: layoutKey, page: thisPage }]);
  return () => {
    const list = readShown();
    const at = list.findIndex((s) => s.key === layoutKey && s.page === thisPage);
    if (at >= 0) list.splice(at, 1);
    writeShown(list);
  };
}

export interface ClosedPanels {
  layoutKey: string;
  ids: string[];
}

// Forgets what earlier pages showed. With `close`, first every plugin panel that one of their
// layouts had open is closed in its stored placement; what was closed is returned.
export function settleEarlierPages(close: boolean): ClosedPanels[] {
  const list = readShown();
  const earlier = list.filter((s) => s.page !== thisPage);
  const closed: ClosedPanels[] = [];
  if (close) {
    for (const layoutKey of new Set(earlier.map((s) => s.key))) {
      let placement = loadPlacement(layoutKey);
      const ids = Object.keys(placement.p).filter((id) => isPluginPanel(id) && placement.p[id] !== 'hidden');
      if (!ids.length) continue;
      // A plugin panel's default does not hang on whether the world has sent GMCP.
      for (const id of ids) placement = moveTo(placement, id, 'hidden', defaultPlaces(false));
      storePlacement(layoutKey, placement);
      closed.push({ layoutKey, ids });
    }
  }
  if (earlier.length) writeShown(list.filter((s) => s.page === thisPage));
  return closed;
}
