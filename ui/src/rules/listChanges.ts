// The list changes a list editor persists. Each is applied to the newest list when its turn comes, and
// checks the item's id as well as its index, so a change queued behind a delete cannot hit the wrong row.
interface Item {
  id: string;
  enabled: boolean;
}

export function toggled<T extends Item>(index: number, id: string | undefined) {
  return (latest: T[]): T[] => latest.map((item, i) => (i === index && item.id === id ? { ...item, enabled: item.enabled === false } : item));
}

export function removed<T extends Item>(index: number, id: string | undefined) {
  return (latest: T[]): T[] => latest.filter((item, i) => !(i === index && item.id === id));
}

// A new item (no index) goes at the end; an edited one takes its place.
export function placed<T>(index: number | null, item: T) {
  return (latest: T[]): T[] => (index === null ? [...latest, item] : latest.map((old, i) => (i === index ? item : old)));
}
