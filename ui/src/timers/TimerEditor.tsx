// The editor of a world's timers, or of a plugin's through a store of its own: a grouped list, and a form for
// one timer. Every change saves the world and restarts the session's timers with the whole list.
import { useId } from 'react';
import { t } from '../i18n/i18n';
import { RuleList, useRuleRows } from '../rules/RuleList';
import type { RuleStore } from '../rules/store';
import { ActionSelect, EnabledField, NameGroupFields, SecondsField } from '../rules/fields';
import { FormDialog, ListDialog, useListEditor, type EditForm } from '../rules/dialogs';
import { useWorldList } from '../rules/useWorldEdit';
import { LuaEditor } from '../lua/LuaEditor';
import { Toggle } from '../blocks/Toggle';
import { isTimeOfDay, newTimer, savedTimer, shortestWait, timerDetail, type Timer } from './timing';

export interface TimerEditorProps {
  sid: number;
  profileName: string;
  store?: RuleStore<Timer>;
  title?: string;
  onClose: () => void;
}

export function TimerEditor({ sid, profileName, store: given, title, onClose }: TimerEditorProps) {
  const own = useWorldList<Timer>(given ? null : profileName, 'timers', { sid, command: 'set_timers', arg: 'timers' });
  const store: RuleStore<Timer> = given ?? own;
  const editor = useListEditor(store, savedTimer);
  const { form, add } = editor;

  const rows = useRuleRows(
    store.items,
    (timer, index) => ({ id: timer.id, name: timer.name, group: timer.group ?? '', enabled: timer.enabled !== false, index }),
    timerDetail,
  );

  if (form) return <TimerForm form={form} onClose={onClose} {...editor.formProps} />;

  return (
    <ListDialog
      name="timer-list"
      title={`${t('toolbar.timers')} — ${title ?? profileName}`}
      blurb={<p className="hint">{t('timers.blurb')}</p>}
      errors={[store.error ?? '']}
      addLabel={store.fixedSet ? null : t('timers.addBtn')}
      onAdd={() => add(newTimer())}
      onClose={onClose}
    >
      <RuleList rows={rows} empty={t('timers.empty')} {...editor.list} />
    </ListDialog>
  );
}

interface TimerFormProps {
  form: EditForm<Timer>;
  error: string | null;
  onChange: (timer: Timer) => void;
  onCancel: () => void;
  onClose: () => void;
  onSave: () => Promise<boolean>;
}

// The theme's switch, as every other form's: a native check box is drawn by the engine, not the theme.
function CheckField({ label, title, on, onChange }: { label: string; title: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="switch-row" title={title}>
      <Toggle on={on} onChange={onChange} title={label} />
      <span className="switch-label">{label}</span>
    </div>
  );
}

// The first hint that applies to the timer as it stands.
function timerHint(timer: Timer, atGood: boolean): { key: string; warn?: boolean } {
  if (timer.mode === 'at' && !atGood) return { key: 'timers.atBad', warn: true };
  if (timer.mode === 'at') return { key: timer.one_shot ? 'timers.atOnceHint' : 'timers.atHint' };
  if (timer.one_shot) return { key: timer.delete_after ? 'timers.onceDeleteHint' : 'timers.onceHint' };
  if (timer.vary) return { key: 'timers.varyHint' };
  return { key: 'timers.intervalHint' };
}

function TimerForm({ form, error, onChange, onCancel, onClose, onSave }: TimerFormProps) {
  const timer = form.item;
  const set = (changed: Partial<Timer>) => onChange({ ...timer, ...changed });
  const whenId = useId();
  const commandId = useId();
  const codeLabel = useId();
  const atGood = isTimeOfDay(timer.at);
  const hint = timerHint(timer, atGood);

  return (
    <FormDialog
      name="timer-form"
      title={t(form.index === null ? 'timers.addTimer' : 'timers.editTimer')}
      error={error}
      saveDisabled={timer.mode === 'at' && !atGood}
      onCancel={onCancel}
      onClose={onClose}
      onSave={onSave}
    >
      <NameGroupFields value={timer} onChange={set} />
      <div className="timer-controls">
        <div className="field">
          <label htmlFor={whenId}>{t('timers.when')}</label>
          <select id={whenId} value={timer.mode} onChange={(e) => set({ mode: e.target.value as Timer['mode'] })}>
            <option value="every">{t('timers.modeEvery')}</option>
            <option value="at">{t('timers.modeAt')}</option>
          </select>
        </div>
        {timer.mode === 'at' ? (
          <input
            className="mono timer-at"
            value={timer.at}
            placeholder="20:00"
            aria-label={t('timers.at')}
            spellCheck={false}
            onChange={(e) => set({ at: e.target.value })}
          />
        ) : (
          <span className="timer-interval">
            <SecondsField seconds={timer.interval_secs} min={shortestWait} onChange={(s) => set({ interval_secs: s })} />
            {timer.vary && (
              <>
                <span>{t('timers.and')}</span>
                <SecondsField seconds={timer.max_secs} min={shortestWait} onChange={(s) => set({ max_secs: s })} />
              </>
            )}
          </span>
        )}
        <EnabledField on={timer.enabled} onChange={(on) => set({ enabled: on })} />
        <ActionSelect value={timer.code ? 'code' : 'send'} allow={['send', 'code']} onChange={(kind) => set({ code: kind === 'code' })} />
        <CheckField label={t('timers.onceOnly')} title={t('timers.onceHint')} on={timer.one_shot} onChange={(on) => set({ one_shot: on })} />
        {timer.one_shot && (
          <CheckField
            label={t('timers.deleteAfter')}
            title={t('timers.deleteAfterHint')}
            on={timer.delete_after}
            onChange={(on) => set({ delete_after: on })}
          />
        )}
        {timer.mode === 'every' && !timer.one_shot && (
          <CheckField label={t('timers.vary')} title={t('timers.varyHint')} on={timer.vary} onChange={(on) => set({ vary: on })} />
        )}
      </div>
      <p className={hint.warn ? 'hint warn timer-hint' : 'hint timer-hint'}>{t(hint.key)}</p>
      {timer.code ? (
        <>
          <div className="field">
            <label id={codeLabel}>
              {'Lua — '}
              {t('timers.runsEachTick')}
            </label>
            <LuaEditor value={timer.command} labelledBy={codeLabel} onChange={(command) => set({ command })} />
          </div>
          <p className="hint">
            {t('timers.codeHintIntro')}
            {['Send', 'Echo', 'Note', 'Log'].map((name, i) => (
              <span key={name}>
                {i > 0 && ', '}
                <code>{name}</code>
              </span>
            ))}
            {t('rule.capGlobals')}
          </p>
        </>
      ) : (
        <div className="field">
          <label htmlFor={commandId}>{t('common.sendToWorld')}</label>
          <textarea
            id={commandId}
            className="mono"
            rows={3}
            placeholder="save"
            spellCheck={false}
            value={timer.command}
            onChange={(e) => set({ command: e.target.value })}
          />
        </div>
      )}
    </FormDialog>
  );
}
