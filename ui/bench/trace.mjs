// Main-thread figures from a chromium trace: the top-level tasks of the renderer's main thread and the CPU
// time they spent in each 60 Hz frame. Thread CPU time is counted, so time the thread spent descheduled on
// a busy machine does not count as work.
export const frameMs = 1000 / 60;
export const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

export function mainThreadFrames(trace) {
  const events = trace.traceEvents ?? trace;
  const mainThread = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const tasks = events.filter(
    (e) => e.ph === 'X' && e.name === 'RunTask' && e.pid === mainThread.pid && e.tid === mainThread.tid,
  );
  // Top-level tasks only (a nested loop's tasks lie inside another), counted in thread CPU time so that
  // time the thread spent descheduled on a busy machine does not count as work.
  tasks.sort((x, y) => x.ts - y.ts);
  const top = [];
  for (const task of tasks) {
    const last = top.at(-1);
    if (last && task.ts < last.ts + last.dur) continue;
    top.push(task);
  }
  const start = top[0].ts;
  const end = Math.max(...top.map((e) => e.ts + e.dur));
  const frames = new Array(Math.ceil((end - start) / 1000 / frameMs)).fill(0);
  // The same spread of wall time, descheduled time included, for comparison.
  const wallFrames = new Array(frames.length).fill(0);
  let longest = 0;
  let longestWall = 0;
  for (const task of top) {
    const cpu = (task.tdur ?? task.dur) / 1000;
    longest = Math.max(longest, cpu);
    longestWall = Math.max(longestWall, task.dur / 1000);
    // Spread the task's CPU time over the frames its wall time overlaps.
    const scale = cpu / Math.max(task.dur / 1000, 1e-9);
    const first = Math.floor((task.ts - start) / 1000 / frameMs);
    const last = Math.min(frames.length - 1, Math.floor((task.ts + task.dur - start) / 1000 / frameMs));
    for (let frame = first; frame <= last; frame++) {
      const from = Math.max(task.ts, start + frame * frameMs * 1000);
      const to = Math.min(task.ts + task.dur, start + (frame + 1) * frameMs * 1000);
      if (to > from) {
        frames[frame] += ((to - from) / 1000) * scale;
        wallFrames[frame] += (to - from) / 1000;
      }
    }
  }
  const sort = (list) => [...list].sort((a, b) => a - b);
  return { events, mainThread, top, start, frames, longest, longestWall, sorted: sort(frames), wallSorted: sort(wallFrames) };
}
