#include "shell/web_process.hpp"

#include <cstdio>

namespace shell {

namespace {

// WebKit calls a web process unresponsive after a few seconds without an answer; a page busy for
// a moment longer (a huge paste, a long list) is given this much more before it is ended.
constexpr guint grace_ms = 4000;

const char* name_of(PageEnd end) {
  switch (end) {
    case PageEnd::unresponsive: return "unresponsive";
    case PageEnd::crashed: return "crashed";
    case PageEnd::memory: return "memory";
  }
  return "crashed";
}

void cancel_grace(PageWatch& watch) {
  if (watch.grace) g_source_remove(watch.grace);
  watch.grace = 0;
}

gboolean on_grace_over(gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  watch->grace = 0;
  WebKitWebView* view = watch->view;
  if (!view || webkit_web_view_get_is_web_process_responsive(view)) return G_SOURCE_REMOVE;
  std::fprintf(stderr, "brask: the page stopped answering; its web process is ended and the page loaded again\n");
  watch->pending = PageEnd::unresponsive;
  webkit_web_view_terminate_web_process(view);
  return G_SOURCE_REMOVE;
}

void on_responsive_changed(GObject* object, GParamSpec*, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object))) return cancel_grace(*watch);
  if (!watch->grace) watch->grace = g_timeout_add(grace_ms, on_grace_over, watch);
}

gboolean on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  cancel_grace(*watch);
  if (!watch->pending) {
    watch->pending = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::memory : PageEnd::crashed;
    std::fprintf(stderr, "brask: the page's web process ended (%s); the page is loaded again\n", name_of(*watch->pending));
  }
  if (watch->lost) watch->lost();
  if (watch->reloaded) watch->reloaded();
  webkit_web_view_reload(view);
  return FALSE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* watch = static_cast<PageWatch*>(data);
  watch->current = watch->pending;
  watch->pending.reset();
  ++watch->loads;
}

}  // namespace

void watch_web_process(WebKitWebView* view, PageWatch* watch) {
  watch->view = view;
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), watch);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), watch);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), watch);
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<PageWatch*>(data);
                     cancel_grace(*w);
                     w->view = nullptr;
                   }),
                   watch);
}

std::string page_start_json(const PageWatch& watch) {
  std::string text = "{\"load\":" + std::to_string(watch.loads ? watch.loads - 1 : 0) + ",\"restart\":";
  text += watch.current ? "\"" + std::string(name_of(*watch.current)) + "\"" : std::string("null");
  return text + "}";
}

}  // namespace shell
