#!/usr/bin/env python3
# A peer MUD client in its own pseudo-terminal, for bench/window/peers.mjs:
#   peer_pty.py SOCKET PROGRAM [ARG]...
# Relays the client's output to this process's terminal (an xterm window) or, when standard output is
# no terminal, reads and drops it. Over the unix socket SOCKET it takes JSON lines from the bench
# ({"type": TEXT} is typed into the client, {"watch": TEXT} waits for TEXT in its output) and answers
# with {"relay", "peer"} pids first, then {"text", "seen", "shown"} per watch: the wall times (ms)
# when TEXT passed on its way out and, in a window, when the terminal answered a status request
# written right behind it, that is when it had taken in and drawn everything before.
# Node has no pseudo-terminal of its own, hence this helper.
import fcntl, json, os, pty, select, socket, struct, sys, termios, time, tty

STATUS_ASK, STATUS_OK = b'\x1b[5n', b'\x1b[0n'

control, program = sys.argv[1], sys.argv[2:]
window = os.isatty(1)
size = fcntl.ioctl(1, termios.TIOCGWINSZ, b'\0' * 8) if window else struct.pack('HHHH', 45, 150, 0, 0)

pid, master = pty.fork()
if pid == 0:
    if not window:
        os.environ['TERM'] = 'xterm'
    os.execvp(program[0], program)
fcntl.ioctl(master, termios.TIOCSWINSZ, size)
saved = termios.tcgetattr(0) if window else None
if window:
    tty.setraw(0)

ctl = socket.socket(socket.AF_UNIX)
ctl.connect(control)
ctl.sendall((json.dumps({'relay': os.getpid(), 'peer': pid}) + '\n').encode())
now = lambda: time.time() * 1000


# Blocks while the terminal is behind: its pace is what is measured.
def write_all(fd, data):
    while data:
        data = data[os.write(fd, data) :]


watches, asked, tail, typed, answers = [], [], b'', b'', b''
try:
    while True:
        ready, _, _ = select.select([master, ctl] + ([0] if window else []), [], [])
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            if window:
                write_all(1, data)
            # Texts may straddle two reads, so the end of the last one is searched again.
            scan = tail + data
            for text in [w for w in watches if w.encode() in scan]:
                watches.remove(text)
                if window:
                    asked.append((text, now()))
                    os.write(1, STATUS_ASK)
                else:
                    ctl.sendall((json.dumps({'text': text, 'seen': now(), 'shown': None}) + '\n').encode())
            tail = scan[-256:]
        if window and 0 in ready:
            answers += os.read(0, 4096)
            while asked and STATUS_OK in answers:
                answers = answers.replace(STATUS_OK, b'', 1)
                text, seen = asked.pop(0)
                ctl.sendall((json.dumps({'text': text, 'seen': seen, 'shown': now()}) + '\n').encode())
            # Whatever else the terminal says (key presses, the client's own queries answered) is the client's.
            keep = next((n for n in range(len(STATUS_OK) - 1, 0, -1) if answers.endswith(STATUS_OK[:n])), 0)
            if len(answers) > keep:
                write_all(master, answers[: len(answers) - keep])
                answers = answers[len(answers) - keep :]
        if ctl in ready:
            got = ctl.recv(65536)
            if not got:
                break
            typed += got
            while b'\n' in typed:
                line, typed = typed.split(b'\n', 1)
                ask = json.loads(line)
                if 'watch' in ask:
                    watches.append(ask['watch'])
                if 'type' in ask:
                    write_all(master, ask['type'].encode())
finally:
    if saved is not None:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
