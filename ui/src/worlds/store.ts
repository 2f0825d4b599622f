// The world store as the page's views reach it.
import { invoke } from '../bridge/invoke';
import type { Profile } from '../records/records';

// Read afresh before every save of a stored world: a running session may have written it since the page listed it.
export function listWorlds(): Promise<Profile[]> {
  return invoke<Profile[]>('list_profiles');
}

export async function storedWorld(name: string): Promise<Profile | undefined> {
  return (await listWorlds()).find((world) => world.name === name);
}

export function saveWorld(profile: Profile): Promise<void> {
  return invoke('save_profile', { profile });
}
