// The start view: the saved worlds and the catalogue of games. It keeps only presentation state; the world list
// and every action belong to the shell.
import { memo, useEffect, useId, useMemo, useState, type ReactNode } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t, tn } from '../i18n/i18n';
import { defaultWorld } from '../blocks/defaults';
import { donationUrl, listingSiteUrl } from './links';
import type { CatalogEntry, Profile } from '../records/records';
import '../worlds/worlds.css';
import { UnreadableWorlds } from './UnreadableWorlds';
import { catalogRowCap, indexCatalog, linkFamily, searchCatalog, webAddress } from '../worlds/worlds';

export interface HomeProps {
  profiles: Profile[];
  // The store's text when the world list could not be read.
  listError?: string | null;
  onConnectProfile: (name: string) => void;
  onConnectCatalog: (entry: CatalogEntry) => void;
  onEditProfile: (world: Profile) => void;
  onNewProfile: (initial: Profile) => void;
  onCloneProfile: (world: Profile) => void;
  onExportProfile: (world: Profile) => void;
  onSyncProfile: (world: Profile) => void;
  onImportProfile: () => void;
  onOpenSettings: () => void;
  onReportBug: () => void;
}

type Status = { kind: 'hint' | 'error'; text: string } | null;

function Outside({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a href={href} target="_blank" rel="noreferrer">
      {children}
    </a>
  );
}

// A link only for a real web address; anything else is shown as plain text.
function MaybeLink({ address, children }: { address: string | undefined; children: ReactNode }) {
  const href = webAddress(address);
  return href ? <Outside href={href}>{children}</Outside> : <span className="plain-link">{children}</span>;
}

function Logo() {
  return (
    <svg className="home-logo" width="48" height="48" viewBox="0 0 24 24" fill="none" stroke="currentColor"
      strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <rect x="2.5" y="4" width="19" height="16" rx="2.5" />
      <path d="m6.5 9 3 3-3 3" />
      <path d="M12 15h5" />
    </svg>
  );
}

// A row's buttons read the same on every row: to a screen reader each also names the row it acts on.
function actOn(action: string, name: string): string {
  return t('home.actOn', { action, name });
}

function WorldRow({ world, profiles, props }: { world: Profile; profiles: Profile[]; props: HomeProps }) {
  const canSync = linkFamily(world, profiles).length > 0;
  const named = (key: string) => ({ 'aria-label': actOn(t(key), world.name) });
  return (
    <li className="world-row">
      <div className="world-main">
        <span className="world-name">{world.name}</span>
        <span className="world-address">
          {world.host}:{world.port}
        </span>
        {world.tls && (
          <span className="badge" title={t(world.tls_pin ? 'home.tlsPinned' : 'home.tlsBadgeHint')}>
            {t('home.tls')}
          </span>
        )}
        {world.auto_login && <span className="badge">{t('home.autoLogin')}</span>}
        {world.link && <span className="badge">{t('sync.linked')}</span>}
      </div>
      <div className="row-actions">
        {canSync && (
          <button title={t('sync.buttonTitle')} {...named('sync.button')} onClick={() => props.onSyncProfile(world)}>
            {t('sync.button')}
          </button>
        )}
        <button title={t('sync.cloneTitle')} {...named('sync.clone')} onClick={() => props.onCloneProfile(world)}>
          {t('sync.clone')}
        </button>
        <button title={t('world.exportTitleShort')} {...named('world.export')} onClick={() => props.onExportProfile(world)}>
          {t('world.export')}
        </button>
        <button {...named('home.edit')} onClick={() => props.onEditProfile(world)}>
          {t('home.edit')}
        </button>
        <button className="primary" {...named('home.connect')} onClick={() => props.onConnectProfile(world.name)}>
          {t('home.connect')}
        </button>
      </div>
    </li>
  );
}

function MyWorlds(props: HomeProps) {
  const { profiles } = props;
  return (
    <section className="home-worlds">
      <div className="welcome">
        <Logo />
        <div>
          <h1>{t('home.welcome', { app: 'Brask' })}</h1>
          <p>{t('home.tagline')}</p>
          <p className="hint small">{t('home.privacy')}</p>
        </div>
      </div>
      <div className="home-buttons">
        <button className="primary" onClick={() => props.onNewProfile(defaultWorld())}>
          {t('home.newWorld')}
        </button>
        <button onClick={props.onImportProfile}>{t('world.import')}</button>
      </div>
      <UnreadableWorlds worlds={profiles} />
      {props.listError ? (
        <p className="error" role="alert">
          {props.listError}
        </p>
      ) : profiles.length === 0 ? (
        <p className="hint">{t('home.noWorlds')}</p>
      ) : (
        // A list drawn without bullets loses its list role in WebKit unless it is given again.
        <ul className="world-list" role="list">
          {profiles.map((world) => (
            <WorldRow key={world.name} world={world} profiles={profiles} props={props} />
          ))}
        </ul>
      )}
    </section>
  );
}

// Rows that stay through a keystroke are not drawn again.
const GameRow = memo(function GameRow({ entry, props }: { entry: CatalogEntry; props: HomeProps }) {
  const up = entry.status === 'connected';
  const saveNew = () =>
    props.onNewProfile({ ...defaultWorld(), name: entry.name, host: entry.host, port: entry.port, mud: entry.id });
  return (
    <li className="game-row">
      <span className={up ? 'dot on' : 'dot'} title={entry.status ?? ''} />
      <span className="world-name">{entry.name}</span>
      <span className="world-address">
        {entry.host}:{entry.port}
      </span>
      {entry.website && <MaybeLink address={entry.website}>{t('home.site')}</MaybeLink>}
      <MaybeLink address={entry.tmc}>TMC</MaybeLink>
      {!up && <span className="badge warn">{t('home.reportedDown')}</span>}
      <span className="spacer" />
      <button aria-label={actOn(t('home.save'), entry.name)} onClick={saveNew}>
        {t('home.save')}
      </button>
      <button
        className="primary"
        title={up ? undefined : t('home.connectAnywayHint')}
        aria-label={actOn(t(up ? 'home.connect' : 'home.connectAnyway'), entry.name)}
        onClick={() => props.onConnectCatalog(entry)}
      >
        {t(up ? 'home.connect' : 'home.connectAnyway')}
      </button>
    </li>
  );
});

function MudList(props: HomeProps) {
  const [entries, setEntries] = useState<CatalogEntry[]>([]);
  const [search, setSearch] = useState('');
  const [updating, setUpdating] = useState(false);
  const [status, setStatus] = useState<Status>(null);
  const searchName = useId();

  useEffect(() => {
    let live = true;
    invoke<CatalogEntry[]>('catalog')
      .then((list) => live && setEntries(Array.isArray(list) ? list : []))
      .catch(() => live && setEntries([]));
    return () => {
      live = false;
    };
  }, []);

  const index = useMemo(() => indexCatalog(entries), [entries]);
  const matches = useMemo(() => searchCatalog(index, search), [index, search]);

  const update = async () => {
    setStatus(null);
    setUpdating(true);
    try {
      const n = await invoke<number>('update_catalogue');
      setEntries(await invoke<CatalogEntry[]>('catalog'));
      setStatus({ kind: 'hint', text: tn('home.updated', n) });
    } catch (error) {
      setStatus({ kind: 'error', text: errorMessage(error) });
    } finally {
      setUpdating(false);
    }
  };

  return (
    <section className="home-games">
      {/* Named by a label of its own: Orca 43 reads a field's label, not its aria-label. */}
      <span id={searchName} hidden>
        {t('home.search')}
      </span>
      <input
        className="game-search"
        type="search"
        autoFocus
        aria-labelledby={searchName}
        placeholder={t('home.search')}
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      <div className="game-count">
        {/* Read out when a search changes it, as the find bar's count is. */}
        <span role="status">
          {tn('home.gameCount', matches.length)}
          {matches.length > catalogRowCap && ` ${t('home.showing', { max: catalogRowCap })}`}
        </span>
        <span className="spacer" />
        <button disabled={updating} onClick={() => void update()}>
          {t(updating ? 'home.updating' : 'home.updateList')}
        </button>
      </div>
      {status &&
        (status.kind === 'error' ? (
          <p className="error-line" role="alert">
            {status.text}
          </p>
        ) : (
          <p className="hint">{status.text}</p>
        ))}
      <ul className="game-list" role="list">
        {matches.slice(0, catalogRowCap).map((entry) => (
          <GameRow key={entry.id} entry={entry} props={props} />
        ))}
      </ul>
      <p className="hint source-line">
        {t('home.catalogueFrom')} <Outside href={listingSiteUrl}>The MUD Connector</Outside>
        {' · '}
        <Outside href={donationUrl}>{t('home.donate')}</Outside>
      </p>
    </section>
  );
}

export function Home(props: HomeProps) {
  const [tab, setTab] = useState<'worlds' | 'games'>('worlds');
  return (
    <div className="home">
      <header className="home-header">
        <span className="brand">Brask</span>
        <div className="home-tabs" role="tablist">
          {(['worlds', 'games'] as const).map((id) => (
            <button
              key={id}
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? 'home-tab active' : 'home-tab'}
              onClick={() => setTab(id)}
            >
              {t(id === 'worlds' ? 'home.myWorlds' : 'home.mudList')}
            </button>
          ))}
        </div>
        <span className="spacer" />
        <Outside href={donationUrl}>{t('home.support')}</Outside>
        <button onClick={props.onReportBug}>{t('support.title')}</button>
        <button onClick={props.onOpenSettings}>{t('home.settings')}</button>
      </header>
      <div className="home-body">{tab === 'worlds' ? <MyWorlds {...props} /> : <MudList {...props} />}</div>
    </div>
  );
}
