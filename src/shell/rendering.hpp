#pragma once
// How WebKit draws the page, chosen once at start-up from what the machine offers.

#include <filesystem>

namespace shell {

// True when `dri` holds a DRM render node this process may open (a GPU to draw with).
bool has_render_node(const std::filesystem::path& dri);

// WebKit's DMA-BUF renderer needs a GPU. Without one it falls back to drawing in software, which
// under Xvfb cost the web process ~90 MB and most of its frames during a flood, where the older
// path draws every frame. So without a render node it is switched off, unless the environment
// already decides. Must run before WebKit starts and while no other thread reads the environment.
void choose_rendering(const std::filesystem::path& dri = "/dev/dri");

}  // namespace shell
