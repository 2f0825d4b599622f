#pragma once
// Watches the view's web process, which runs the page and every plugin panel on one thread. One
// that stops answering (as WebKit reports it, or as the watch's own probe finds it) is ended after
// a grace period; whenever one ends (crashed, killed for its memory, ended here), the core is told
// first, so that nothing the lost page showed runs on unseen, and the page loads again knowing why.

#include <webkit2/webkit2.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/page_patience.hpp"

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
  // From the grace's start: when it began, the web process then, and the work its main thread had done.
  gint64 silent_since_us = 0;
  std::optional<pid_t> silent_process;
  std::chrono::milliseconds worked_before{0};
  bool told_starved = false;
  // WebKit asks whether the page answers only when input arrives: a page that hangs while the
  // player only reads would never be found, so a small script call goes to it every few seconds.
  guint probe_every = 0;
  guint probe_deadline = 0;  // set while a probe waits for its answer
  std::uint64_t probes = 0;  // raised by every probe and every lost page, so a late answer is known
  bool probe_late = false;   // the waiting probe went unanswered too long: the page counts as unresponsive
  bool loading = true;       // from a load's start to its commit: no probe then
  PagePatience patience;     // how long a silent page is given
};

// Connects the watch to the view's responsiveness, termination and loads; the watch must outlive it.
void watch_web_process(WebKitWebView* view, PageWatch* watch);

// Loads the web process extension (collector_extension.cpp) into the context's web processes, which gives
// the page its call for a full collection of its heap; without the extension's file the page goes without.
void load_web_extension(WebKitWebContext* context);

// What the page is told at its start: {"load": <pages committed before it>, "restart": null or
// "unresponsive", "crashed", "memory"}.
std::string page_start_json(const PageWatch& watch);

}  // namespace shell
