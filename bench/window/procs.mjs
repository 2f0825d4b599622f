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
