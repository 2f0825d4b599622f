// The vitals gauges: bars for readings with a maximum, plain readouts for the rest.
import { memo } from 'react';
import { t } from '../i18n/i18n';
import { useGmcpState } from '../mapper/useGmcpState';
import type { Vital } from '../records/records';
import { defaultVitals, readVital } from './vitals';

export const vitalsPollMs = 400;

export interface VitalsPanelProps {
  sid: number;
  connected: boolean;
  configured: boolean;
  vitals: Vital[];
  horizontal: boolean;
  // False while the session's tab is in the background: the readings are kept, not polled.
  shown?: boolean;
  // Not read here: a new value draws the panel's texts again in the new language.
  locale?: string;
}

export const VitalsPanel = memo(function VitalsPanel({ sid, connected, configured, vitals, horizontal, shown: inFront = true }: VitalsPanelProps) {
  const shown = configured ? vitals : defaultVitals();
  const entries = useGmcpState(sid, connected, vitalsPollMs, !inFront, shown.flatMap((v) => [v.value, v.max]));
  if (!connected) return <div className="vitals-panel"><p className="hint">{t('vitals.connectPrompt')}</p></div>;
  return (
    <div className={horizontal ? 'vitals-panel horizontal' : 'vitals-panel'}>
      {!configured && !horizontal && <p className="hint">{t('vitals.defaultShown')}</p>}
      {shown.map((vital) => {
        const reading = readVital(vital, entries, horizontal);
        if (reading.kind === 'text')
          return (
            <div key={vital.id} className="vital-text" data-vital={vital.id}>
              {vital.label && <b>{vital.label} </b>}
              <span>{reading.text}</span>
            </div>
          );
        return (
          <div key={vital.id} className="vital-bar" data-vital={vital.id}>
            <div className="vital-fill" style={{ width: `${reading.percent}%`, background: reading.fill }} />
            {vital.label && <b className="vital-label">{vital.label}</b>}
            <span className="vital-numbers">{reading.numbers}</span>
          </div>
        );
      })}
    </div>
  );
});
