# Orca, the screen reader, started as /usr/bin/orca starts it but for one test: its preferences in the
# test's home, every line of its debug output written as it comes, and no braille or sound.
#   run_orca.py DEBUG_FILE PREFS_DIR
# /usr/bin/orca refuses to start while any other Orca of the same user runs anywhere on the machine
# (`pgrep -u UID -x orca`), and its --replace kills them: a test must neither wait on nor end another's.
# This process keeps the name python3, so other Orcas do not see it either.
import sys

from orca import debug

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], 'w', buffering=1)

from orca import orca  # noqa: E402 (the debug file must be set before Orca's modules load)

manager = orca.getSettingsManager()
manager.activate(sys.argv[2], {'enableBraille': False, 'enableBrailleMonitor': False, 'enableSound': False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
