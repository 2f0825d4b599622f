// Loaded by WebKit into the page's web process. It gives the page one function, `braskCollect()`, which
// asks for a full collection of the page's JavaScript heap once the page's current task has ended.
// JavaScriptCore collects its young generation as the page allocates, but its old one only on a timer
// of its own, which in some starts stops firing for good: the scroll-back's trimmed rows then stay in
// the old generation until the process ends. The page asks when it has let many rows go.
// Built without the sanitisers of a test tree: it runs inside WebKit's own, unsanitised process.
#include <dlfcn.h>

#include <cstdio>
#include <JavaScriptCore/JSContextRef.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using Collect = void (*)(JSContextRef);

struct Collector {
  Collect collect;
  // The page's global context, from the last time its window object was made (a load): kept, as the
  // collection runs after the script that asked has ended.
  JSGlobalContextRef context = nullptr;
  guint idle = 0;
  // Beside the engine's own log of its collections (bench/window/soak.mjs tells the two apart).
  bool log;
};

gboolean on_idle(gpointer data) {
  auto* c = static_cast<Collector*>(data);
  c->idle = 0;
  if (!c->context) return G_SOURCE_REMOVE;
  if (c->log) std::fprintf(stderr, "brask: full collection asked\n");
  c->collect(c->context);
  return G_SOURCE_REMOVE;
}

// Asked from inside the page's script: the collection waits for the script to end, so its stack holds
// nothing the page has just let go, and several asks in one task cost one collection.
void on_asked(gpointer data) {
  auto* c = static_cast<Collector*>(data);
  if (!c->idle) c->idle = g_idle_add_full(G_PRIORITY_LOW, on_idle, c, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer data) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* c = static_cast<Collector*>(data);
  // The only way to the C API's context from a frame; the collection is of the page's heap.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef global = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (global) JSGlobalContextRetain(global);
  if (c->context) JSGlobalContextRelease(c->context);
  c->context = global;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "braskCollect", G_CALLBACK(on_asked), c, nullptr, G_TYPE_NONE, 0);
  jsc_context_set_value(context, "braskCollect", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  // JSGarbageCollect, the public call, only hastens the engine's timer; the synchronous full collection
  // is exported beside it. Without it (another build of the engine) the public call is the fallback.
  auto collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  // Lives as long as the process.
  auto* c = new Collector{collect ? collect : &JSGarbageCollect, nullptr, 0, g_getenv("JSC_logGC") != nullptr};
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), c);
}
