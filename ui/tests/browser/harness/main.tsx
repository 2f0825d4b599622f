// Mounts one piece of the page for the browser tests, chosen by the address's hash. The desktop shell's
// side of the bridge is played by a small in-page stand-in that answers the few commands involved and
// records what the page sent.
// First, as in the page's own entry, so React's scheduler finds it.
import '../../../src/immediate';
import { createRoot } from 'react-dom/client';
import { useState } from 'react';
import '../../../src/styles.css';
import { packLine, type OutputRow, type RowList } from '../../../src/output/rows';
import { ChunkedList } from '../../../src/output/list';
import { StyleTable, type Span } from '../../../src/records/line';

declare global {
  interface Window {
    __calls: { name: string; args: Record<string, unknown>; stored?: unknown }[];
    __answers: Record<string, unknown>;
    __errors: Record<string, string>;
    __session: {
      events: string[];
      rerender: (change: Record<string, unknown>) => void;
      unmount: () => void;
      remount: () => void;
    };
    __walk: {
      room: { currentId: string | null; currentArea: string };
      start: (steps: { dir: string; area: string; id: string }[]) => void;
      stop: () => void;
      sent: { text: string; at: number }[];
      notes: { text: string; cls: string }[];
      forgets: [string, string, string][];
    };
    __held: Record<string, (() => void)[] | undefined>;
    __violations: string[];
    __out: {
      rows: () => RowList;
      append: (n: number) => void;
      appendTexts: (texts: string[]) => void;
      trim: (n: number) => void;
      stream: (n: number) => void;
      following: boolean[];
      triggers: string[];
      copies: { text: string; prevented: boolean }[];
    };
  }
}

window.__violations = [];
document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
window.__calls = [];
window.__answers = {};
// A call named in __errors fails with the given text; a held name waits until the test releases it.
window.__errors = {};
window.__held = {};
window.__braskBridge = {
  automation: false,
  async call(name: string, args: string) {
    const made: { name: string; args: Record<string, unknown>; stored?: unknown } = { name, args: JSON.parse(args) };
    window.__calls.push(made);
    const held = window.__held[name];
    if (held) await new Promise<void>((resolve) => held.push(resolve));
    if (name in window.__errors) return JSON.stringify({ err: window.__errors[name] });
    // Plugin files are answered per plugin and file: "id/rel".
    if (name === 'plugin_file' && window.__panels?.files) {
      const { id, rel } = JSON.parse(args);
      const text = window.__panels.files[`${id}/${rel}`];
      return JSON.stringify(text === undefined ? { err: 'That file is not part of that plugin.' } : { ok: text });
    }
    // One world and a keyed save, as the back end answers them from the worlds the test listed.
    const worlds = window.__answers.list_profiles as { name: string }[] | undefined;
    if (name === 'get_profile' && !(name in window.__answers) && Array.isArray(worlds)) {
      const wanted = JSON.parse(args).name;
      const found = worlds.find((w) => w.name === wanted);
      return JSON.stringify(found ? { ok: found } : { err: `${wanted} could not be read.` });
    }
    if (name === 'save_profile' && !(name in window.__answers) && Array.isArray(worlds)) {
      const { profile, keys } = JSON.parse(args) as { profile: Record<string, unknown>; keys?: string[] };
      if (keys) {
        const stored = worlds.find((w) => w.name === profile.name) as Record<string, unknown> | undefined;
        if (!stored) return JSON.stringify({ err: `${String(profile.name)} could not be read.` });
        const merged = { ...stored };
        for (const key of keys) merged[key] = profile[key];
        window.__answers.list_profiles = worlds.map((w) => (w === stored ? merged : w));
        // The record as the back end stores it, for tests that read what a save made.
        made.stored = merged;
      }
    }
    if (name in window.__answers) return JSON.stringify({ ok: window.__answers[name] });
    if (name === 'plugin:dialog|message') return JSON.stringify({ ok: 'Ok' });
    return JSON.stringify({ ok: null });
  },
};

const colours = [1, 2, 3, 4, 5, 6, 9, 11, 14, 196, 33, 250];
const styles = new StyleTable();
function makeLine(n: number): OutputRow {
  const words = [`row ${String(n).padStart(6, '0')}`, ' the quick brown', ' fox jumps', ' over the lazy dog'];
  if (n % 97 === 0) words.push(' marker needle');
  const spans: Span[] = words.map((text, i) => ({
    text,
    style: {
      fg: i === 0 ? { kind: 'default' } : { kind: 'indexed', i: colours[(n + i) % colours.length] },
      bg: i === 3 && n % 5 === 0 ? { kind: 'rgb', r: 20, g: 30, b: 40 } : { kind: 'default' },
      bold: i === 1,
      dim: false,
      italic: i === 2 && n % 3 === 0,
      underline: false,
      reverse: false,
    },
  }));
  // As the session view does with every line it receives.
  return packLine(`k${n}`, styles.share({ spans, prompt: false }));
}

const plainSpan = (text: string): Span => ({
  text,
  style: { fg: { kind: 'default' }, bg: { kind: 'default' }, bold: false, dim: false, italic: false, underline: false, reverse: false },
});

function OutputHarness({ initial }: { initial: number }) {
  const { OutputView } = outputModule!;
  const { defaultPalette } = defaultsModule!;
  const [palette] = useState(defaultPalette);
  // The rows as the session view keeps them.
  const [rows, setRows] = useState(() => ChunkedList.of(Array.from({ length: initial }, (_, i) => makeLine(i))));
  window.__out.rows = () => rows;
  const next = (current: RowList) => (current.length ? Number(current.at(current.length - 1)!.key.slice(1)) + 1 : 0);
  const lines = (start: number, n: number) => Array.from({ length: n }, (_, i) => makeLine(start + i));
  window.__out.append = (n) => setRows((current) => current.change(0, lines(next(current), n)));
  window.__out.appendTexts = (texts) =>
    setRows((current) => {
      let n = next(current);
      return current.change(0, texts.map((text) => packLine(`k${n++}`, styles.share({ spans: text ? [plainSpan(text)] : [], prompt: false }))));
    });
  window.__out.trim = (n) => setRows((current) => current.change(n, []));
  // As the session view does at its cap: n new lines in, the n oldest out, in one change.
  window.__out.stream = (n) => setRows((current) => current.change(n, lines(next(current), n)));
  return (
    <div style={{ width: 1000, height: 700 }}>
      <OutputView
        rows={rows}
        palette={palette}
        boldBright
        hotkey
        onFollowingChange={(f) => window.__out.following.push(f)}
        onMakeTrigger={(text) => window.__out.triggers.push(text)}
      />
    </div>
  );
}

function ModalHarness() {
  const { Modal } = modalModule!;
  const [open, setOpen] = useState<'none' | 'login' | 'busy'>('none');
  return (
    <div>
      <button id="open-login" onClick={() => setOpen('login')}>login</button>
      <button id="open-busy" onClick={() => setOpen('busy')}>busy</button>
      <button id="close" onClick={() => setOpen('none')}>close</button>
      {open !== 'none' && (
        <Modal
          name={open}
          title="Sign in"
          narrow
          onClose={open === 'login' ? () => setOpen('none') : undefined}
          actions={<button id="done" onClick={() => setOpen('none')}>Done</button>}
        >
          <input id="password" type="password" autoFocus />
        </Modal>
      )}
    </div>
  );
}

// A session view as the shell mounts it, with the shell's callbacks recorded in __session.events.
function SessionHarness({ initial }: { initial: Record<string, unknown> }) {
  const { SessionView } = sessionModule!;
  const { defaultSettings, defaultWorld } = defaultsModule!;
  const [props, setProps] = useState<Record<string, unknown>>(initial);
  const [mounted, setMounted] = useState(true);
  const [generation, setGeneration] = useState(0);
  window.__session.rerender = (change) => setProps((current) => ({ ...current, ...change }));
  window.__session.unmount = () => setMounted(false);
  window.__session.remount = () => setGeneration((n) => n + 1);
  const worlds = ((props.worlds as Record<string, unknown>[] | undefined) ?? []).map((w) => ({ ...defaultWorld(), ...w }));
  const settings = { ...defaultSettings(), ...(props.settings as object | undefined) };
  const events = window.__session.events;
  if (!mounted) return <div id="unmounted" />;
  return (
    <div style={{ width: '100vw', height: '100vh', display: 'flex', flexDirection: 'column' }}>
      <SessionView
        key={generation}
        sid={Number(props.sid ?? 1)}
        target={props.target as never}
        name={String(props.name ?? 'W')}
        layoutKey={String(props.layoutKey ?? 'W')}
        active={props.active !== false}
        profiles={worlds}
        settings={settings}
        themeKey="dark"
        onProfilesChanged={() => events.push('profilesChanged')}
        onEditWorld={() => events.push('editWorld')}
        onSetUpPlugins={() => events.push('setUpPlugins')}
        onConnectedChange={(sid, on) => events.push(`connected ${sid} ${on}`)}
      />
    </div>
  );
}

// The route walker fed by a room the test sets, sending into a list.
function WalkHarness() {
  const { useRouteWalker } = walkerModule!;
  const walk = window.__walk;
  const walker = useRouteWalker({
    send: (text) => walk.sent.push({ text, at: Date.now() }),
    note: (text, cls) => walk.notes.push({ text, cls }),
    room: () => walk.room,
    forget: (area, id, dir) => walk.forgets.push([area, id, dir]),
    moved: () => {},
  });
  walk.start = walker.start;
  walk.stop = walker.stop;
  return <div id="walker" />;
}

let sessionModule: typeof import('../../../src/session/SessionView') | undefined;
let walkerModule: typeof import('../../../src/session/useCommandLine') | undefined;
let outputModule: typeof import('../../../src/output/OutputView') | undefined;
let defaultsModule: typeof import('../../../src/blocks/defaults') | undefined;
let modalModule: typeof import('../../../src/blocks/Modal') | undefined;

async function start() {
  const [scenario, arg] = location.hash.slice(1).split(':');
  const root = createRoot(document.getElementById('root')!);
  if (scenario === 'output') {
    outputModule = await import('../../../src/output/OutputView');
    defaultsModule = await import('../../../src/blocks/defaults');
    window.__out = { rows: () => [], append: () => {}, appendTexts: () => {}, trim: () => {}, stream: () => {}, following: [], triggers: [], copies: [] };
    document.addEventListener('copy', (e) =>
      window.__out.copies.push({ text: e.clipboardData?.getData('text/plain') ?? '', prevented: e.defaultPrevented }),
    );
    root.render(<OutputHarness initial={Number(arg ?? 100000)} />);
  } else if (scenario === 'modal') {
    modalModule = await import('../../../src/blocks/Modal');
    root.render(<ModalHarness />);
  } else if (scenario === 'session') {
    sessionModule = await import('../../../src/session/SessionView');
    defaultsModule = await import('../../../src/blocks/defaults');
    const initial = JSON.parse(decodeURIComponent(arg ?? '{}'));
    window.__answers = initial.answers ?? {};
    window.__errors = initial.errors ?? {};
    for (const [key, value] of Object.entries(initial.storage ?? {})) localStorage.setItem(key, JSON.stringify(value));
    window.__session = { events: [], rerender: () => {}, unmount: () => {}, remount: () => {} };
    root.render(<SessionHarness initial={initial} />);
  } else if (scenario === 'walk') {
    walkerModule = await import('../../../src/session/useCommandLine');
    window.__walk = { room: { currentId: null, currentArea: '' }, start: () => {}, stop: () => {}, sent: [], notes: [], forgets: [] };
    root.render(<WalkHarness />);
  } else if (scenario === 'worlds') {
    const { mountWorlds } = await import('./worlds');
    mountWorlds(root);
  } else if (scenario === 'rules') {
    const { mountRules } = await import('./rules');
    mountRules(root);
  } else if (scenario === 'map') {
    const { mountMap } = await import('./map');
    mountMap(root);
  } else if (scenario === 'mapper') {
    window.__answers = JSON.parse(decodeURIComponent(arg ?? '{}'));
    const { mountMapper } = await import('./map');
    mountMapper(root);
  } else if (scenario === 'vitals') {
    const { mountVitals } = await import('./map');
    mountVitals(root);
  } else if (scenario === 'panels') {
    const { mountPanels } = await import('./plugins');
    mountPanels(root);
  } else if (scenario === 'app') {
    window.__answers = JSON.parse(decodeURIComponent(arg ?? '{}'));
    const { App } = await import('../../../src/app/App');
    root.render(<App />);
  }
  document.body.dataset.ready = 'yes';
}
void start();
