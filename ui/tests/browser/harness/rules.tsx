// Mounts the rule editor over a fixture world. The bridge stand-in keeps the world: a save that succeeds
// replaces it, so the next list_profiles answers what was saved, as the world store does.
import { useState } from 'react';
import type { Root } from 'react-dom/client';
import { RuleEditor, type RuleStore } from '../../../src/rules/RuleEditor';
import { TimerEditor } from '../../../src/timers/TimerEditor';
import { MacroEditor } from '../../../src/macros/MacroEditor';
import { VarsDialog } from '../../../src/vars/VarsDialog';
import { PanesDialog } from '../../../src/panes/PanesDialog';
import { LuaEditor } from '../../../src/lua/LuaEditor';
import type { Trigger } from '../../../src/rules/records';
import { defaultWorld } from '../../../src/blocks/defaults';
import { setLocale } from '../../../src/i18n/i18n';

declare global {
  interface Window {
    __mountRules: (
      props: Record<string, unknown>,
      options?: { worlds?: Record<string, unknown>[]; fixedSet?: boolean; locale?: string; view?: View; keepWorlds?: boolean },
    ) => void;
    __setWorlds: (worlds: Record<string, unknown>[]) => void;
    __closed: number;
    __saved: number;
    __lua: { value: string; changes: number; set: (value: string) => void };
    __keys: string[];
  }
}

type View = 'rules' | 'timers' | 'macros' | 'vars' | 'panes' | 'lua';

// The Lua editor under a parent that owns its text, as a form does.
function LuaHost({ initial }: { initial: string }) {
  const [value, setValue] = useState(initial);
  window.__lua.set = setValue;
  window.__lua.value = value;
  return (
    <div style={{ width: 700 }}>
      <LuaEditor
        value={value}
        minHeight="200px"
        onChange={(next) => {
          window.__lua.changes++;
          setValue(next);
        }}
      />
      <button id="outside">outside</button>
    </div>
  );
}

function Editor({ view, props }: { view: View; props: Record<string, unknown> }) {
  const close = () => window.__closed++;
  const common = { sid: 7, profileName: 'W', ...props, onClose: close } as never;
  switch (view) {
    case 'timers':
      return <TimerEditor {...common} />;
    case 'macros':
      return <MacroEditor {...common} />;
    case 'vars':
      return <VarsDialog {...common} onSaved={() => window.__saved++} />;
    case 'panes':
      return <PanesDialog {...common} onSaved={() => window.__saved++} />;
    case 'lua':
      return <LuaHost initial={String(props.value ?? '')} />;
    default:
      return <RuleEditor {...common} />;
  }
}

function FixedStore(props: Record<string, unknown>) {
  const [items, setItems] = useState<Trigger[]>(props.items as Trigger[]);
  const [error, setError] = useState<string | null>(null);
  const store: RuleStore<Trigger> = {
    items,
    error,
    setError,
    fixedSet: true,
    persist: async (change) => {
      setItems((latest) => (typeof change === 'function' ? change(latest) : change));
      return true;
    },
  };
  return <RuleEditor {...(props as never)} store={store} onClose={() => window.__closed++} />;
}

export function mountRules(root: Root): void {
  const bridge = window.__braskBridge!;
  const call = bridge.call.bind(bridge);
  // The world list is written out once per change, as the back end would: what a bench times is the page.
  let listText: { answer: unknown; text: string } | null = null;
  bridge.call = async (name: string, args: string) => {
    const answer = name === 'list_profiles' ? await listProfiles(name, args) : await call(name, args);
    if (name === 'save_profile' && !JSON.parse(String(answer)).err && !JSON.parse(args).keys) {
      const { profile } = JSON.parse(args);
      const worlds = (window.__answers.list_profiles as { name: string }[]).map((w) => (w.name === profile.name ? profile : w));
      window.__answers.list_profiles = worlds;
    }
    return answer;
  };
  async function listProfiles(name: string, args: string): Promise<string> {
    const answer = window.__answers.list_profiles;
    if (name in window.__errors || window.__held[name]) return call(name, args);
    window.__calls.push({ name, args: JSON.parse(args) });
    if (listText?.answer !== answer) listText = { answer, text: JSON.stringify({ ok: answer }) };
    return listText.text;
  }
  let generation = 0;
  window.__closed = 0;
  window.__saved = 0;
  window.__lua = { value: '', changes: 0, set: () => {} };
  // Every key press that got past the editors, as the rest of the page would see it.
  window.__keys = [];
  window.addEventListener('keydown', (e) => window.__keys.push(`down ${e.code}`));
  window.addEventListener('keyup', (e) => window.__keys.push(`up ${e.code}`));
  // The worlds as the back end holds them, written out ahead as it would have them.
  window.__setWorlds = (worlds) => {
    const answer = worlds.map((w) => ({ ...defaultWorld(), ...w }));
    window.__answers.list_profiles = answer;
    listText = { answer, text: JSON.stringify({ ok: answer }) };
  };
  window.__mountRules = (props, options = {}) => {
    setLocale(options.locale ?? 'en');
    if (!options.keepWorlds) window.__setWorlds(options.worlds ?? []);
    if (options.fixedSet) root.render(<FixedStore key={generation++} {...props} />);
    else root.render(<Editor key={generation++} view={options.view ?? 'rules'} props={props} />);
  };
}
