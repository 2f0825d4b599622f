// The docking manager's live announcements ("Vitals closed") and its own labels, in the page's language.
import type { DockviewOptions } from 'dockview-react';
import { t } from '../i18n/i18n';

export function dockMessages(): NonNullable<DockviewOptions['messages']> {
  const say = (key: string) => (title: string) => t(`dock.announce.${key}`, { title });
  return {
    panelOpened: say('opened'),
    panelClosed: say('closed'),
    groupMaximized: say('maximized'),
    groupRestored: say('restored'),
    groupFloated: say('floated'),
    groupDocked: say('docked'),
    groupPoppedOut: say('poppedOut'),
    closeTab: say('closeTab'),
    closeTabPlain: () => t('dock.announce.closeTabPlain'),
    moveCancelled: () => t('dock.announce.moveCancelled'),
    moveNotAllowed: () => t('dock.announce.moveNotAllowed'),
    moveFloated: say('floated'),
  };
}
