#pragma once
// How WebKit draws the page, runs its script and watches its memory, chosen once at start-up from what
// the machine offers: each setting is the one that measured cheapest in the real window
// (bench/window/road.mjs).

#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// What start-up finds about the machine.
struct Machine {
  bool render_node = false;      // a DRM render node this process may open: a GPU to draw with
  bool software_forced = false;  // LIBGL_ALWAYS_SOFTWARE asks Mesa to draw in software anyway
};

struct Rendering {
  // WebKit's DMA-BUF renderer needs a GPU. Drawing in software, under Xvfb, it cost the web process
  // ~90 MB and 12-14 s of CPU at 50 lines a second against 8.7 s for the older path.
  bool dmabuf_renderer = true;
  // The UI process's memory pressure monitor reads /proc/meminfo and the cgroup's files a byte a call
  // every 1-5 s, about 800 system calls a reading, to tell the web process to drop its caches when the
  // whole system passes 90 % used. WebKit's switch for it also silences the web process's own check
  // (below), which a session needs, so it stays on.
  bool memory_pressure_monitor = true;
  // JavaScriptCore's last tier (FTL) recompiles the page's hottest functions on a thread of its own;
  // with lines arriving it kept compiling (0.3-0.5 s of CPU a 20 s trickle) and saved less than that:
  // off, a trickle cost a tenth to a fifth less and a flood no more. The optimising tier below it stays.
  bool ftl_jit = true;

  bool operator==(const Rendering&) const = default;
};

// The web process's own memory check walks /proc/self/smaps (over 1 MB of text, 0.05-0.1 s of CPU
// here) every 30 s by WebKit's default, the most of what a quiet session cost once the caret rests.
// What it does above each share of its limit follows.
inline constexpr double footprint_poll_seconds = 300;

// Each check also lets the engine's non-critical caches go when the process is past the conservative
// share of its limit, which a page always is with these figures; the strict share, whose relief also
// throws the compiled script away, stays out of a page's reach. The cache that needs it: text layout
// keeps the break positions of every distinct text it has laid out and trims them only after 10 s
// without new text, which a game's steady output never leaves, so a session's web process grew by it
// for its first hour (16,000 lines' worth by minute 50, a 9 MB table and their text).
inline constexpr unsigned footprint_limit_mb = 2048;
inline constexpr double footprint_conservative_share = 0.01;
inline constexpr double footprint_strict_share = 0.5;

// True when `dri` holds a DRM render node this process may open (a GPU to draw with).
bool has_render_node(const std::filesystem::path& dri);

// The machine this process runs on, from `dri` and the environment.
Machine find_machine(const std::filesystem::path& dri = "/dev/dri");

// The settings for `machine`.
Rendering choose_rendering(const Machine& machine);

// Sets the environment WebKit reads for `rendering`; a choice already in the environment stands. Must
// run before WebKit starts and while no other thread reads the environment. Answers the names it set,
// which are this program's own and not for the programs it starts (a browser on WebKit, say).
std::vector<std::string> apply_rendering(const Rendering& rendering);

}  // namespace shell
