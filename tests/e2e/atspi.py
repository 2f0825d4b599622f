# The accessibility tree of the program as a screen reader sees it, over AT-SPI, for the end-to-end tests.
# Reads one JSON request a line on stdin and answers one JSON line on stdout; what a reader hears as it
# comes (the focus moving, nodes added to the page) is recorded from events and read out on request.
#   {"op": "find", "role": "push button", "name": "Connect Cave"}  -> {"found": [{role, name, description}]}
#   {"op": "focus"}   -> {"focus": {role, name, description} | null}, the last object that took the focus
#                        ("fresh": true reads it again now, past the client's copy)
#   {"op": "added", "text": "Name: "} -> {"count": N}, how often a node showing that text was added
#   {"op": "walk"}    -> {"objects": N}, reads the whole tree once (WebKit sends events only for objects read)
#   {"op": "listen_names"} -> {}, from now on records each new name of a window (as a screen reader asks
#                     the registry for them, which tells the program a reader is at work)
#   {"op": "names"}   -> {"names": [...]}, the names recorded, oldest first
import json
import sys

import pyatspi
from gi.repository import GLib

app_name = sys.argv[1]
focus = None
focus_source = None
added = []
names = []


last_error = None


def describe(obj):
    global last_error
    try:
        return {'role': obj.getRoleName(), 'name': obj.name or '', 'description': obj.description or ''}
    except Exception as error:
        last_error = repr(error)
        return None


def text_of(obj):
    try:
        text = obj.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ''


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.name == app_name:
            return child
    return None


def walk(obj, visit, depth=0):
    if obj is None or depth > 80:
        return
    visit(obj)
    try:
        count = obj.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = obj.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, visit, depth + 1)


def fresh(obj):
    # The client keeps what it was told of an object; a change the program did not announce shows only
    # after the copy is dropped.
    try:
        obj.clearCache()
    except Exception:
        pass
    return obj


def on_focus(event):
    global focus, focus_source
    if event.detail1 == 1:
        focus = describe(event.source)
        focus_source = event.source


def on_children(event):
    if not event.type.endswith(':add'):
        return
    child = event.any_data
    if child is None:
        return
    added.append(text_of(child))


def on_name(event):
    try:
        if event.source.getRoleName() != 'frame':
            return
    except Exception:
        return
    names.append(event.any_data if isinstance(event.any_data, str) else '')


def answer(request):
    op = request.get('op')
    if op == 'walk':
        seen = [0]
        walk(application(), lambda _o: seen.__setitem__(0, seen[0] + 1))
        return {'objects': seen[0]}
    if op == 'find':
        found = []

        def visit(obj):
            d = describe(obj)
            if d and d['role'] == request['role'] and ('name' not in request or d['name'] == request['name']):
                d['states'] = [pyatspi.stateToString(state) for state in obj.getState().getStates()]
                found.append(d)

        walk(application(), visit)
        return {'found': found}
    if op == 'apps':
        desktop = pyatspi.Registry.getDesktop(0)
        return {'apps': [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]}
    if op == 'dump':
        out = []
        walk(application(), lambda o: out.append(describe(o)))
        return {'objects': out}
    if op == 'focus':
        global focus
        if request.get('fresh') and focus_source is not None:
            return {'focus': describe(fresh(focus_source))}
        # A call to the program that failed while the focus event came in (a starved machine answers
        # late) is tried again: the object that took the focus is still the one to read.
        if focus is None and focus_source is not None:
            focus = describe(focus_source)
        return {'focus': focus, 'error': None if focus else last_error}
    if op == 'listen_names':
        pyatspi.Registry.registerEventListener(on_name, 'object:property-change:accessible-name')
        return {}
    if op == 'names':
        return {'names': names}
    if op == 'added':
        return {'count': sum(1 for t in added if t == request['text']), 'texts': added[-40:]}
    return {'error': 'unknown op %r' % op}


def on_stdin(source, _condition):
    line = source.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        reply = answer(json.loads(line))
    except Exception as error:
        reply = {'error': repr(error)}
    sys.stdout.write(json.dumps(reply) + '\n')
    sys.stdout.flush()
    return True


pyatspi.Registry.registerEventListener(on_focus, 'object:state-changed:focused')
pyatspi.Registry.registerEventListener(on_children, 'object:children-changed')
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, lambda *a: on_stdin(sys.stdin, a[1]))
sys.stdout.write(json.dumps({'ready': True}) + '\n')
sys.stdout.flush()
pyatspi.Registry.start()
