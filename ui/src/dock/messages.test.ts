import { expect, test } from 'vitest';
import { setLocale } from '../i18n/i18n';
import { dockMessages } from './messages';

test.each([
  ['en', 'Vitals closed', 'Map opened', 'Close Map', 'Move cancelled.'],
  ['de', 'Vitalwerte geschlossen', 'Karte geöffnet', 'Karte schließen', 'Verschieben abgebrochen.'],
  ['es', 'Constantes cerrado', 'Mapa abierto', 'Cerrar Mapa', 'Movimiento cancelado.'],
  ['nl', 'Vitalen gesloten', 'Kaart geopend', 'Kaart sluiten', 'Verplaatsen geannuleerd.'],
])('the dock announces in %s', (code, closed, opened, close, cancelled) => {
  setLocale(code);
  try {
    const m = dockMessages();
    const [vitals, map] = [closed.split(' ')[0], opened.split(' ')[0]];
    expect([m.panelClosed!(vitals), m.panelOpened!(map), m.closeTab!(map), m.moveCancelled!()]).toEqual([closed, opened, close, cancelled]);
  } finally {
    setLocale('en');
  }
});
