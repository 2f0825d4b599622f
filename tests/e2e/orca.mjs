// A real screen reader on the test's accessibility bus: Orca 43 speaking through a private speech server
// (speech-dispatcher) whose only voice writes each utterance to a log instead of a sound card, and a window
// manager so that the program's window becomes the active one, as on a desktop. What a blind player would
// hear is read from that log: each utterance's text as it starts, and whether it ran to its end or was cut.
import { spawn } from 'node:child_process';
import { chmodSync, closeSync, cpSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep } from './driver.mjs';

// Each utterance appends "START <id> <text>", "speaks", then appends "END <id>". While the hold file exists
// it speaks until the file goes, so that a backlog stays queued behind it for as long as a test needs.
// The speech server kills an utterance it cuts, which then has no END.
const voice = `#!/bin/sh
log="$1"; hold="$2"; shift 2
printf 'START %s %s\\n' "$$" "$(printf %s "$*" | tr '\\n' ' ')" >> "$log"
if [ -e "$hold" ]; then
  while [ -e "$hold" ]; do sleep 0.05; done
else
  sleep 0.1
fi
printf 'END %s\\n' "$$" >> "$log"
`;

// Each child runs in a process group of its own under a shell that ends it once this test's process is
// gone, so that nothing outlives a test killed outright; `stop` ends the group.
function startChild(command, args, env, out) {
  const fd = openSync(out, 'a');
  const watch = '"$@" & c=$!; while kill -0 "$PPID" 2>/dev/null && kill -0 "$c" 2>/dev/null; do sleep 1; done; kill "$c" 2>/dev/null; wait "$c"';
  const child = spawn('sh', ['-c', watch, 'sh', command, ...args], { env, detached: true, stdio: ['ignore', fd, fd] });
  closeSync(fd);
  child.unref();
  return child;
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  const signal = (name) => {
    try {
      process.kill(-child.pid, name);
    } catch {
      // gone already
    }
  };
  signal('SIGTERM');
  const timer = setTimeout(() => signal('SIGKILL'), 10_000);
  await exited;
  clearTimeout(timer);
  signal('SIGKILL');
}

async function until(check, what, ms = 600_000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`${what} within ${ms / 1000} s`);
    await sleep(100);
  }
}

// The utterances of the log, oldest first: {id, text, ended}. Line ends and runs of spaces the server or
// the reader put in are one space; the zero-width space that marks a repeated name is dropped.
export function utterances(logText) {
  const said = [];
  const byId = new Map();
  for (const line of logText.split('\n')) {
    const start = /^START (\d+) (.*)$/.exec(line);
    if (start) {
      const u = { id: start[1], text: start[2].replaceAll('\u200B', '').replace(/\s+/g, ' ').trim(), ended: false };
      said.push(u);
      byId.set(u.id, u);
      continue;
    }
    const end = /^END (\d+)$/.exec(line);
    if (end && byId.has(end[1])) byId.get(end[1]).ended = true;
  }
  return said;
}

// Starts the speech server, the window manager and, on `start()`, Orca, all on the accessibility bus's
// session and the test's X display, with their files under the test's home.
export async function startScreenReader(home, accessibility) {
  const dir = join(home.dirs.HOME, 'screen-reader');
  const conf = join(dir, 'speech');
  mkdirSync(join(conf, 'modules'), { recursive: true });
  const log = join(dir, 'speech.log');
  const hold = join(dir, 'hold');
  const voicePath = join(dir, 'voice.sh');
  const socket = join(dir, 'speech.sock');
  const debugFile = join(dir, 'orca.debug');
  writeFileSync(log, '');
  writeFileSync(voicePath, voice);
  chmodSync(voicePath, 0o755);
  // No sound device is needed: the one output module is the voice above. The server still opens an audio
  // method at start, and libao is the one that starts without a device.
  writeFileSync(
    join(conf, 'speechd.conf'),
    [
      'CommunicationMethod "unix_socket"',
      'SocketPath "default"',
      'Timeout 0',
      'AudioOutputMethod "libao"',
      'AddModule "logger" "sd_generic" "logger.conf"',
      'DefaultModule logger',
      'LanguageDefaultModule "en" "logger"',
      '',
    ].join('\n'),
  );
  // One run of the voice for each utterance, however long: no splitting at punctuation.
  writeFileSync(
    join(conf, 'modules', 'logger.conf'),
    [
      `GenericExecuteSynth "${voicePath} ${log} ${hold} \\'$DATA\\'"`,
      'GenericCmdDependency "sh"',
      'GenericMaxChunkLength 1000000',
      'GenericDelimiters ""',
      'AddVoice "en" "MALE1" "x"',
      'GenericLanguage "en" "en" "utf-8"',
      '',
    ].join('\n'),
  );

  const env = { ...accessibility.env, SPEECHD_ADDRESS: `unix_socket:${socket}`, GSETTINGS_BACKEND: 'memory' };
  const children = [];
  try {
    const speech = startChild('speech-dispatcher', ['-s', '-t', '0', '-C', conf, '-S', socket, '-m', '/usr/lib/speech-dispatcher-modules'], env, join(dir, 'speech.out'));
    children.push(speech);
    await until(() => existsSync(socket) || speech.exitCode !== null, 'the speech server made no socket');
    if (speech.exitCode !== null) throw new Error(`the speech server ended with ${speech.exitCode}`);

    // Without a window manager no window is active, and Orca speaks the name of the active window only.
    const wmUp = join(dir, 'wm-up');
    const wm = startChild('openbox', ['--sm-disable', '--startup', `touch ${wmUp}`], env, join(dir, 'wm.out'));
    children.push(wm);
    await until(() => existsSync(wmUp) || wm.exitCode !== null, 'the window manager did not start');
    if (wm.exitCode !== null) throw new Error(`the window manager ended with ${wm.exitCode}`);
  } catch (e) {
    for (const child of children) await stopChild(child);
    throw e;
  }

  const read = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  let orca = null;
  return {
    said: () => utterances(read()),
    // Starts Orca and waits until it has said that it is on. ORCA_DEBUG=1 has it write its debug output,
    // which slows it down many times over, so that events it would take in order can come out of order.
    async start() {
      const script = new URL('./run_orca.py', import.meta.url).pathname;
      const args = [script, join(dir, 'orca-prefs'), ...(process.env.ORCA_DEBUG ? [debugFile] : [])];
      orca = startChild('/usr/bin/python3', args, env, join(dir, 'orca.out'));
      children.unshift(orca);
      await until(
        () => utterances(read()).some((u) => u.text === 'Screen reader on.') || orca.exitCode !== null,
        'Orca did not say it is on',
      ).catch((e) => {
        throw new Error(`${e.message}\n${this.tail()}`);
      });
      if (orca.exitCode !== null) throw new Error(`Orca ended with ${orca.exitCode}\n${this.tail()}`);
    },
    // While held, the utterance being spoken goes on until it is cut or let go, and the rest waits.
    hold(on) {
      if (on) writeFileSync(hold, '');
      else rmSync(hold, { force: true });
    },
    // Waits for an utterance that `test` picks among those said from `from` on, and gives its index.
    async waitFor(test, what, from = 0) {
      let found = -1;
      await until(() => (found = utterances(read()).findIndex((u, i) => i >= from && test(u))) >= 0, what).catch((e) => {
        throw new Error(`${e.message}; heard: ${JSON.stringify(utterances(read()).map((u) => u.text))}\n${this.tail()}`);
      });
      return found;
    },
    // What Orca last wrote, and with ORCA_DEBUG what it last sent to speech, for a failure's message.
    tail() {
      const last = (file, n, pick = () => true) =>
        (existsSync(file) ? readFileSync(file, 'utf8').split('\n') : []).filter(pick).slice(-n).join('\n');
      return `Orca's output: ${last(join(dir, 'orca.out'), 12)}\nOrca's last speech: ${last(debugFile, 12, (l) => l.includes('SPEECH OUTPUT'))}`;
    },
    // Copies the logs of the speech server, the window manager and Orca to `to`.
    keep(to) {
      cpSync(dir, to, { recursive: true, filter: (f) => !f.endsWith('.sock') });
    },
    async stop() {
      for (const child of children) await stopChild(child);
    },
  };
}
