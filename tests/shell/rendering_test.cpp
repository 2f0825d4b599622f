#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(Rendering, OnlyARenderNodeCountsAsAGpu) {
  char tmpl[] = "/tmp/brask-dri-XXXXXX";
  fs::path dri = mkdtemp(tmpl);
  EXPECT_FALSE(shell::has_render_node(dri));
  std::ofstream(dri / "card0") << "";
  EXPECT_FALSE(shell::has_render_node(dri));  // a display controller alone draws nothing for us
  std::ofstream(dri / "renderD128") << "";
  EXPECT_TRUE(shell::has_render_node(dri));
  fs::remove_all(dri);
  EXPECT_FALSE(shell::has_render_node(dri));  // no folder at all
}

TEST(Rendering, WithoutAGpuTheDmabufRendererIsOffUnlessTheEnvironmentDecided) {
  char tmpl[] = "/tmp/brask-dri-XXXXXX";
  fs::path dri = mkdtemp(tmpl);
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  std::ofstream(dri / "renderD128") << "";
  shell::choose_rendering(dri);
  EXPECT_EQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  fs::remove(dri / "renderD128");
  shell::choose_rendering(dri);
  ASSERT_NE(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  shell::choose_rendering(dri);
  EXPECT_STREQ(getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  fs::remove_all(dri);
}

}  // namespace
