// The session's command line: its text, keys, history and sending, the last move for the mapper, and the
// route walker that sends a map route one step at a time while the game follows the map.
import { useCallback, useEffect, useRef, type KeyboardEvent } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { chordText } from '../macros/chord';
import type { LastMove, MapStep } from '../mapper/useMapper';
import type { NoteClass } from '../output/rows';
import { historyDown, historyUp, remember } from './commandLine';
import { moveDirection } from '../mapper/directions';
import { CommandText } from '../dock/commandText';

export const walkLimit = 200;
export const walkCheckMs = 100;
export const walkStallMs = 5000;

export interface RoomFeed {
  currentId: string | null;
  currentArea: string;
}

export interface WalkerDeps {
  send: (text: string) => void;
  note: (text: string, cls: NoteClass) => void;
  room: () => RoomFeed;
  forget: (area: string, roomId: string, dir: string) => void;
  moved: (dir: string) => void;
}

interface Walk {
  steps: MapStep[];
  index: number;
  from: { area: string; id: string };
  sentAt: number;
  timer: ReturnType<typeof setTimeout> | null;
}

// At most one walk runs; its check timer is the only timer it holds.
export function useRouteWalker(deps: WalkerDeps) {
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const walk = useRef<Walk | null>(null);

  const stop = useCallback(() => {
    if (walk.current?.timer) clearTimeout(walk.current.timer);
    walk.current = null;
  }, []);

  const check = useCallback(() => {
    const w = walk.current;
    if (!w) return;
    w.timer = null;
    const step = w.steps[w.index];
    const { currentId } = depsRef.current.room();
    if (currentId !== null && String(currentId) === String(step.id)) {
      if (w.index + 1 >= w.steps.length) return stop();
      w.from = { area: step.area, id: String(step.id) };
      w.index += 1;
      return take();
    }
    if (currentId !== null && String(currentId) !== w.from.id) {
      stop();
      depsRef.current.note(t('map.walkOff', { dir: step.dir }), 'walk');
      depsRef.current.forget(w.from.area, w.from.id, step.dir);
      return;
    }
    if (Date.now() - w.sentAt > walkStallMs) {
      stop();
      depsRef.current.note(t('map.walkStalled', { dir: step.dir }), 'walk');
      return;
    }
    w.timer = setTimeout(check, walkCheckMs);
  }, [stop]);

  const take = useCallback(() => {
    const w = walk.current;
    if (!w) return;
    const step = w.steps[w.index];
    depsRef.current.send(step.dir);
    depsRef.current.moved(step.dir);
    depsRef.current.note(step.dir, 'sent');
    w.sentAt = Date.now();
    w.timer = setTimeout(check, walkCheckMs);
  }, [check]);

  const start = useCallback(
    (steps: MapStep[]) => {
      stop();
      const { currentId, currentArea } = depsRef.current.room();
      if (!steps.length || steps.length > walkLimit || currentId === null) return;
      walk.current = { steps, index: 0, from: { area: currentArea, id: String(currentId) }, sentAt: 0, timer: null };
      take();
    },
    [stop, take],
  );

  useEffect(() => stop, [stop]);
  return { start, stop };
}

export interface CommandLineArgs {
  sid: number;
  echoOff: boolean;
  macroKeys: readonly string[];
  respectNumlock: boolean;
  keepCommand: boolean;
  note: (text: string, cls: NoteClass) => void;
  room: () => RoomFeed;
  forget: (area: string, roomId: string, dir: string) => void;
  // Pages the game output; the typed text stays.
  pageOutput: (direction: -1 | 1) => void;
}

export function useCommandLine(args: CommandLineArgs) {
  const text = useRef<CommandText | null>(null);
  if (!text.current) text.current = new CommandText();
  const { get: currentInput, set: setInput } = text.current;
  const argsRef = useRef(args);
  argsRef.current = args;
  const history = useRef<string[]>([]);
  const position = useRef(-1);
  const lastMove = useRef<LastMove | null>(null);
  const moves = useRef(0);
  const cmdRef = useRef<HTMLInputElement | null>(null);

  const moved = useCallback((dir: string | null) => {
    if (dir === null) {
      lastMove.current = null;
      return;
    }
    moves.current += 1;
    lastMove.current = { dir, seq: moves.current };
  }, []);

  const send = useCallback((text: string) => {
    const { sid, note } = argsRef.current;
    invoke('send', { sid, text }).catch((error) => note(errorMessage(error), 'error'));
  }, []);

  const walker = useRouteWalker({
    send,
    note: (text, cls) => argsRef.current.note(text, cls),
    room: () => argsRef.current.room(),
    forget: (area, roomId, dir) => argsRef.current.forget(area, roomId, dir),
    moved,
  });
  const stopWalk = walker.stop;

  const sendLine = useCallback(() => {
    const { echoOff, keepCommand, note } = argsRef.current;
    const text = currentInput();
    stopWalk();
    send(text);
    moved(moveDirection(text));
    if (!echoOff) {
      note(text === '' ? ' ' : text, 'sent');
      history.current = remember(history.current, text);
    }
    if (keepCommand && !echoOff && text !== '') {
      requestAnimationFrame(() => cmdRef.current?.select());
    } else {
      setInput('');
    }
    position.current = -1;
  }, [send, moved, stopWalk, currentInput, setInput]);

  const onInputKey = useCallback(
    (event: KeyboardEvent<HTMLInputElement>) => {
      const { echoOff, macroKeys, respectNumlock, sid } = argsRef.current;
      if (!echoOff) {
        const chord = chordText(event, respectNumlock);
        if (chord && macroKeys.includes(chord)) {
          event.preventDefault();
          lastMove.current = null;
          invoke('fire_macro', { sid, key: chord }).catch(() => {});
          return;
        }
      }
      if ((event.key === 'PageUp' || event.key === 'PageDown') && !event.ctrlKey && !event.altKey && !event.metaKey) {
        event.preventDefault();
        argsRef.current.pageOutput(event.key === 'PageUp' ? -1 : 1);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        sendLine();
      } else if (event.key === 'ArrowUp') {
        const next = historyUp(history.current, position.current);
        if (!next) return;
        event.preventDefault();
        position.current = next.position;
        setInput(next.text);
      } else if (event.key === 'ArrowDown') {
        const next = historyDown(history.current, position.current);
        if (!next) return;
        event.preventDefault();
        position.current = next.position;
        setInput(next.text);
      }
    },
    [sendLine, setInput],
  );

  return {
    text: text.current,
    setInput,
    onInputKey,
    cmdRef,
    lastMove: () => lastMove.current,
    startWalk: walker.start,
    stopWalk: walker.stop,
  };
}
