// The dialog's session, when it has one: session ids start at 1, so a missing id or 0 is none.
import { invoke } from '../bridge/invoke';

export const hasSession = (sid: number | null | undefined): sid is number => typeof sid === 'number' && sid > 0;

export function refreshPlugins(sid: number | null | undefined): Promise<void> {
  return hasSession(sid) ? invoke('refresh_plugins', { sid }).then(() => {}) : Promise.resolve();
}
