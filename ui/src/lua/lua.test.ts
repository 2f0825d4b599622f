import { describe, expect, it } from 'vitest';
import { CompletionContext } from '@codemirror/autocomplete';
import { EditorState } from '@codemirror/state';
import { luaCompletions } from './completions';
import { findNoteMarks } from './noteMarks';

const complete = (text: string, explicit = false) => luaCompletions(new CompletionContext(EditorState.create({ doc: text }), text.length, explicit));

describe('Lua completion', () => {
  it('offers the database handle methods after a colon, narrowed by the code editor as one types', () => {
    const result = complete('local d = Db("x")\nd:');
    expect(result?.options.map((o) => o.label)).toEqual(['exec', 'query', 'one', 'close']);
    expect(result?.from).toBe('local d = Db("x")\nd:'.length);
    expect(complete('d:qu')).toMatchObject({ from: 2 });
    expect((complete('d:qu')!.validFor as RegExp).test('que')).toBe(true);
  });

  it('offers the API, then the keywords, then the library for a word or a dotted name', () => {
    const result = complete('Se')!;
    const labels = result.options.map((o) => o.label);
    expect(result.from).toBe(0);
    expect(labels.slice(0, 3)).toEqual(['Send', 'Echo', 'EchoTo']);
    expect(labels.indexOf('and')).toBeGreaterThan(labels.indexOf('DatabaseClose'));
    expect(labels.indexOf('pairs')).toBeGreaterThan(labels.indexOf('while'));
    expect(labels).toContain('string.format');
    expect(labels).toHaveLength(22 + 21 + 34);
    expect(complete('x = string.f')).toMatchObject({ from: 4 });
    expect((complete('string.f')!.validFor as RegExp).test('string.fo')).toBe(true);
  });

  it('offers nothing at an empty position until asked', () => {
    expect(complete('x = ')).toBeNull();
    expect(complete('')).toBeNull();
    expect(complete('x = ', true)?.options.length).toBe(77);
  });

  it('gives functions their parentheses and keywords nothing', () => {
    const options = complete('Se')!.options;
    const send = options.find((o) => o.label === 'Send')!;
    expect(send).toMatchObject({ type: 'function', detail: '(cmd)', info: 'Send one command to the world' });
    expect(typeof send.apply).toBe('function');
    expect(options.find((o) => o.label === 'local')).toEqual({ label: 'local', type: 'keyword' });
    expect(options.find((o) => o.label === 'matches')).not.toHaveProperty('apply');
    for (const name of ['DatabaseOpen', 'DatabaseExec', 'DatabaseQuery', 'DatabaseClose'])
      expect(options.find((o) => o.label === name)?.info).toMatch(/^Another name for (Db\(name\)|db:(exec|query|close))/);
  });
});

describe('Note colour marks', () => {
  const marked = (line: string) => findNoteMarks(line).map((m) => [line.slice(m.from, m.to), m.color]);
  it.each([
    ['Note("hp low", "bright red")', [['bright red', 9]]],
    ["Note('x', 'Purple')", [['Purple', 5]]],
    ['Note("a, b", "GREY")', [['GREY', 8]]],
    ['Note ( msg ,  " blue " )', [[' blue ', 4]]],
    ['Note("x", "orange")', []],
    ['Note("x", red)', []],
    ['Note("x", \'red")', []],
    ['Note("x")', []],
    ['MyNote("x", "red")', []],
    ['Note("a", "red") Note("b", "cyan")', [['red', 1], ['cyan', 6]]],
  ])('%s', (line, marks) => expect(marked(line)).toEqual(marks));
});
