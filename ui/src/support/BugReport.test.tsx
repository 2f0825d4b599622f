// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { BugReport } from './BugReport';

// findBy… and waitFor give up after one second of the wall clock by default, which a starved machine can
// spend before the answer's promise is even taken up: only the test's own limit should end a wait.
configure({ asyncUtilTimeout: 50_000 });

afterEach(() => {
  cleanup();
  delete window.__braskBridge;
});

type Handler = (args: Record<string, unknown>) => Promise<unknown> | unknown;

// The back end's side of the bridge: each command answers through its handler; a thrown text is the
// command's failure.
function backEnd(handlers: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>][] = [];
  window.__braskBridge = {
    automation: false,
    async call(name: string, args: string) {
      const parsed = JSON.parse(args) as Record<string, unknown>;
      calls.push([name, parsed]);
      const handler = handlers[name];
      if (!handler) return JSON.stringify({ ok: null });
      try {
        return JSON.stringify({ ok: await handler(parsed) });
      } catch (e) {
        return JSON.stringify({ err: String(e) });
      }
    },
  };
  return calls;
}

const preview = '=== this run ===\n2026-12-16T07:00:00.000000Z  INFO brask: log opened\n';
const standard = {
  diag_info: () => ({ version: '0.67.0', os: 'linux x86_64' }),
  log_tail: () => preview,
};

function fill(title: string, body: string) {
  fireEvent.change(screen.getByLabelText('Title'), { target: { value: title } });
  fireEvent.change(screen.getByLabelText('What happened'), { target: { value: body } });
}

describe('BugReport', () => {
  it('shows the header and, once asked for, the log it will send', async () => {
    backEnd(standard);
    render(<BugReport world="Cave" onClose={() => {}} />);
    await screen.findByText('Brask 0.67.0 · linux x86_64 · Cave');
    const logSwitch = await screen.findByLabelText('Include the diagnostic log (shown below before it goes anywhere)');
    expect(document.querySelector('pre')).toBeNull();
    fireEvent.click(logSwitch);
    expect(document.querySelector('pre')?.textContent).toBe(preview);
    expect(screen.getByLabelText('Title')).toBe(document.activeElement);
    expect(screen.getByLabelText('Title').getAttribute('maxlength')).toBe('200');
    expect(screen.getByLabelText('What happened').getAttribute('maxlength')).toBe('20000');
  });

  it('leaves out what the back end could not give', async () => {
    const calls = backEnd({ diag_info: () => Promise.reject('no'), log_tail: () => '' });
    render(<BugReport world={null} onClose={() => {}} />);
    await waitFor(() => expect(calls.map(([name]) => name)).toEqual(expect.arrayContaining(['diag_info', 'log_tail'])));
    await act(async () => {});
    expect(screen.queryByLabelText(/^Include:/)).toBeNull();
    expect(screen.queryByLabelText(/diagnostic log/)).toBeNull();
  });

  it.each([
    ['  ', '', 'Give the report a title.'],
    ['Title', ' \n', "Say what happened; an empty report can't be acted on."],
  ])('refuses title %j and description %j without calling the back end', async (title, body, message) => {
    const calls = backEnd(standard);
    render(<BugReport world={null} onClose={() => {}} />);
    fill(title, body);
    fireEvent.click(screen.getByText('Send report'));
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(calls.some(([name]) => name === 'report_bug')).toBe(false);
  });

  it('sends what was typed and shown, cannot be closed meanwhile, then shows the filed link', async () => {
    let answer: (url: string) => void = () => {};
    const calls = backEnd({ ...standard, report_bug: () => new Promise((resolve) => (answer = resolve)) });
    const onClose = vi.fn();
    render(<BugReport world=" Cave " onClose={onClose} />);
    fireEvent.click(await screen.findByLabelText(/diagnostic log/));
    fill('  It broke ', 'When I did X.');
    fireEvent.click(screen.getByText('Send report'));
    const sending = await screen.findByText('Sending…');
    expect((sending as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText('Cancel') as HTMLButtonElement).disabled).toBe(true);
    const overlay = document.querySelector('.overlay')!;
    fireEvent.mouseDown(overlay);
    fireEvent.mouseUp(overlay);
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
    expect(calls.find(([name]) => name === 'report_bug')?.[1]).toEqual({
      title: '  It broke ',
      body: 'When I did X.',
      diag: true,
      world: ' Cave ',
      log: true,
      shownLog: preview,
    });
    await act(async () => answer('https://issues.brask.invalid/7'));
    const link = await screen.findByRole('link');
    expect(link.getAttribute('href')).toBe('https://issues.brask.invalid/7');
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toContain('noreferrer');
    expect(link.parentElement?.textContent).toBe('Filed. Follow it at https://issues.brask.invalid/7');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Done']);
    fireEvent.click(screen.getByText('Done'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows a failure as it came and keeps what was typed', async () => {
    const refused = 'Too many reports from here right now. Wait a while and try again.';
    const calls = backEnd({ ...standard, report_bug: () => Promise.reject(refused) });
    render(<BugReport world={null} onClose={() => {}} />);
    await screen.findByText('Brask 0.67.0 · linux x86_64');
    // The switch says what it includes.
    fireEvent.click(screen.getByLabelText('Include: Brask 0.67.0 · linux x86_64'));
    fill('It broke', 'Details');
    fireEvent.click(screen.getByText('Send report'));
    expect((await screen.findByRole('alert')).textContent).toBe(refused);
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('It broke');
    expect((screen.getByLabelText('What happened') as HTMLTextAreaElement).value).toBe('Details');
    expect((screen.getByText('Send report') as HTMLButtonElement).disabled).toBe(false);
    // Without the log switch nothing of the log goes.
    expect(calls.find(([name]) => name === 'report_bug')?.[1]).toMatchObject({ diag: false, world: null, log: false, shownLog: null });
  });
});
