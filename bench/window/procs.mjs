// Processes as /proc shows them, for the window benches: who descends from whom, their CPU time and PSS.
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';

const ticks = 100;

export const load = () => loadavg()[0].toFixed(1);

// One process: pid, parent, name and the fields of /proc/PID/stat after the name; null once it is gone.
export function proc(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { pid: Number(pid), ppid: Number(fields[1]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), fields };
  } catch {
    return null;
  }
}

export const processes = () => readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(proc).filter(Boolean);

// `root` and all its descendants, or only the descendants.
export function tree(root, { withRoot = true } = {}) {
  const all = processes();
  const parent = new Map(all.map((p) => [p.pid, p.ppid]));
  return all.filter((p) => {
    if (p.pid === root) return withRoot;
    for (let q = p.ppid; q; q = parent.get(q)) if (q === root) return true;
    return false;
  });
}

// utime + stime, and the reaped children's unless `own`, in seconds.
export const cpu = (procs, { own = false } = {}) =>
  procs.reduce((s, p) => s + (Number(p.fields[11]) + Number(p.fields[12]) + (own ? 0 : Number(p.fields[13]) + Number(p.fields[14]))) / ticks, 0);

export const pss = (pid) => Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]) / 1024;

// The X server the benches draw on: the Xvfb (or other X) process serving $DISPLAY, or null.
export function xServer(display = process.env.DISPLAY) {
  if (!display) return null;
  const number = display.replace(/^[^:]*:/, '').split('.')[0];
  for (const p of processes()) {
    if (!/^X/.test(p.comm)) continue;
    try {
      const args = readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0');
      if (args.includes(`:${number}`)) return p;
    } catch {}
  }
  return null;
}

// Sums `read(pid, tid)` per thread name over the given processes' live threads, each name prefixed with
// its process's; `read` answers [name, amount] and may throw for a thread that has just ended.
function perThread(procs, read) {
  const out = new Map();
  for (const p of procs) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${p.pid}/task`);
    } catch {}
    for (const tid of tids) {
      try {
        const [thread, amount] = read(p.pid, tid);
        const name = `${p.comm}/${thread}`;
        out.set(name, (out.get(name) ?? 0) + amount);
      } catch {}
    }
  }
  return out;
}

// CPU seconds per thread name (the kernel's 15-character comm).
export function threadCpu(procs) {
  return perThread(procs, (pid, tid) => {
    const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return [stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), (Number(fields[11]) + Number(fields[12])) / ticks];
  });
}

// Context switches per thread name (prefixed as in threadCpu): each one a wakeup, give or take.
export function threadWakeups(procs) {
  return perThread(procs, (pid, tid) => {
    const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
    const n = Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(status)[1]) + Number(/^nonvoluntary_ctxt_switches:\s+(\d+)/m.exec(status)[1]);
    return [/^Name:\s+(.*)$/m.exec(status)[1], n];
  });
}

export const wakeups = (procs) => [...threadWakeups(procs).values()].reduce((a, b) => a + b, 0);
