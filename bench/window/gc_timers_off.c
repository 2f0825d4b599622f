// Loaded with LD_PRELOAD into the program (and, through the environment, its web process), this stops
// JavaScriptCore's collection timers before any heap exists: the engine then collects only when an
// allocation limit is reached, which is how a page behaves when the engine has stopped its own full
// collections. soak.mjs builds and loads it when SOAK_GC_TIMERS=off.
void JSDisableGCTimer(void);

__attribute__((constructor)) static void timers_off(void) { JSDisableGCTimer(); }
