#pragma once
// Watches the view's web process, which runs the page and every plugin panel on one thread. One
// that stops answering is ended after a grace period; whenever one ends (crashed, killed for its
// memory, ended here), the core is told first, so that nothing the lost page showed runs on
// unseen, and the page loads again knowing why.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace shell {

enum class PageEnd { unresponsive, crashed, memory };

struct PageWatch {
  WebKitWebView* view = nullptr;
  std::function<void()> lost;      // the page's web process has gone; runs before the page loads again
  std::function<void()> reloaded;  // after `lost`, for the shell's own per-page state
  std::optional<PageEnd> pending;  // why the web process went, until the next page commits
  std::optional<PageEnd> current;  // why the page now shown was loaded; none for an ordinary load
  std::uint64_t loads = 0;         // pages committed in this run
  guint grace = 0;                 // the pending end of an unresponsive web process
};

// Connects the watch to the view's responsiveness, termination and loads; the watch must outlive it.
void watch_web_process(WebKitWebView* view, PageWatch* watch);

// What the page is told at its start: {"load": <pages committed before it>, "restart": null or
// "unresponsive", "crashed", "memory"}.
std::string page_start_json(const PageWatch& watch);

}  // namespace shell
