# Orca, the screen reader, started as /usr/bin/orca starts it but for one test: its preferences in the
# test's home and no braille or sound; with a debug file, every line of its debug output written as it
# comes (that output slows Orca down many times over, since it asks the program for each event's details).
#   run_orca.py PREFS_DIR [DEBUG_FILE]
# /usr/bin/orca refuses to start while any other Orca of the same user runs anywhere on the machine
# (`pgrep -u UID -x orca`), and its --replace kills them: a test must neither wait on nor end another's.
# This process keeps the name python3, so other Orcas do not see it either.
import sys

from orca import debug

if len(sys.argv) > 2:
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(sys.argv[2], 'w', buffering=1)

from orca import orca, settings  # noqa: E402 (the debug file must be set before Orca's modules load)

# Orca ends itself when its start takes over 10 s, which a starved machine passes: a bound that only
# catches a hang.
settings.timeoutTime = 600

manager = orca.getSettingsManager()
manager.activate(sys.argv[1], {'enableBraille': False, 'enableBrailleMonitor': False, 'enableSound': False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
