// The loopback game server for end-to-end tests: `brask-game-server SCRIPT`, its port, its TLS
// fingerprint and what each connection sent, read from its standard output.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { binary as program } from './driver.mjs';

// The server comes from the same build tree as the program under test.
const binary = join(dirname(program), 'tools', 'brask-game-server');

export class Game {
  static async start(script) {
    const dir = mkdtempSync(join(tmpdir(), 'brask-game-'));
    const file = join(dir, 'script.json');
    writeFileSync(file, JSON.stringify(script));
    const child = spawn(binary, [file], { stdio: ['pipe', 'pipe', 'inherit'] });
    const game = new Game(child, dir, Boolean(script.tls) && script.tls !== 'none');
    await game.#ready;
    return game;
  }

  events = [];
  #waiters = [];
  #ready;

  constructor(child, dir, tls) {
    this.child = child;
    this.dir = dir;
    const lines = createInterface({ input: child.stdout });
    this.#ready = new Promise((resolveReady, reject) => {
      child.once('exit', (code) => reject(new Error(`brask-game-server ended with ${code}`)));
      lines.on('line', (line) => {
        if (this.port === undefined) {
          this.port = Number(line);
          if (!tls) resolveReady();
          return;
        }
        const event = JSON.parse(line);
        if (event.fingerprint !== undefined) {
          this.fingerprint = event.fingerprint;
          resolveReady();
          return;
        }
        // When this process heard of it, for tests that bound how far apart two events came.
        event.at = Date.now();
        this.events.push(event);
        this.#waiters = this.#waiters.filter((w) => !w());
      });
    });
  }

  // Resolves once an event matching `test` has come, failing after `ms`: as long as the driver waits for an
  // answer, since a sanitised program on a starved machine takes many times a quiet one's seconds.
  waitFor(test, ms = 120_000) {
    return new Promise((resolveWait, reject) => {
      const timer = setTimeout(() => reject(new Error('the game server saw no such event')), ms);
      const check = () => {
        const found = this.events.find(test);
        if (!found) return false;
        clearTimeout(timer);
        resolveWait(found);
        return true;
      };
      if (!check()) this.#waiters.push(check);
    });
  }

  stop() {
    this.child.stdin.end();
    this.child.kill();
    rmSync(this.dir, { recursive: true, force: true });
  }
}
