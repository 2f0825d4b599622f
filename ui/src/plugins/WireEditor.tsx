// The world's wires: what one plugin (or the world's own script) announces, joined to what another accepts
// or to a command for the game. Plugins never find each other without one.
import { useState } from 'react';
import { errorMessage } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { useWorldEdit } from '../rules/useWorldEdit';
import type { PluginInfo } from './approval';
import { ErrorLine } from '../worlds/fields';
import { hasSession, refreshPlugins } from './refresh';

export interface Wire {
  id: string;
  from: string;
  output: string;
  to: { kind: 'input'; plugin: string; input: string } | { kind: 'command'; command: string };
}

interface End {
  plugin: string;
  id: string;
  label: string;
}

export interface WireEditorProps {
  plugins: PluginInfo[];
  sid: number | null;
  profileName: string;
  onBack: () => void;
}

const ends = (plugins: readonly PluginInfo[], side: 'outputs' | 'inputs'): End[] =>
  plugins.flatMap((p) => (p[side] ?? []).map((s) => ({ plugin: p.id, id: s.id, label: s.label || s.id })));

export function newWireId(now: number = Date.now()): string {
  const tail = Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `w${now.toString(36)}${tail}`;
}

export function isOrphanWire(wire: Wire, outputs: readonly End[], inputs: readonly End[]): boolean {
  if (wire.from !== '' && !outputs.some((o) => o.plugin === wire.from && o.id === wire.output)) return true;
  return wire.to.kind === 'input' && !inputs.some((i) => i.plugin === (wire.to as { plugin: string }).plugin && i.id === (wire.to as { input: string }).input);
}

const mine = '__mine';
const command = '__command';

export function WireEditor({ plugins, sid, profileName, onBack }: WireEditorProps) {
  const world = useWorldEdit(profileName);
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [ownName, setOwnName] = useState('');
  const [commandText, setCommandText] = useState('');
  const outputs = ends(plugins, 'outputs');
  const inputs = ends(plugins, 'inputs');
  const wires = (Array.isArray(world.profile?.wires) ? world.profile!.wires : []) as Wire[];
  const nameOf = (id: string) => plugins.find((p) => p.id === id)?.name ?? id;
  const labelOf = (list: End[], plugin: string, id: string) => list.find((e) => e.plugin === plugin && e.id === id)?.label ?? id;

  const store = async (next: Wire[]): Promise<boolean> => {
    const base = world.latest();
    if (!base || !(await world.save({ ...base, wires: next }))) return false;
    if (hasSession(sid)) await refreshPlugins(sid).catch((e) => world.setError(errorMessage(e)));
    return true;
  };

  const join = async () => {
    world.setError(null);
    let source: { from: string; output: string } | null = null;
    if (from === mine) source = ownName.trim() ? { from: '', output: ownName.trim() } : null;
    else if (from) {
      const out = outputs[Number(from)];
      source = out ? { from: out.plugin, output: out.id } : null;
    }
    if (!source) {
      world.setError(t('wire.errNoFrom'));
      return;
    }
    let target: Wire['to'] | null = null;
    if (to === command) target = commandText.trim() ? { kind: 'command', command: commandText.trim() } : null;
    else if (to) {
      const input = inputs[Number(to)];
      target = input ? { kind: 'input', plugin: input.plugin, input: input.id } : null;
    }
    if (!target) {
      world.setError(t('wire.errNoTo'));
      return;
    }
    if (await store([...wires, { id: newWireId(), ...source, to: target }])) {
      setOwnName('');
      setCommandText('');
    }
  };

  return (
    <div className="wire-editor">
      <button className="link-button back-button" onClick={onBack}>
        {t('items.back')}
      </button>
      <p className="hint">{t('wire.blurb')}</p>
      <ErrorLine text={world.error} />
      {wires.length === 0 && <p className="hint">{t('wire.empty')}</p>}
      <ul className="plugin-list">
        {wires.map((wire) => (
          <li key={wire.id} className="plugin-row" data-wire={wire.id}>
            <span className="grow">
              {wire.from === '' ? t('wire.mine', { name: wire.output }) : `${nameOf(wire.from)} · ${labelOf(outputs, wire.from, wire.output)}`}
              {' → '}
              {wire.to.kind === 'command'
                ? t('wire.toCommand', { command: wire.to.command })
                : `${nameOf(wire.to.plugin)} · ${labelOf(inputs, wire.to.plugin, wire.to.input)}`}
              {isOrphanWire(wire, outputs, inputs) && <span className="hint warn"> {t('wire.orphan')}</span>}
            </span>
            <button className="icon-button" title={t('common.remove')} onClick={() => void store(wires.filter((w) => w.id !== wire.id))}>
              ✕
            </button>
          </li>
        ))}
      </ul>
      <section className="settings-section">
        <h3>{t('wire.add')}</h3>
        <label>
          {t('wire.when')}{' '}
          <select aria-label={t('wire.when')} value={from} onChange={(e) => setFrom(e.target.value)}>
            <option value="">{t('wire.pick')}</option>
            {outputs.map((o, i) => (
              <option key={i} value={String(i)}>{`${nameOf(o.plugin)} · ${o.label}`}</option>
            ))}
            <option value={mine}>{t('wire.myOwn')}</option>
          </select>
        </label>
        {from === mine && (
          <div className="field">
            <label>
              {t('wire.ownName')} <span className="hint">{t('wire.ownNameHint')}</span>
            </label>
            <input aria-label={t('wire.ownName')} value={ownName} placeholder="dinner-time" spellCheck={false}
              onChange={(e) => setOwnName(e.target.value)} />
          </div>
        )}
        <label>
          {t('wire.then')}{' '}
          <select aria-label={t('wire.then')} value={to} onChange={(e) => setTo(e.target.value)}>
            <option value="">{t('wire.pick')}</option>
            {inputs.map((input, i) => (
              <option key={i} value={String(i)}>{`${nameOf(input.plugin)} · ${input.label}`}</option>
            ))}
            <option value={command}>{t('wire.sendCommand')}</option>
          </select>
        </label>
        {to === command && (
          <div className="field">
            <label>
              {t('wire.command')} <span className="hint">{t('wire.commandHint')}</span>
            </label>
            <input aria-label={t('wire.command')} value={commandText} placeholder="say dinner is ready" spellCheck={false}
              onChange={(e) => setCommandText(e.target.value)} />
          </div>
        )}
        <button className="primary" onClick={() => void join()}>
          {t('wire.join')}
        </button>
      </section>
      {outputs.length === 0 && inputs.length === 0 && <p className="hint">{t('wire.noneDeclared')}</p>}
    </div>
  );
}
