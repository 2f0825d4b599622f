// The open questions of the session's connection and the moved-game notice, each answered by a command
// that, once it succeeds, connects again with what the player chose.
import { errorMessage, invoke } from '../bridge/invoke';
import type { NoteClass } from '../output/rows';
import type { Profile } from '../records/records';
import { CertDialog, DriftNotice, PlainTextPrompt, TlsNeededPrompt, type Drift } from './prompts';
import type { DriftOutcome } from './useFirstConnect';
import type { PromptState } from './usePrompts';

export interface SessionPromptsProps {
  name: string;
  world: Profile | undefined;
  prompts: PromptState;
  drift: Drift | null;
  closeDrift: (outcome: DriftOutcome) => void;
  note: (text: string, cls: NoteClass) => void;
  onAccepted: () => void;
  onProfilesChanged: () => void;
  onEditWorld: () => void;
}

export function SessionPrompts(props: SessionPromptsProps) {
  const { name, world, prompts, drift, closeDrift, note, onAccepted, onProfilesChanged, onEditWorld } = props;
  if (!world) return null;
  const { cert, plainPort, needPort, ask } = prompts;
  const answer = (close: () => void, command: string, args: Record<string, unknown>) => {
    invoke(command, args)
      .then(() => {
        close();
        onAccepted();
      })
      .catch((error) => {
        close();
        note(errorMessage(error), 'error');
      });
  };
  return (
    <>
      {cert && (
        <CertDialog
          world={name}
          info={cert}
          previousPin={world.tls_pin || undefined}
          onDecline={() => ask.cert(null)}
          onAccept={() => answer(() => ask.cert(null), 'set_tls_pin', { name: world.name, fingerprint: cert.fingerprint })}
        />
      )}
      {plainPort !== null && (
        <PlainTextPrompt
          name={name}
          port={plainPort}
          onClose={() => ask.plainText(null)}
          onChangePort={() => {
            ask.plainText(null);
            onEditWorld();
          }}
          onContinue={() => answer(() => ask.plainText(null), 'set_tls', { name: world.name, enabled: false })}
        />
      )}
      {needPort !== null && (
        <TlsNeededPrompt
          name={name}
          port={needPort}
          onClose={() => ask.tlsNeeded(null)}
          onContinue={() => answer(() => ask.tlsNeeded(null), 'set_tls', { name: world.name, enabled: true })}
        />
      )}
      {drift && (
        <DriftNotice
          name={name}
          world={world.name}
          drift={drift}
          onKeep={() => closeDrift('keep')}
          onDismiss={() => closeDrift('dismissed')}
          onUpdated={(saved) => {
            onProfilesChanged();
            closeDrift(saved ? 'updated' : 'dismissed');
          }}
        />
      )}
    </>
  );
}
