// The editor of a world's key macros, or of a plugin's through a store of its own: a grouped list, and a form
// whose key is recorded with KeyCapture through the same chordText the command line fires with.
import { useId, useState } from 'react';
import { t } from '../i18n/i18n';
import { Toggle } from '../blocks/Toggle';
import { RuleList, useRuleRows } from '../rules/RuleList';
import type { RuleStore } from '../rules/store';
import { ActionSelect, EnabledField, NameGroupFields, OrderFields, SendField } from '../rules/fields';
import { FormDialog, ListDialog, useListEditor, type EditForm } from '../rules/dialogs';
import { useWorldList } from '../rules/useWorldEdit';
import { LuaEditor } from '../lua/LuaEditor';
import { chordLabel } from './chord';
import { KeyCapture } from './KeyCapture';
import { explainSaveFailure, runOrderRefusal } from '../rules/refusals';
import type { Refusal } from '../blocks/refusal';
import { clashes, macroDetail, newMacro, usedByCommandLine, type Macro } from './macro';

export interface MacroEditorProps {
  sid: number;
  profileName: string;
  store?: RuleStore<Macro>;
  title?: string;
  onClose: () => void;
}

export function MacroEditor({ sid, profileName, store: given, title, onClose }: MacroEditorProps) {
  const own = useWorldList<Macro>(given ? null : profileName, 'macros', { sid, command: 'set_macros', arg: 'macros' });
  const store: RuleStore<Macro> = given ?? own;
  const respectNumlock = own.profile?.respect_numlock ?? false;
  const editor = useListEditor(store);
  const { form, add } = editor;

  const rows = useRuleRows(
    store.items,
    (macro, index) => ({ id: macro.id, name: macro.name, group: macro.group ?? '', enabled: macro.enabled !== false, index }),
    macroDetail,
  );

  if (form) return <MacroForm form={form} macros={store.items} respectNumlock={respectNumlock} onClose={onClose} {...editor.formProps} />;

  return (
    <ListDialog
      name="macro-list"
      title={`${t('toolbar.macros')} — ${title ?? profileName}`}
      blurb={
        <>
          <p className="hint">{t('macros.blurb')}</p>
          {!given && (
            <>
              <div className="switch-row">
                <Toggle
                  on={respectNumlock}
                  title={t('macros.respectNumlock')}
                  onChange={(on) => void own.persist((latest) => latest, { respect_numlock: on })}
                />
                <span className="switch-label">{t('macros.respectNumlock')}</span>
              </div>
              <p className="hint">{t('macros.numlockHint')}</p>
            </>
          )}
        </>
      }
      errors={[store.error ?? '']}
      addLabel={store.fixedSet ? null : t('macros.addBtn')}
      onAdd={() => add(newMacro())}
      onClose={onClose}
    >
      <RuleList rows={rows} empty={t('macros.empty')} {...editor.list} />
    </ListDialog>
  );
}

interface MacroFormProps {
  form: EditForm<Macro>;
  macros: readonly Macro[];
  respectNumlock: boolean;
  error: string | null;
  onChange: (macro: Macro) => void;
  onCancel: () => void;
  onClose: () => void;
  onSave: () => Promise<boolean>;
}

function MacroForm({ form, macros, respectNumlock, error, onChange, onCancel, onClose, onSave }: MacroFormProps) {
  const macro = form.item;
  const codeLabel = useId();
  const [refused, setRefused] = useState<Refusal | null>(null);
  const set = (changed: Partial<Macro>) => {
    if ('priority' in changed) setRefused(null);
    onChange({ ...macro, ...changed });
  };
  const save = async () => {
    const order = runOrderRefusal(macro.priority);
    if (order) {
      setRefused(order);
      return false;
    }
    return onSave();
  };
  const { action } = macro;
  return (
    <FormDialog
      name="macros"
      title={t(form.index === null ? 'macros.addTitle' : 'macros.editTitle')}
      error={error}
      refusal={refused}
      explain={explainSaveFailure}
      saveDisabled={!macro.key}
      onCancel={onCancel}
      onClose={onClose}
      onSave={save}
    >
      <NameGroupFields value={macro} onChange={set} />
      <div className="macro-controls">
        <div className="field">
          <label>{t('macros.key')}</label>
          <KeyCapture value={macro.key} respectNumlock={respectNumlock} onChange={(key) => set({ key })} />
        </div>
        <EnabledField on={macro.enabled} onChange={(on) => set({ enabled: on })} />
        <OrderFields priority={macro.priority} stop={macro.stop} onChange={set} />
      </div>
      {clashes(macros, form.index, macro.key) && (
        <p className="hint warn macro-clash">{t('macros.clash', { key: chordLabel(macro.key) })}</p>
      )}
      {usedByCommandLine(macro.key) && <p className="hint warn macro-line-key">{t('macros.lineKey')}</p>}
      <p className="hint">{t('macros.keyHint')}</p>
      <ActionSelect
        value={action.kind}
        allow={['send', 'code']}
        onChange={(kind) => set({ action: kind === 'code' ? { kind: 'code', source: '' } : { kind: 'send', command: '' } })}
      />
      {action.kind === 'send' && <SendField action={action} placeholder="north" onChange={(a) => set({ action: a })} />}
      {action.kind === 'code' && (
        <div className="field">
          <label id={codeLabel}>
            {'Lua — '}
            {t('macros.runsOnKey')}
          </label>
          <LuaEditor value={action.source} labelledBy={codeLabel} onChange={(source) => set({ action: { kind: 'code', source } })} />
        </div>
      )}
    </FormDialog>
  );
}
