// The questions a connection has put to the player and not yet had answered.
import { useMemo, useState } from 'react';
import type { CertInfo } from './prompts';

export function usePrompts() {
  const [cert, setCert] = useState<CertInfo | null>(null);
  const [plainPort, setPlainPort] = useState<number | null>(null);
  const [needPort, setNeedPort] = useState<number | null>(null);
  const ask = useMemo(() => ({ cert: setCert, plainText: setPlainPort, tlsNeeded: setNeedPort }), []);
  return { cert, plainPort, needPort, ask };
}

export type PromptState = ReturnType<typeof usePrompts>;
export type Ask = PromptState['ask'];
