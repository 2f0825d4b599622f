// The editor of a world's triggers or aliases: a grouped list, and a form for one rule. Every change is
// saved into the world and installed into the session; the form stays open until its save has answered.
import { useEffect, useId, useMemo, useState, type ClipboardEvent } from 'react';
import { Toggle } from '../blocks/Toggle';
import { t } from '../i18n/i18n';
import { freshAction, newRule, type ActionKind, type Pane, type RuleKind, type Trigger } from './records';
import { isEmptyPattern, joinPattern, maxPatternLines, pasteLines, seedPattern, splitPattern, withMultiline } from './pattern';
import { actionSummary, colorName } from './summary';
import { RuleList, useRuleRows } from './RuleList';
import { ActionSelect, CodeHint, DelayFields, EnabledField, NameGroupFields, OrderFields, SendField } from './fields';
import { useWorldList } from './useWorldEdit';
import { FormDialog, ListDialog, useListEditor, type EditForm } from './dialogs';
import { LuaEditor } from '../lua/LuaEditor';
import type { RuleStore } from './store';
import { explainSaveFailure, patternField, runOrderRefusal } from './refusals';
import type { Refusal } from '../blocks/refusal';

export type { RuleStore } from './store';

export interface RuleEditorProps {
  sid: number;
  profileName: string;
  kind: RuleKind;
  seedPattern?: string | null;
  store?: RuleStore<Trigger>;
  title?: string;
  panes?: Pane[];
  sawPrompt?: boolean;
  onClose: () => void;
}

const kinds = {
  triggers: {
    title: 'toolbar.triggers',
    blurb: 'rule.triggersBlurb',
    placeholder: "(\\w+) tells you '(.*)'",
    sendPlaceholder: 'flee\nsmile',
    what: 'rule.trigger',
    actions: ['send', 'code', 'gag', 'highlight', 'route'] as ActionKind[],
    labels: {} as Partial<Record<ActionKind, string>>,
    command: 'set_triggers',
  },
  aliases: {
    title: 'toolbar.aliases',
    blurb: 'rule.aliasesBlurb',
    placeholder: '^kk (\\w+)$',
    sendPlaceholder: 'kill %1',
    what: 'rule.alias',
    actions: ['send', 'code', 'gag'] as ActionKind[],
    labels: { gag: 'rule.swallow' } as Partial<Record<ActionKind, string>>,
    command: 'set_aliases',
  },
};

export function RuleEditor(props: RuleEditorProps) {
  const { sid, profileName, kind, store: given, title, sawPrompt, onClose } = props;
  const spec = kinds[kind];
  // A store of the caller's own (a plugin's rules) leaves the world alone.
  const own = useWorldList<Trigger>(given ? null : profileName, kind, { sid, command: spec.command, arg: kind });
  const store: RuleStore<Trigger> = given ?? own;
  const panes = props.panes ?? ((own.profile?.panes as Pane[] | undefined) ?? []);
  const editor = useListEditor(store);
  const { form, add } = editor;

  useEffect(() => {
    if (props.seedPattern == null) return;
    const seeded = seedPattern(props.seedPattern);
    if (!seeded) return;
    add({ ...newRule(kind), ...seeded });
    // A new seed opens a new form; nothing else does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.seedPattern, kind]);

  const problems = store.problems ?? [];
  const bad = useMemo(() => new Set(problems.map((p) => p.id)), [problems]);
  const rows = useRuleRows(
    store.items,
    (rule, index) => ({ id: rule.id, name: rule.name, group: rule.group ?? '', enabled: rule.enabled !== false, index, bad: bad.has(rule.id) }),
    (rule) => actionSummary(rule.action),
    bad,
  );

  const problemText = problems.map((p) => `${store.items.find((r) => r.id === p.id)?.name ?? p.id}: ${p.error}`);
  const what = t(spec.what);

  if (form)
    return (
      <RuleForm kind={kind} form={form} panes={panes} sawPrompt={sawPrompt ?? false} onClose={onClose} {...editor.formProps} />
    );

  return (
    <ListDialog
      name="rule-list"
      title={`${t(spec.title)} — ${title ?? profileName}`}
      blurb={<p className="hint">{t(spec.blurb)}</p>}
      errors={[store.error ?? '', ...problemText]}
      addLabel={store.fixedSet ? null : t('rule.addBtn', { what })}
      onAdd={() => add(newRule(kind))}
      onClose={onClose}
    >
      <RuleList rows={rows} empty={t('rule.empty')} {...editor.list} />
    </ListDialog>
  );
}

interface RuleFormProps {
  kind: RuleKind;
  form: EditForm<Trigger>;
  panes: Pane[];
  sawPrompt: boolean;
  error: string | null;
  onChange: (rule: Trigger) => void;
  onCancel: () => void;
  onClose: () => void;
  onSave: () => Promise<boolean>;
}

function RuleForm({ kind, form, panes, sawPrompt, error, onChange, onCancel, onClose, onSave }: RuleFormProps) {
  const spec = kinds[kind];
  const rule = form.item;
  const patternId = useId();
  const codeLabel = useId();
  const [refused, setRefused] = useState<Refusal | null>(null);
  const set = (changed: Partial<Trigger>) => {
    if ('pattern' in changed || 'prompt_only' in changed || 'priority' in changed) setRefused(null);
    onChange({ ...rule, ...changed });
  };
  // An empty pattern matches every line: a new gag saved as it opened would hide the whole game. Only a
  // prompt rule means it, as its own hint says.
  const save = async () => {
    if (isEmptyPattern(rule.pattern) && !(kind === 'triggers' && rule.prompt_only)) {
      setRefused({ text: t('rule.errNoPattern'), field: patternField });
      return false;
    }
    const order = runOrderRefusal(rule.priority);
    if (order) {
      setRefused(order);
      return false;
    }
    return onSave();
  };
  const lines = splitPattern(rule.pattern);
  const multiline = rule.multiline;
  const placeholder = rule.match_type === 'plain' ? t('rule.plainPlaceholder') : spec.placeholder;

  const onPaste = (at: number, current: string[]) => (event: ClipboardEvent<HTMLInputElement>) => {
    const next = pasteLines(current, at, event.clipboardData.getData('text/plain'));
    if (!next) return;
    event.preventDefault();
    set({ pattern: joinPattern(next), multiline: true });
  };

  const action = rule.action;
  const colors = Array.from({ length: 16 }, (_, i) => i);
  if (action.kind === 'highlight' && !colors.includes(action.color)) colors.push(action.color);

  return (
    <FormDialog
      name="rule-form"
      title={t(form.index === null ? 'rule.addTitle' : 'rule.editTitle', { what: t(spec.what) })}
      error={error}
      refusal={refused}
      explain={explainSaveFailure}
      onCancel={onCancel}
      onClose={onClose}
      onSave={save}
    >
      <NameGroupFields value={rule} onChange={set} />
      {multiline ? (
        <div className="field pattern-lines" data-field="pattern">
          <label>{t('rule.patternLines')}</label>
          {lines.map((line, i) => (
            <div className="pattern-line" key={i}>
              <span className="pattern-number">{i + 1}</span>
              <input
                className="mono"
                spellCheck={false}
                value={line}
                placeholder={i === 0 ? placeholder : t('rule.patternNext')}
                onChange={(e) => set({ pattern: joinPattern(lines.map((l, j) => (j === i ? e.target.value : l))) })}
                onPaste={onPaste(i, lines)}
              />
              <button
                title={t('common.remove')}
                aria-label={t('common.remove')}
                disabled={lines.length <= 1}
                onClick={() => set({ pattern: joinPattern(lines.filter((_, j) => j !== i)) })}
              >
                ✕
              </button>
            </div>
          ))}
          <button className="add-line" disabled={lines.length >= maxPatternLines} onClick={() => set({ pattern: joinPattern([...lines, '']) })}>
            {t('rule.addLine')}
          </button>
        </div>
      ) : (
        <div className="field" data-field="pattern">
          <label htmlFor={patternId}>{t('rule.pattern')}</label>
          <input
            id={patternId}
            className="mono"
            spellCheck={false}
            value={rule.pattern}
            placeholder={placeholder}
            onChange={(e) => set({ pattern: e.target.value })}
            onPaste={onPaste(0, [rule.pattern])}
          />
        </div>
      )}
      <div className="rule-columns">
        <div className="rule-main">
          {action.kind === 'send' && <SendField action={action} placeholder={spec.sendPlaceholder} onChange={(a) => set({ action: a })} />}
          {action.kind === 'code' && (
            <div className="field">
              <label id={codeLabel}>
                {'Lua — '}
                {t('rule.runsOnMatch')}
              </label>
              <LuaEditor value={action.source} minHeight="260px" labelledBy={codeLabel} onChange={(source) => set({ action: { kind: 'code', source } })} />
            </div>
          )}
          {action.kind === 'route' && (
            <>
              <div className="field">
                <label>
                  {t('rule.routeOpt')}
                  <select value={action.pane} onChange={(e) => set({ action: { ...action, pane: e.target.value } })}>
                    {panes.length ? panes.map((p, i) => <option key={i} value={p.name}>{p.name}</option>) : <option value="">{t('rule.noPanes')}</option>}
                  </select>
                </label>
              </div>
              {!panes.length && <p className="hint">{t('rule.noPanesHint')}</p>}
              <div className="switch-row">
                <Toggle on={action.keep} onChange={(keep) => set({ action: { ...action, keep } })} title={t('rule.routeKeep')} />
                <span className="switch-label">{t('rule.routeKeep')}</span>
              </div>
            </>
          )}
          {action.kind === 'highlight' && (
            <div className="field">
              <label>
                {t('rule.highlightOpt')}
                <select value={action.color} onChange={(e) => set({ action: { kind: 'highlight', color: Number(e.target.value) } })}>
                  {colors.map((c) => (
                    <option key={c} value={c}>
                      {colorName(c)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
          )}
          {action.kind === 'gag' && <p className="hint">{t('rule.gagOnlyHint')}</p>}
          <CodeHint text={t(action.kind === 'code' ? 'rule.capCode' : 'rule.capSend')} />
        </div>
        <div className="rule-side">
          <ActionSelect value={action.kind} allow={spec.actions} labels={spec.labels} onChange={(k) => set({ action: freshAction(k, panes) })} />
          <div className="field">
            <label>
              {t('rule.match')}
              <select value={rule.match_type} onChange={(e) => set({ match_type: e.target.value as Trigger['match_type'] })}>
                <option value="regex">{t('rule.regex')}</option>
                <option value="plain">{t('rule.plainText')}</option>
              </select>
            </label>
          </div>
          <div className="switch-row">
            <Toggle on={rule.case_sensitive} onChange={(on) => set({ case_sensitive: on })} title={t('rule.caseSensitive')} />
            <span className="switch-label">{t('rule.caseSensitive')}</span>
          </div>
          {kind === 'triggers' && rule.match_type === 'regex' && (
            <div className="switch-row" title={t(rule.multiline ? 'rule.multilineOnHint' : 'rule.multilineHint')}>
              <Toggle
                on={rule.multiline}
                onChange={(on) => set(on ? { multiline: true, pattern: withMultiline(rule.pattern) } : { multiline: false })}
                title={t('rule.multiline')}
              />
              <span className="switch-label">{t('rule.multiline')}</span>
            </div>
          )}
          {kind === 'triggers' && (
            <div className="switch-row" title={t(sawPrompt ? 'rule.promptHint' : 'rule.promptNone')}>
              <Toggle on={rule.prompt_only} disabled={!sawPrompt} onChange={(on) => set({ prompt_only: on })} title={t('rule.promptOnly')} />
              <span className="switch-label">{t('rule.promptOnly')}</span>
            </div>
          )}
          <EnabledField on={rule.enabled} onChange={(on) => set({ enabled: on })} />
          <OrderFields priority={rule.priority} stop={rule.stop} onChange={set} />
          {(action.kind === 'send' || action.kind === 'code') && (
            <DelayFields min={rule.delay_min} max={rule.delay_max} onChange={set} />
          )}
          <p className="hint">{t('rule.priorityHint')}</p>
          {multiline && <p className="hint">{t('rule.multilineOnHint')}</p>}
        </div>
      </div>
    </FormDialog>
  );
}
