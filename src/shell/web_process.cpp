#include "shell/web_process.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/process_time.hpp"
#include "shell/shell.hpp"

namespace shell {

namespace {

// WebKit calls a web process unresponsive after a few seconds without an answer; a page busy for
// a moment longer (a huge paste, a long list) is given the watch's patience more before it is ended.

// WebKit asks the page only when input arrives, so the window asks too. A whole-second timer, which
// GLib batches with others: an idle window wakes no more for it.
constexpr guint probe_every_s = 2;
// As long as WebKit waits for its own answer; the grace follows, so a page (or a main loop here)
// slowed by a loaded machine has nine seconds in all, or far more while it starts or after an end,
// and a page that hardly works in its grace (starved, not looping) is waited for longer still.
constexpr guint probe_answer_ms = 5000;
// Answered by the page's main loop as soon as it has a turn.
constexpr const char* probe_script = "0";
// WebKit's web process, as the kernel names it (15 characters at most). It runs as a child of this one.
constexpr std::string_view web_process_name = "WebKitWebProces";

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

bool unresponsive(const PageWatch& watch) {
  return watch.probe_late || !webkit_web_view_get_is_web_process_responsive(watch.view);
}

// The work the web process's page thread has done in this grace; the wall-clock time when the
// process cannot be read, as a watch without /proc would count.
unsigned worked_in_grace_ms(const PageWatch& watch, unsigned silent_ms) {
  if (!watch.silent_process) return silent_ms;
  const auto now = base::main_thread_time(*watch.silent_process);
  if (!now) return silent_ms;
  return static_cast<unsigned>(std::max<std::int64_t>(0, (*now - watch.worked_before).count()));
}

gboolean on_grace_over(gpointer data);

void begin_grace(PageWatch& watch) {
  watch.silent_since_us = g_get_monotonic_time();
  watch.silent_process = base::find_child(web_process_name);
  const auto worked = watch.silent_process ? base::main_thread_time(*watch.silent_process) : std::nullopt;
  if (!worked) watch.silent_process.reset();
  watch.worked_before = worked.value_or(std::chrono::milliseconds(0));
  watch.told_starved = false;
  watch.grace = g_timeout_add(watch.patience.grace_ms(), on_grace_over, &watch);
}

gboolean on_grace_over(gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  watch->grace = 0;
  WebKitWebView* view = watch->view;
  if (!view || !unresponsive(*watch)) return G_SOURCE_REMOVE;
  const auto silent_ms = static_cast<unsigned>((g_get_monotonic_time() - watch->silent_since_us) / 1000);
  const auto worked_ms = worked_in_grace_ms(*watch, silent_ms);
  const auto verdict = watch->patience.judge_silence(silent_ms, worked_ms);
  if (!verdict.end) {
    if (!watch->told_starved)
      std::fprintf(stderr, "brask: the page is silent but has worked only %u ms in %u ms (a busy machine): it is given longer\n",
                   worked_ms, silent_ms);
    watch->told_starved = true;
    watch->grace = g_timeout_add(verdict.look_again_ms, on_grace_over, watch);
    return G_SOURCE_REMOVE;
  }
  std::fprintf(stderr, "brask: the page stopped answering; its web process is ended and the page loaded again\n");
  watch->pending = PageEnd::unresponsive;
  watch->patience.ended_silent_page();
  webkit_web_view_terminate_web_process(view);
  return G_SOURCE_REMOVE;
}

void check_responsive(PageWatch& watch) {
  if (!unresponsive(watch)) return cancel_grace(watch);
  if (!watch.grace) begin_grace(watch);
}

void on_responsive_changed(GObject*, GParamSpec*, gpointer data) { check_responsive(*static_cast<PageWatch*>(data)); }

// Forgets the probe in flight: an answer that still comes is ignored.
void forget_probe(PageWatch& watch) {
  if (watch.probe_deadline) g_source_remove(watch.probe_deadline);
  watch.probe_deadline = 0;
  watch.probe_late = false;
  ++watch.probes;
}

struct ProbeCall {
  PageWatch* watch;
  std::uint64_t probe;
};

void on_probe_answered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  // An error is an answer too: the page's loop had its turn, or the page is gone, which the
  // termination handler deals with.
  if (error) g_error_free(error);
  PageWatch& watch = *call->watch;
  if (call->probe != watch.probes || !watch.view) return;
  if (!watch.probe_late) {
    const bool was_starting = watch.patience.starting();
    watch.patience.answered_in_time();
    // A grace begun while the page started (on WebKit's own report) is begun again, shorter.
    if (was_starting) cancel_grace(watch);
  }
  forget_probe(watch);
  check_responsive(watch);
}

gboolean on_probe_unanswered(gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  watch->probe_deadline = 0;
  watch->probe_late = true;
  watch->patience.answer_late();
  std::fprintf(stderr, "brask: the page has not answered for %u s\n", probe_answer_ms / 1000);
  check_responsive(*watch);
  return G_SOURCE_REMOVE;
}

gboolean on_probe_time(gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  // One probe at a time, and none to a window nobody sees: a hidden page may be throttled.
  if (!watch->view || watch->loading || watch->probe_deadline || watch->probe_late) return G_SOURCE_CONTINUE;
  if (!gtk_widget_get_mapped(GTK_WIDGET(watch->view))) return G_SOURCE_CONTINUE;
  ++watch->probes;
  watch->probe_deadline = g_timeout_add(probe_answer_ms, on_probe_unanswered, watch);
  webkit_web_view_evaluate_javascript(watch->view, probe_script, -1, nullptr, nullptr, nullptr, on_probe_answered,
                                      new ProbeCall{watch, watch->probes});
  return G_SOURCE_CONTINUE;
}

void on_unmapped(GtkWidget*, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  forget_probe(*watch);
  check_responsive(*watch);
}

gboolean on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  cancel_grace(*watch);
  forget_probe(*watch);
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
  auto* watch = static_cast<PageWatch*>(data);
  // A web process starting and a page loading on a busy machine can take longer than a probe waits:
  // the page is asked again once it has committed, and from then on its scripts run.
  if (event == WEBKIT_LOAD_STARTED) {
    watch->loading = true;
    watch->patience.load_started();
    cancel_grace(*watch);
    forget_probe(*watch);
    check_responsive(*watch);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  watch->loading = false;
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
  g_signal_connect(view, "unmap", G_CALLBACK(on_unmapped), watch);
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<PageWatch*>(data);
                     cancel_grace(*w);
                     forget_probe(*w);
                     if (w->probe_every) g_source_remove(w->probe_every);
                     w->probe_every = 0;
                     w->view = nullptr;
                   }),
                   watch);
  watch->probe_every = g_timeout_add_seconds(probe_every_s, on_probe_time, watch);
}

void load_web_extension(WebKitWebContext* context) {
  const std::filesystem::path dir = web_extension_dir();
  std::error_code ec;
  if (dir.empty() || !std::filesystem::exists(dir, ec)) {
    std::fprintf(stderr, "brask: no web process extension at %s; the page's heap is collected on the engine's own timers\n", dir.c_str());
    return;
  }
  // Set before the first web process starts, which the first view does.
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

std::string page_start_json(const PageWatch& watch) {
  std::string text = "{\"load\":" + std::to_string(watch.loads ? watch.loads - 1 : 0) + ",\"restart\":";
  text += watch.current ? "\"" + std::string(name_of(*watch.current)) + "\"" : std::string("null");
  return text + "}";
}

}  // namespace shell
