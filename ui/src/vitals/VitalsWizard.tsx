// The vitals set-up form: a list of readouts pointed at the game's GMCP, with live suggestions.
import { useMemo, useState } from 'react';
import { t } from '../i18n/i18n';
import { gmcpPathSuggestions } from '../mapper/gmcp';
import { GmcpSuggestions } from '../mapper/GmcpPathPicker';
import { WizardFrame, wizardPollMs, type WizardProps } from '../mapper/MapWizard';
import { useGmcpState } from '../mapper/useGmcpState';
import type { VitalsConfig } from '../records/records';
import { useWorldEdit } from '../rules/useWorldEdit';
import { ErrorLine } from '../worlds/fields';
import { SchemaForm, type FieldSchema } from './SchemaForm';
import { defaultBarColour, defaultVitals } from './vitals';

function vitalsSchema(): FieldSchema[] {
  return [
    {
      key: 'layout',
      type: 'select',
      label: t('vitalswiz.layout'),
      options: [
        { value: '', label: t('vitalswiz.layoutAuto') },
        { value: 'vertical', label: t('vitalswiz.layoutVertical') },
        { value: 'horizontal', label: t('vitalswiz.layoutHorizontal') },
      ],
    },
    {
      key: 'vitals',
      type: 'list',
      addLabel: t('vitalswiz.addVital'),
      emptyHint: t('vitalswiz.empty'),
      item: [
        { key: 'label', type: 'string', placeholder: t('vitalswiz.label') },
        { key: 'color', type: 'color', label: t('vitals.barColour'), fallback: defaultBarColour, hideWhen: { key: 'gradient', equals: true } },
        { key: 'gradient', type: 'boolean', label: t('vitalswiz.gradient'), hint: t('vitalswiz.gradientHint') },
        { key: 'value', type: 'gmcp', label: t('vitalswiz.value') },
        { key: 'max', type: 'gmcp', label: t('vitalswiz.max') },
      ],
    },
  ];
}

export function startingVitals(stored: VitalsConfig | null | undefined): VitalsConfig {
  if (stored && Array.isArray(stored.vitals) && stored.vitals.length > 0) return stored;
  return { vitals: defaultVitals() };
}

export function VitalsWizard({ sid, profileName, onClose, onSaved, embedded }: WizardProps) {
  const world = useWorldEdit(profileName);
  const [edited, setEdited] = useState<VitalsConfig | null>(null);
  const entries = useGmcpState(sid, true, wizardPollMs);
  const paths = useMemo(() => gmcpPathSuggestions(entries), [entries]);
  const config = edited ?? startingVitals(world.profile?.vitals);
  const schema = useMemo(vitalsSchema, []);

  const save = async () => {
    const profile = world.latest();
    if (!profile) return;
    if (await world.save({ ...profile, vitals: config })) {
      onSaved();
      onClose();
    }
  };

  return (
    <WizardFrame name="vitals-wizard" title={t('vitalswiz.title', { name: profileName })} embedded={embedded}
      onClose={onClose} onSave={() => void save()}>
      <GmcpSuggestions paths={paths} />
      <p className="hint">
        {t('vitalswiz.introA')}
        <code>Char.Vitals.hp</code>
        {t('vitalswiz.introB')}
        {entries.length === 0 && t('vitalswiz.noGmcp')}
      </p>
      <ErrorLine text={world.error} />
      <SchemaForm
        schema={schema}
        values={config}
        paths={paths}
        gmcp={entries}
        onChange={(values) =>
          setEdited({
            layout: typeof values.layout === 'string' ? values.layout : '',
            vitals: Array.isArray(values.vitals) ? (values.vitals as VitalsConfig['vitals']) : [],
          })
        }
      />
    </WizardFrame>
  );
}
