// The world store as the page's views reach it. A save of a stored world sends only the keys the view changed,
// and the back end lays them over the world as stored, under its lock: a running session's own writes (variables,
// a switched-off rule, a retired timer) survive, and no view reads every world to save one.
import { invoke } from '../bridge/invoke';
import type { Profile } from '../records/records';

export function listWorlds(): Promise<Profile[]> {
  return invoke<Profile[]>('list_profiles');
}

// One stored world, read alone; none when it cannot be read.
export async function storedWorld(name: string): Promise<Profile | undefined> {
  try {
    const world = await invoke<Profile>('get_profile', { name });
    return world && world.name === name ? world : undefined;
  } catch {
    return undefined;
  }
}

// A new world, or one stored whole.
export function saveWorld(profile: Profile): Promise<void> {
  return invoke('save_profile', { profile });
}

// Only `keys` of `world` reach the stored world of its name; name, host and port travel only because every
// record carries them.
export function saveWorldKeys(world: Profile, keys: readonly (keyof Profile)[]): Promise<void> {
  const profile: Record<string, unknown> = { name: world.name, host: world.host, port: world.port };
  for (const key of keys) profile[key] = world[key];
  return invoke('save_profile', { profile, keys });
}
