// Mounts the rule editor over a fixture world. The bridge stand-in keeps the world: a save that succeeds
// replaces it, so the next list_profiles answers what was saved, as the world store does.
import { useState } from 'react';
import type { Root } from 'react-dom/client';
import { RuleEditor, type RuleStore } from '../../../src/rules/RuleEditor';
import type { Trigger } from '../../../src/rules/records';
import { defaultWorld } from '../../../src/blocks/defaults';
import { setLocale } from '../../../src/i18n/i18n';

declare global {
  interface Window {
    __mountRules: (props: Record<string, unknown>, options?: { worlds?: Record<string, unknown>[]; fixedSet?: boolean; locale?: string }) => void;
    __closed: number;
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
  bridge.call = async (name: string, args: string) => {
    const answer = await call(name, args);
    if (name === 'save_profile' && !JSON.parse(String(answer)).err) {
      const { profile } = JSON.parse(args);
      const worlds = (window.__answers.list_profiles as { name: string }[]).map((w) => (w.name === profile.name ? profile : w));
      window.__answers.list_profiles = worlds;
    }
    return answer;
  };
  let generation = 0;
  window.__closed = 0;
  window.__mountRules = (props, options = {}) => {
    setLocale(options.locale ?? 'en');
    window.__answers.list_profiles = (options.worlds ?? []).map((w) => ({ ...defaultWorld(), ...w }));
    if (options.fixedSet) root.render(<FixedStore key={generation++} {...props} />);
    else root.render(<RuleEditor key={generation++} {...(props as never)} onClose={() => window.__closed++} />);
  };
}
