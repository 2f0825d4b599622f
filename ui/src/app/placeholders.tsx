// Stand-ins for the views that other parts of the page bring. Each says plainly that its view is not here yet,
// and takes the properties the shell will hand the real one.
import type { CatalogEntry, Profile } from '../records/records';

export interface HomeViewProps {
  worlds: Profile[];
  onConnect: (name: string) => void;
  onConnectGame: (game: CatalogEntry) => void;
  onEdit: (world: Profile) => void;
  onNew: (initial: Profile) => void;
  onClone: (world: Profile) => void;
  onExport: (world: Profile) => void;
  onSync: (world: Profile) => void;
  onImport: () => void;
  onSettings: () => void;
  onReportBug: () => void;
}

export function HomeView({ worlds, onConnect }: HomeViewProps) {
  return (
    <div className="empty-state">
      <p>The world list is not part of this build yet.</p>
      {worlds.length > 0 && (
        <ul className="plain-list">
          {worlds.map((world) => (
            <li key={world.name}>
              <button onClick={() => onConnect(world.name)}>{world.name}</button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
