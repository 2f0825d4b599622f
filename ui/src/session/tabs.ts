// Session tabs and the keys their dock layouts are stored under.
export type Target = { kind: 'profile'; name: string } | { kind?: undefined; host: string; port: number };

export interface SessionTab {
  sid: number;
  target: Target;
  label: string;
  layoutKey: string;
  connected: boolean;
}

export function targetKey(target: Target): string {
  return target.kind === 'profile' ? target.name : `${target.host}:${target.port}`;
}

// The target key itself for the first tab; later tabs take the lowest free "#2", "#3", ….
export function nextLayoutKey(tabs: readonly SessionTab[], key: string): string {
  const used = new Set(tabs.filter((tab) => targetKey(tab.target) === key).map((tab) => tab.layoutKey));
  if (!used.has(key)) return key;
  for (let n = 2; ; n++) {
    const candidate = `${key}#${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

// After closing the active tab at `index`, its right neighbour takes over, or the new last tab.
export function activeAfterClose(tabs: readonly SessionTab[], closedSid: number, activeSid: number | null): number | null {
  const index = tabs.findIndex((tab) => tab.sid === closedSid);
  if (index < 0 || closedSid !== activeSid) return activeSid;
  const rest = tabs.filter((tab) => tab.sid !== closedSid);
  if (!rest.length) return null;
  return rest[Math.min(index, rest.length - 1)].sid;
}

export function cloneName(name: string, taken: (candidate: string) => boolean, first: string): string {
  if (!taken(first)) return first;
  for (let n = 3; ; n++) {
    const candidate = `${name} (${n})`;
    if (!taken(candidate)) return candidate;
  }
}
