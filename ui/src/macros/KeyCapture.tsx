// Records one key chord. While capturing, one capture-phase listener on the window sees every press first,
// so a captured Ctrl+F opens no find bar and a bound Space does not click the button again on its keyup.
import { useEffect, useRef, useState } from 'react';
import { t } from '../i18n/i18n';
import { chordLabel, chordText } from './chord';

export interface KeyCaptureProps {
  value: string;
  respectNumlock: boolean;
  onChange: (chord: string) => void;
}

export function KeyCapture({ value, respectNumlock, onChange }: KeyCaptureProps) {
  const [capturing, setCapturing] = useState(false);
  const changed = useRef(onChange);
  changed.current = onChange;

  // The captured key's release, swallowed once; dropped with the component.
  const release = useRef<(() => void) | null>(null);
  useEffect(() => () => release.current?.(), []);

  useEffect(() => {
    if (!capturing) return;
    const swallowRelease = (code: string) => {
      release.current?.();
      const onKeyUp = (event: KeyboardEvent) => {
        if (event.code !== code) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        stop();
      };
      const stop = () => {
        window.removeEventListener('keyup', onKeyUp, true);
        release.current = null;
      };
      window.addEventListener('keyup', onKeyUp, true);
      release.current = stop;
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopImmediatePropagation();
        setCapturing(false);
        return;
      }
      const chord = chordText(event, respectNumlock);
      // An ignored press (a modifier alone, a bare Enter) must not click the focused button either.
      event.preventDefault();
      if (!chord) return;
      event.stopImmediatePropagation();
      swallowRelease(event.code);
      changed.current(chord);
      setCapturing(false);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [capturing, respectNumlock]);

  return (
    <span className="key-capture">
      <button type="button" className={capturing ? 'key-button capturing' : 'key-button'} onClick={() => setCapturing((on) => !on)}>
        {capturing ? t('macros.pressAKey') : value ? chordLabel(value) : t('macros.notBound')}
      </button>
      {value && !capturing && (
        <button type="button" className="key-clear" title={t('common.remove')} aria-label={t('common.remove')} onClick={() => onChange('')}>
          ✕
        </button>
      )}
    </span>
  );
}
