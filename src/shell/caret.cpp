#include "shell/caret.hpp"

#include "shell/caret_rest.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace shell {

namespace {

struct Watch {
  GtkWidget* view;
  GtkSettings* settings;
  CaretRest rest;
  guint source = 0;

  Watch(GtkWidget* v, GtkSettings* s, CaretRest r) : view(v), settings(s), rest(r) {}
  ~Watch() {
    if (source) g_source_remove(source);
  }
};

std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }

void set(Watch* w, const BlinkSettings& b) {
  g_object_set(w->settings, "gtk-cursor-blink", b.blink ? TRUE : FALSE, "gtk-cursor-blink-time", b.time_ms, nullptr);
}

gboolean on_due(gpointer data);

void schedule(Watch* w) {
  if (w->source) g_source_remove(w->source);
  w->source = 0;
  if (auto due = w->rest.due())
    // A far step (a timeout of years) waits in turns: step answers nothing until it is due.
    w->source = g_timeout_add(static_cast<guint>(std::clamp<std::int64_t>(*due - now_ms(), 0, G_MAXINT)), on_due, w);
}

// Takes the focused field's caret away for one rendering of the page and puts it back where it was:
// WebKit starts a caret that comes back afresh, shown, and under the long interval it stays so. Sent
// after the settings on the same channel, so the web process has the interval first. A key, a click
// or an edit meanwhile puts the caret back before it acts, so nothing typed lands elsewhere.
constexpr const char* restart_caret = R"js((() => {
  const field = document.activeElement;
  const selection = document.getSelection();
  if (!field || !selection || typeof field.setSelectionRange !== 'function') return;
  let at, direction;
  try {
    at = field.selectionStart;
    direction = field.selectionDirection;
  } catch {
    return;  // a field kind without a text selection
  }
  if (at === null || at !== field.selectionEnd) return;  // a range shows no caret
  const early = ['keydown', 'keypress', 'beforeinput', 'compositionstart', 'mousedown', 'focusout'];
  let back = false;
  const putBack = () => {
    if (back) return;
    back = true;
    for (const type of early) removeEventListener(type, putBack, true);
    if (document.activeElement === field && selection.rangeCount === 0) field.setSelectionRange(at, at, direction);
  };
  selection.removeAllRanges();
  for (const type of early) addEventListener(type, putBack, true);
  requestAnimationFrame(() => requestAnimationFrame(putBack));
})();)js";

gboolean on_due(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  w->source = 0;
  if (auto b = w->rest.step(now_ms())) {
    set(w, *b);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(w->view), restart_caret, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  schedule(w);
  return G_SOURCE_REMOVE;
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (event && event->type == GDK_KEY_PRESS && event->key.is_modifier)
    w->rest.modifier(now_ms());
  else if (auto b = w->rest.input(now_ms()))
    set(w, *b);
  schedule(w);
  return FALSE;  // the view still gets the event
}

gboolean on_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (w->rest.drawn(now_ms())) schedule(w);
  return FALSE;
}

}  // namespace

void rest_caret_when_idle(GtkWidget* view) {
  GtkSettings* settings = gtk_widget_get_settings(view);
  gboolean blink = TRUE;
  gint time_ms = 1200;
  gint timeout_s = 10;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time_ms, "gtk-cursor-blink-timeout",
               &timeout_s, nullptr);
  auto* w = new Watch(view, settings, CaretRest({blink == TRUE, time_ms}, timeout_s));
  g_object_set_data_full(G_OBJECT(view), "brask-caret-rest", w, [](gpointer p) { delete static_cast<Watch*>(p); });
  set(w, w->rest.initial());
  // Before the view's own handlers, which take the events. WebDriver's input goes past GTK to the page.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), w);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), w);
  // Each of WebKit's blinks reaches the window as a frame of the view.
  g_signal_connect_after(view, "draw", G_CALLBACK(on_drawn), w);
  on_input(view, nullptr, w);
}

}  // namespace shell
