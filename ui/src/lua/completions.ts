// What the Lua editor offers to complete: the scripting API, the keywords and the standard library, and
// after a colon the methods of a database handle.
import type { Completion, CompletionContext, CompletionResult } from '@codemirror/autocomplete';
import type { EditorView } from '@codemirror/view';

type Kind = 'function' | 'variable' | 'keyword';

interface Entry {
  label: string;
  kind: Kind;
  detail?: string;
  info?: string;
}

const api: Entry[] = [
  { label: 'Send', kind: 'function', detail: '(cmd)', info: 'Send one command to the world' },
  { label: 'Echo', kind: 'function', detail: '(text)', info: 'Print a client-side line' },
  { label: 'EchoTo', kind: 'function', detail: '(pane, text)', info: 'Append a line to a named output pane' },
  {
    label: 'Note',
    kind: 'function',
    detail: '(text)',
    info: 'A dimmed line of your own, for script status messages. A second argument names a colour: Note(text, "blue")',
  },
  { label: 'Gag', kind: 'function', detail: '()', info: 'Suppress the triggering line (triggers only)' },
  { label: 'Log', kind: 'function', detail: '(text)', info: 'Write to the trace log' },
  { label: 'matches', kind: 'variable', detail: '[0]=whole, [1..]=groups', info: 'Capture table for triggers and aliases' },
  {
    label: 'Panel',
    kind: 'variable',
    detail: '.send(table) / .on(fn)',
    info: "This plugin's panel. Panel.send(table) hands it something to draw; Panel.on(fn) receives what it sends back",
  },
  {
    label: 'Emit',
    kind: 'function',
    detail: '(output, table)',
    info: 'Announce something under a name you chose. It goes wherever you wired that name, and nowhere if you wired it nowhere',
  },
  {
    label: 'Gmcp',
    kind: 'function',
    detail: '(package)',
    info: 'What the game sent under that GMCP package, as a table, or nil if it never has. A copy of this instant, not a live view. With no argument, every package the game has sent, keyed by name',
  },
  {
    label: 'Mssp',
    kind: 'function',
    detail: '()',
    info: 'What the game says about itself: name, players online, codebase, uptime. Flat strings, empty on a game that does not send it',
  },
  {
    label: 'Diag',
    kind: 'function',
    detail: '(after)',
    info: 'What the client has written about itself since that sequence number, oldest first. Pass nothing for everything it still remembers',
  },
  {
    label: 'T',
    kind: 'function',
    detail: '(key, vars)',
    info: "One of your plugin's own translated strings, by the short key you wrote in locales/. {{name}} placeholders come from the second argument",
  },
  {
    label: 'On',
    kind: 'function',
    detail: '(input, function)',
    info: 'Accept messages sent to one of your names. Register once; the handler survives between runs',
  },
  { label: 'GetVar', kind: 'function', detail: '(name)', info: 'Read a named value belonging to this world; nil if never set' },
  { label: 'SetVar', kind: 'function', detail: '(name, value)', info: 'Set a named value, or pass nil to remove it. Survives reconnects' },
  { label: 'Db', kind: 'function', detail: '(name)', info: "Open this world's database by name, creating it if new" },
  {
    label: 'SharedDb',
    kind: 'function',
    detail: '(name)',
    info: 'A database EVERY world can read and write. Prefer Db(name) unless you truly want data crossing worlds: a shared database is reachable by any script you enable, including imported ones, and a world export does not carry it.',
  },
  { label: 'DatabaseOpen', kind: 'function', detail: '(name)', info: 'Another name for Db(name), kept for scripts written with Database* function names.' },
  { label: 'DatabaseExec', kind: 'function', detail: '(db, sql, params)', info: 'Another name for db:exec(sql, params), kept for scripts written with Database* function names.' },
  { label: 'DatabaseQuery', kind: 'function', detail: '(db, sql, params)', info: 'Another name for db:query(sql, params), kept for scripts written with Database* function names.' },
  { label: 'DatabaseClose', kind: 'function', detail: '(db)', info: 'Another name for db:close(), kept for scripts written with Database* function names.' },
];

const handleMethods: Entry[] = [
  { label: 'exec', kind: 'function', detail: '(sql, params)', info: 'Run one statement; returns rows changed' },
  { label: 'query', kind: 'function', detail: '(sql, params)', info: 'Run one statement; returns a list of row tables' },
  { label: 'one', kind: 'function', detail: '(sql, params)', info: 'Run one statement; returns the first row or nil' },
  { label: 'close', kind: 'function', detail: '()', info: 'Close this database handle' },
];

const keywords = 'and break do else elseif end false for function if in local nil not or repeat return then true until while'
  .split(' ')
  .map((label): Entry => ({ label, kind: 'keyword' }));

const library: Entry[] = [
  ...'pairs ipairs tostring tonumber type pcall print select next assert error string.format string.sub string.find string.gsub string.match string.gmatch string.rep string.lower string.upper string.len table.insert table.remove table.concat table.sort math.floor math.ceil math.abs math.min math.max math.random'
    .split(' ')
    .map((label): Entry => ({ label, kind: 'function', detail: '' })),
  ...['string', 'table', 'math'].map((label): Entry => ({ label, kind: 'variable', detail: '' })),
];

// A function goes in with its parentheses and the cursor between them.
function insertCall(view: EditorView, completion: Completion, from: number, to: number): void {
  const text = `${completion.label}()`;
  view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + completion.label.length + 1 }, userEvent: 'input.complete' });
}

function toCompletion(entry: Entry): Completion {
  return {
    label: entry.label,
    type: entry.kind,
    ...(entry.detail !== undefined ? { detail: entry.detail } : {}),
    ...(entry.info ? { info: entry.info } : {}),
    ...(entry.kind === 'function' ? { apply: insertCall } : {}),
  };
}

const everything = [...api, ...keywords, ...library].map(toCompletion);
const methods = handleMethods.map(toCompletion);

export function luaCompletions(context: CompletionContext): CompletionResult | null {
  const method = context.matchBefore(/:\w*$/);
  if (method) return { from: method.from + 1, options: methods, validFor: /^\w*$/ };
  const word = context.matchBefore(/[\w.]*$/);
  if (!word || (word.from === word.to && !context.explicit)) return null;
  return { from: word.from, options: everything, validFor: /^[\w.]*$/ };
}
