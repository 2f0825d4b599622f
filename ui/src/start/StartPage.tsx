// A plain page that shows the back end answers, until the application shell replaces it.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';

type Probe = { name: string; state: 'waiting' | 'ok' | 'failed'; text: string };

const probes: Array<[string, Record<string, unknown>]> = [
  ['get_settings', {}],
  ['set_ui_locale', { code: 'en' }],
];

export function StartPage() {
  const [results, setResults] = useState<Probe[]>(() =>
    probes.map(([name]) => ({ name, state: 'waiting', text: '' })),
  );

  useEffect(() => {
    let live = true;
    probes.forEach(([name, args], i) => {
      invoke(name, args).then(
        (value) => live && update(i, { name, state: 'ok', text: JSON.stringify(value) }),
        (error) => live && update(i, { name, state: 'failed', text: String(error) }),
      );
    });
    function update(i: number, probe: Probe) {
      setResults((old) => old.map((p, j) => (j === i ? probe : p)));
    }
    return () => {
      live = false;
    };
  }, []);

  return (
    <main style={{ fontFamily: 'sans-serif', padding: '2rem' }}>
      <h1>Brask</h1>
      <ul>
        {results.map((p) => (
          <li key={p.name} data-command={p.name} data-state={p.state}>
            <code>{p.name}</code>: {p.state === 'waiting' ? '…' : p.text}
          </li>
        ))}
      </ul>
    </main>
  );
}
