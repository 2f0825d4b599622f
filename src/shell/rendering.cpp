#include "shell/rendering.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD") && access(it->path().c_str(), R_OK | W_OK) == 0)
      return true;
  return false;
}

void choose_rendering(const std::filesystem::path& dri) {
  // overwrite = 0: a choice already in the environment stands.
  if (!has_render_node(dri)) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace shell
