/*
 * Turns what is known of the machine into environment variables for WebKit. find_machine probes
 * the device directory and the environment, choose_rendering decides from that alone, and
 * apply_rendering writes a variable only for a feature that is to be off.
 */
#include "shell/rendering.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // The error_code forms do not throw: a missing or unreadable directory ends the loop and counts
  // as no render node.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD") && access(it->path().c_str(), R_OK | W_OK) == 0)
      return true;
  return false;
}

Machine find_machine(const std::filesystem::path& dri) {
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Mesa reads any value but "0" and "false" as yes.
  const bool forced = software && *software && std::string_view(software) != "0" && std::string_view(software) != "false";
  return {has_render_node(dri), forced};
}

Rendering choose_rendering(const Machine& machine) {
  Rendering r;
  r.dmabuf_renderer = machine.render_node && !machine.software_forced;
  r.memory_pressure_monitor = true;
  r.ftl_jit = false;
  return r;
}

std::vector<std::string> apply_rendering(const Rendering& rendering) {
  std::vector<std::string> set;
  auto own = [&set](const char* name, const char* value) {
    // A choice already in the environment stands, and is the user's to pass on.
    if (std::getenv(name)) return;
    setenv(name, value, 1);
    set.emplace_back(name);
  };
  // With a usable render node, no forced software drawing and none of these variables set
  // beforehand, only JSC_useFTLJIT is set and returned.
  if (!rendering.dmabuf_renderer) own("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  if (!rendering.memory_pressure_monitor) own("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
  if (!rendering.ftl_jit) own("JSC_useFTLJIT", "false");
  return set;
}

}  // namespace shell
