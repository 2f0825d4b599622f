/*
 * Tests how the shell picks web rendering settings from the machine and passes them on through
 * environment variables. A folder of device nodes and one variable give a Machine,
 * choose_rendering turns that into a Rendering, and apply_rendering sets variables and returns the
 * names of those it set. The environment is shared by the whole process, so the tests clear the
 * variables they use before and after.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Rendering, OnlyARenderNodeCountsAsAGpu) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/brask-dri-XXXXXX";
  fs::path dri = mkdtemp(tmpl);
  EXPECT_FALSE(shell::has_render_node(dri));
  // The temporary stream creates the file and closes it at the end of the statement, so the node
  // exists before the next check.
  std::ofstream(dri / "card0") << "";
  EXPECT_FALSE(shell::has_render_node(dri));  // a display controller alone draws nothing for us
  std::ofstream(dri / "renderD128") << "";
  EXPECT_TRUE(shell::has_render_node(dri));
  fs::remove_all(dri);
  EXPECT_FALSE(shell::has_render_node(dri));  // no folder at all
}

TEST(Rendering, EachMachineGetsWhatMeasuredCheapest) {
  struct Case {
    const char* name;
    shell::Machine machine;
    shell::Rendering rendering;
  };
  // Only dmabuf_renderer varies: it needs a render node and no request for software. The memory
  // monitor stays on and ftl_jit stays off in all four combinations.
  const Case cases[] = {
      {"a GPU", {.render_node = true, .software_forced = false}, {.dmabuf_renderer = true, .memory_pressure_monitor = true, .ftl_jit = false}},
      {"no GPU", {.render_node = false, .software_forced = false}, {.dmabuf_renderer = false, .memory_pressure_monitor = true, .ftl_jit = false}},
      {"a GPU, software asked for", {.render_node = true, .software_forced = true}, {.dmabuf_renderer = false, .memory_pressure_monitor = true, .ftl_jit = false}},
      {"no GPU, software asked for", {.render_node = false, .software_forced = true}, {.dmabuf_renderer = false, .memory_pressure_monitor = true, .ftl_jit = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::choose_rendering(c.machine), c.rendering);
  }
}

TEST(Rendering, TheMachineIsReadFromItsRenderNodesAndMesasSoftwareSwitch) {
  char tmpl[] = "/tmp/brask-dri-XXXXXX";
  fs::path dri = mkdtemp(tmpl);
  std::ofstream(dri / "renderD128") << "";
  struct Case {
    const char* value;  // LIBGL_ALWAYS_SOFTWARE, or none
    bool forced;
  };
  // Unset, empty, "0" and "false" leave software unforced, so the value has to be read; testing
  // for mere presence would fail three of these cases.
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"false", false}, Case{"1", true}, Case{"true", true}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("LIBGL_ALWAYS_SOFTWARE", c.value, 1);
    else
      unsetenv("LIBGL_ALWAYS_SOFTWARE");
    const auto machine = shell::find_machine(dri);
    EXPECT_TRUE(machine.render_node);
    EXPECT_EQ(machine.software_forced, c.forced);
  }
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  fs::remove_all(dri);
  // The variable and the folder are both gone by now, so a missing folder must read as no render
  // node rather than raise an error.
  EXPECT_FALSE(shell::find_machine(dri).render_node);
}

TEST(Rendering, WithoutAGpuTheDmabufRendererIsOffUnlessTheEnvironmentDecided) {
  char tmpl[] = "/tmp/brask-dri-XXXXXX";
  fs::path dri = mkdtemp(tmpl);
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  std::ofstream(dri / "renderD128") << "";
  // With a render node the chosen settings leave the variable untouched, which is why it is still
  // unset here and the second pass starts from a clean state.
  shell::apply_rendering(shell::choose_rendering(shell::find_machine(dri)));
  EXPECT_EQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  fs::remove(dri / "renderD128");
  shell::apply_rendering(shell::choose_rendering(shell::find_machine(dri)));
  ASSERT_NE(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  // "0" differs from the "1" that apply_rendering would write, so an overwrite would show in the
  // comparison below.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  shell::apply_rendering(shell::choose_rendering(shell::find_machine(dri)));
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  fs::remove_all(dri);
}

TEST(Rendering, TheMemoryMonitorIsSwitchedOffOnlyWhenChosenAndTheEnvironmentLeftItOpen) {
  unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
  using names = std::vector<std::string>;
  // ftl_jit is left to its default here, and the empty list shows that this default makes the call
  // set nothing.
  EXPECT_EQ(shell::apply_rendering({.dmabuf_renderer = true, .memory_pressure_monitor = true}), names{});
  EXPECT_EQ(getenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"), nullptr);
  // What it sets it names, to keep from the programs it starts.
  EXPECT_EQ(shell::apply_rendering({.dmabuf_renderer = true, .memory_pressure_monitor = false}),
            names{"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"});
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"), "1");
  // A value already there is the user's, whatever it says.
  setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "yes", 1);
  // The list holds what this call set, not what is switched off, so a variable that was already
  // there is not named.
  EXPECT_EQ(shell::apply_rendering({.dmabuf_renderer = true, .memory_pressure_monitor = false}), names{});
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"), "yes");
  unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
}

TEST(Rendering, JavaScriptCoresLastTierIsOffUnlessTheEnvironmentDecided) {
  unsetenv("JSC_useFTLJIT");
  using names = std::vector<std::string>;
  const shell::Rendering without{.dmabuf_renderer = true, .memory_pressure_monitor = true, .ftl_jit = false};
  // JavaScriptCore reads its options as true or false, not as a switch that is merely there.
  EXPECT_EQ(shell::apply_rendering(without), names{"JSC_useFTLJIT"});
  EXPECT_STREQ(getenv("JSC_useFTLJIT"), "false");
  setenv("JSC_useFTLJIT", "true", 1);
  EXPECT_EQ(shell::apply_rendering(without), names{});
  EXPECT_STREQ(getenv("JSC_useFTLJIT"), "true");
  unsetenv("JSC_useFTLJIT");
}

}  // namespace
